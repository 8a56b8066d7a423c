// The calling forms of the entry points: each family's type as C++ can
// state it in this build, and the forms the compiler cannot produce itself,
// each written once: the sixteen-float result in registers, and the
// assembly stubs that take the host's arguments where the compiler would
// not look for them and hand them to a C++ body.
//
// tables/entries.h declares every entry of the build with the type of its
// family (tables/table_layout.h names it); where an entry is an assembly
// stub, the check applies to its body's type instead.
#pragma once

#include <immintrin.h>
#include <stdint.h>

#include "core/build.h"
#include "core/group.h"
#include "morvel/morvel.h"

#define MV_STR_(x) #x
#define MV_STR(x) MV_STR_(x)

// On 32-bit x86 a stub's body takes its integer arguments in eax, edx and
// ecx: the stub fills them from its own arguments, with no argument area to
// build.
#if defined(__x86_64__)
#define MV_REGPARM(n)
#elif defined(__i386__)
#define MV_REGPARM(n) __attribute__((regparm(n)))
#else
#error "morvel serves x86-64 and 32-bit x86"
#endif

namespace MV_NS {
namespace forms {

// Single-pixel reads, named by result then coordinate: F float, I int32 or
// uint32 (result channels, or integer coordinates).
using ReadFF = __m128(const ImageDescriptor* d, __m128 coord);
using ReadFI = __m128(const ImageDescriptor* d, __m128i coord);
using ReadIF = __m128i(const ImageDescriptor* d, __m128 coord);
using ReadII = __m128i(const ImageDescriptor* d, __m128i coord);

// Single-pixel writes, named by colour then coordinate, and the converter.
using WriteFI = void(const ImageDescriptor* d, __m128 colour, __m128i coord);
using WriteII = void(const ImageDescriptor* d, __m128i colour, __m128i coord);
using ConvertPixel = void(const void* source, void* destination);

// Span reads along a line, and row writes.
using SpanInterleaved = int32_t(const ImageDescriptor* d, int32_t first, uint64_t count, Pixel* out, __m128 start,
                                __m128 step);
using SpanTransposed = int32_t(const ImageDescriptor* d, int32_t first, uint64_t count, float* red, float* green,
                               float* blue, float* alpha, __m128 start, __m128 step);
using RowInterleaved = int32_t(const ImageDescriptor* d, int64_t x, int64_t y, uint64_t count, const Pixel* source);
using RowTransposed = int32_t(const ImageDescriptor* d, int64_t x, int64_t y, uint64_t count, const float* red,
                              const float* green, const float* blue, const float* alpha);

// Four-lane reads. The host takes sixteen floats from xmm0-xmm3 (ymm0-ymm1
// in the AVX build); no C++ function type returns that, so the declared
// result is the first register and MV_RESULT16_ENTRY places the others.
#if MV_HAS_AVX
using Result16First = __m256;
#else
using Result16First = __m128;
#endif
using Read4_2D = Result16First(const ImageDescriptor* d, __m128 x, __m128 y);
using Read4_3D = Result16First(const ImageDescriptor* d, __m128 x, __m128 y, __m128 z);

// An entry that is an assembly stub in this build: C++ sees its address
// only, and its body's type (a ...Body below) is the one checked.
using Stub = void();

// Eight-lane reads: the 128-byte result through the hidden result pointer,
// which the body takes as `out`, stores the result to and returns.
using Read8 = Stub;
#if MV_HAS_AVX
// x and y stay in their registers (MV_YMM_RESULT_BUFFER_ENTRY). (The
// compiler's own form of the entry, a function returning a 128-byte
// record, is the host's, but GCC gives such a function with 256-bit
// arguments a realigned frame as soon as it has a stack object or a call,
// and does not jump on to another one; the body can.)
using Read8Body = float* MV_REGPARM(2)(float* out, const ImageDescriptor* d, __m256 x, __m256 y);
#else
// x and y arrive in memory (MV_RESULT_BUFFER_ENTRY).
using Read8Body = float* MV_REGPARM(3)(float* out, const ImageDescriptor* d, const float* xy);
#endif

// Four-lane writes: descriptor, four colour vectors, then the coordinate
// (x, y) in the low 64 bits of the fifth vector argument.
#if defined(__x86_64__)
using Write4 = void(const ImageDescriptor* d, __m128 c0, __m128 c1, __m128 c2, __m128 c3, __m128i coord);
#else
// The fourth colour vector comes in a register (MV_FOURTH_IN_REGISTER_ENTRY).
using Write4 = Stub;
using Write4Body = void MV_REGPARM(3)(const ImageDescriptor* d, const int32_t* coord, const float* c3, __m128 c0,
                                      __m128 c1, __m128 c2);
#endif

// Eight-lane writes: the AVX build takes four 256-bit colour vectors, then
// the coordinate as for the four-lane writes; the SSE builds take the
// coordinate first and the colours in memory (MV_COLOURS_IN_MEMORY_ENTRY).
#if MV_HAS_AVX && defined(__x86_64__)
using Write8 = void(const ImageDescriptor* d, __m256 c0, __m256 c1, __m256 c2, __m256 c3, __m128i coord);
#elif MV_HAS_AVX
using Write8 = Stub;
using Write8Body = void MV_REGPARM(3)(const ImageDescriptor* d, const int32_t* coord, const float* c3, __m256 c0,
                                      __m256 c1, __m256 c2);
#else
using Write8 = Stub;
using Write8Body = void MV_REGPARM(2)(const ImageDescriptor* d, const float* colours, __m128i coord);
#endif

}  // namespace forms
}  // namespace MV_NS

// The sixteen-float result in registers. GCC returns any record of several
// vectors through memory, so an entry is declared to return its first
// register (__m128 or __m256) and hands over the others as register
// operands of an empty asm statement at its very end: the values are in
// place when the function returns. No buffer, no stores and no reloads.
// This holds while nothing but the epilogue's register restores comes
// between that statement and the return: the tests check every result
// register of every entry in every build, and the sanitized build leaves
// the library's stack uninstrumented, since that epilogue would clear
// redzones through xmm1. (An AVX entry that returns a 256-bit value gets no
// vzeroupper, which would clear the upper halves.)
//
//   MV_RESULT16_ENTRY(entry, (const ImageDescriptor* d, __m128 x, __m128 y), read(d, x, y))
//
// where the last argument (commas allowed) is an expression of type Quad.
#if MV_HAS_AVX
#define MV_RESULT16_RETURN_(q)                         \
    register __m256 mv_r0_ __asm__("xmm0") = (q).v[0]; \
    register __m256 mv_r1_ __asm__("xmm1") = (q).v[1]; \
    __asm__ volatile("" : "+x"(mv_r0_), "+x"(mv_r1_)); \
    return mv_r0_;
#else
#define MV_RESULT16_RETURN_(q)                                                     \
    register __m128 mv_r0_ __asm__("xmm0") = (q).v[0];                             \
    register __m128 mv_r1_ __asm__("xmm1") = (q).v[1];                             \
    register __m128 mv_r2_ __asm__("xmm2") = (q).v[2];                             \
    register __m128 mv_r3_ __asm__("xmm3") = (q).v[3];                             \
    __asm__ volatile("" : "+x"(mv_r0_), "+x"(mv_r1_), "+x"(mv_r2_), "+x"(mv_r3_)); \
    return mv_r0_;
#endif

#define MV_RESULT16_ENTRY(entry, params, ...)             \
    extern "C" MV_NS::forms::Result16First entry params { \
        const MV_NS::Quad mv_q_ = __VA_ARGS__;            \
        MV_RESULT16_RETURN_(mv_q_)                        \
    }

// Assembly stubs. A stub is top-level assembly under the entry's name that
// moves the arguments the compiler cannot take to where it can, then jumps
// to or calls the body: a local function of the build's namespace, named
// "<entry>.body" to the assembler. Where the stubs are needed:
// - 32-bit x86 passes the first four vector arguments in registers 0-3, but
//   GCC and Clang take only three from registers; the fourth is spilled by
//   the stub and passed by address.
// - The SSE builds take 256-bit arguments in the stack argument area.
//   Declaring __m256 parameters without AVX draws a psABI warning from GCC,
//   and Clang splits them into registers on 32-bit x86; the stub passes the
//   area's address instead, so the C++ side never names a 256-bit type in
//   these builds.
//
//   MV_<SHAPE>_ENTRY(entry, body type, (body parameters), expression)
//
// defines the body, returning the expression, and the stub. The body must
// have the type its family states in MV_NS::forms, or the build fails; the
// shape adds the regparm count its stub fills, so that type also ties the
// body to its stub.

#define MV_BODY_NAME(entry) MV_STR(entry) ".body"

// Only assembly calls a body: it must exist, and its convention must stay
// the declared one (no interprocedural changes to a local function).
#if defined(__clang__)
#define MV_BODY_ATTRS __attribute__((used, noinline))
#else
#define MV_BODY_ATTRS __attribute__((used, noinline, noipa))
#endif

#define MV_STUB_BODY_(entry, type, regparm, result, params, ...)                                 \
    namespace MV_NS {                                                                            \
    namespace {                                                                                  \
    MV_BODY_ATTRS regparm result MV_CAT2(entry, _body) params __asm__(MV_BODY_NAME(entry));      \
    result MV_CAT2(entry, _body) params { return __VA_ARGS__; }                                  \
    [[maybe_unused]] constexpr forms::type* MV_CAT2(entry, _body_type) = &MV_CAT2(entry, _body); \
    }                                                                                            \
    }

#define MV_STUB_BEGIN_(name)                                                                              \
    ".pushsection .text\n.p2align 4\n.globl " name "\n.hidden " name "\n.type " name ", @function\n" name \
    ":\n.cfi_startproc\n"
#define MV_STUB_END_(name) ".cfi_endproc\n.size " name ", .-" name "\n.popsection\n"
#define MV_STUB_(entry, code) __asm__(MV_STUB_BEGIN_(MV_STR(entry)) code MV_STUB_END_(MV_STR(entry)));

// Colours in the stack argument area (the SSE builds' eight-lane writes):
// body(const ImageDescriptor*, const float* colours, __m128i coordinate).
#define MV_COLOURS_IN_MEMORY_ENTRY(entry, type, params, ...)             \
    MV_STUB_BODY_(entry, type, MV_REGPARM(2), void, params, __VA_ARGS__) \
    MV_STUB_(entry, MV_COLOURS_IN_MEMORY_CODE_(MV_BODY_NAME(entry)))

// x and y in the stack argument area (the SSE builds' eight-lane reads),
// the result buffer's address returned:
// body(float* out, const ImageDescriptor*, const float* xy: x[8], y[8]).
#define MV_RESULT_BUFFER_ENTRY(entry, type, params, ...)                   \
    MV_STUB_BODY_(entry, type, MV_REGPARM(3), float*, params, __VA_ARGS__) \
    MV_STUB_(entry, MV_RESULT_BUFFER_CODE_(MV_BODY_NAME(entry)))

// x and y in vector registers 0 and 1 (the AVX build's eight-lane reads),
// the result buffer's address returned:
// body(float* out, const ImageDescriptor*, __m256 x, __m256 y).
#define MV_YMM_RESULT_BUFFER_ENTRY(entry, type, params, ...)               \
    MV_STUB_BODY_(entry, type, MV_REGPARM(2), float*, params, __VA_ARGS__) \
    MV_STUB_(entry, MV_YMM_RESULT_BUFFER_CODE_(MV_BODY_NAME(entry)))

#if defined(__x86_64__)

// The buffer, the descriptor and x and y are where the body takes them.
#define MV_YMM_RESULT_BUFFER_CODE_(body) "jmp " body "\n"

// The other arguments stay in their registers; the area's address goes to
// the next integer argument register (rsi after the descriptor; rdx after
// the buffer in rdi and the descriptor), and the body's return is the
// entry's.
#define MV_COLOURS_IN_MEMORY_CODE_(body) "lea 8(%rsp), %rsi\n jmp " body "\n"
#define MV_RESULT_BUFFER_CODE_(body) "lea 8(%rsp), %rdx\n jmp " body "\n"

#else

// The descriptor is the first stack argument; the colours follow at the
// next 32-byte slot. Colours' address and descriptor go to edx and eax.
#define MV_COLOURS_IN_MEMORY_CODE_(body) "mov 4(%esp), %eax\n lea 36(%esp), %edx\n jmp " body "\n"

// A call of the body in a frame of the stub's own, sized to keep the
// body's stack 16-byte aligned; `setup` fills the body's registers.
#define MV_CALL_IN_FRAME_(frame, setup, body, ret)                                                      \
    "sub $" #frame ", %esp\n .cfi_adjust_cfa_offset " #frame "\n" setup " call " body "\n add $" #frame \
    ", %esp\n .cfi_adjust_cfa_offset -" #frame "\n " ret "\n"

// Buffer at 0, descriptor at 4, x and y from the next 32-byte slot (32), to
// eax, edx and ecx. The callee pops the buffer's address.
#define MV_RESULT_BUFFER_CODE_(body) \
    MV_CALL_IN_FRAME_(12, "mov 16(%esp), %eax\n mov 20(%esp), %edx\n lea 48(%esp), %ecx\n", body, "ret $4")
// The same with x and y in registers.
#define MV_YMM_RESULT_BUFFER_CODE_(body) \
    MV_CALL_IN_FRAME_(12, "mov 16(%esp), %eax\n mov 20(%esp), %edx\n", body, "ret $4")

// Four colour vectors in registers 0-3, the descriptor and then the
// coordinate (at the next 16-byte slot) on the stack. The stub spills
// vector register 3 into its frame (the register's size plus 12) and calls
// body(regparm 3: const ImageDescriptor*, const int32_t* coordinate,
//      const float* colour3; colours 0-2 in registers 0-2).
#if MV_HAS_AVX
#define MV_VMOVU_ "vmovups"
#else
#define MV_VMOVU_ "movups"
#endif
#define MV_FOURTH_SETUP_(reg, frame)                                                      \
    MV_VMOVU_ " %" reg "3, (%esp)\n mov " MV_STR(4 + frame) "(%esp), %eax\n lea " MV_STR( \
        20 + frame) "(%esp), %edx\n mov %esp, %ecx\n"
#define MV_FOURTH_IN_REGISTER_ENTRY_(entry, type, reg, frame, params, ...) \
    MV_STUB_BODY_(entry, type, MV_REGPARM(3), void, params, __VA_ARGS__)   \
    MV_STUB_(entry, MV_CALL_IN_FRAME_(frame, MV_FOURTH_SETUP_(reg, frame), MV_BODY_NAME(entry), "ret"))
// 128-bit colours (four-lane writes, every build).
#define MV_FOURTH_XMM_ENTRY(entry, type, params, ...) \
    MV_FOURTH_IN_REGISTER_ENTRY_(entry, type, "xmm", 28, params, __VA_ARGS__)
// 256-bit colours (eight-lane writes of the AVX build).
#define MV_FOURTH_YMM_ENTRY(entry, type, params, ...) \
    MV_FOURTH_IN_REGISTER_ENTRY_(entry, type, "ymm", 44, params, __VA_ARGS__)

#endif
