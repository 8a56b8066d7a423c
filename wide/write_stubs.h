// Entry stubs of the four- and eight-lane writes, one macro per calling
// shape: top-level assembly that takes the library's convention and hands
// the arguments to a C++ body in a form the compiler can name.
//
// Where the stubs are needed:
// - 32-bit x86 passes the first four vector arguments in registers 0-3, but
//   GCC and Clang take only three from registers; the fourth colour vector
//   is spilled by the stub and passed by address.
// - The SSE builds take the eight-lane colours as 256-bit values in the
//   stack argument area. Declaring __m256 parameters without AVX draws a
//   psABI warning from GCC, and Clang splits them into registers on 32-bit
//   x86; the stub passes the area's address instead, so the C++ side never
//   names a 256-bit type in these builds.
//
// A body is a local function named after its entry with ".body" appended.
// On 32-bit x86 it takes its integer arguments in eax, edx, ecx (regparm),
// and its vector arguments in registers 0-2 as the compiler does.
#pragma once

#include "core/build.h"

#define MV_WS_STR_(x) #x
#define MV_WS_STR(x) MV_WS_STR_(x)

// Only assembly calls a body: it must exist, and its convention must stay
// the declared one (no interprocedural changes to a local function).
#if defined(__clang__)
#define MV_WS_BODY_ATTRS __attribute__((used, noinline))
#else
#define MV_WS_BODY_ATTRS __attribute__((used, noinline, noipa))
#endif

#define MV_WS_BEGIN(entry)                                                                                    \
    ".pushsection .text\n.p2align 4\n.globl " entry "\n.hidden " entry "\n.type " entry ", @function\n" entry \
    ":\n.cfi_startproc\n"
#define MV_WS_END(entry) ".cfi_endproc\n.size " entry ", .-" entry "\n.popsection\n"

#if MV_HAS_AVX
#define MV_WS_VMOVU "vmovups"
#else
#define MV_WS_VMOVU "movups"
#endif

#if defined(__x86_64__)

#define MV_WS_REGPARM(n)

// Colours in the stack argument area (SSE eight-lane writes): descriptor in
// rdi and coordinate in xmm0 stay; the area's address goes to rsi.
// body(const ImageDescriptor*, const float* colours, __m128i coordinate)
#define MV_WS_COLOURS_IN_MEMORY(entry, body) \
    __asm__(MV_WS_BEGIN(entry) "lea 8(%rsp), %rsi\n jmp " body "\n" MV_WS_END(entry))

#elif defined(__i386__)

#define MV_WS_REGPARM(n) __attribute__((regparm(n)))

// body(regparm 2: const ImageDescriptor*, const float* colours; __m128i
// coordinate in xmm0). The descriptor is the first stack argument; the
// colours follow at the next 32-byte slot.
#define MV_WS_COLOURS_IN_MEMORY(entry, body) \
    __asm__(MV_WS_BEGIN(entry) "mov 4(%esp), %eax\n lea 36(%esp), %edx\n jmp " body "\n" MV_WS_END(entry))

// Four colour vectors in registers 0-3, the descriptor and then the
// coordinate (at the next 16-byte slot) on the stack. The stub spills
// vector register 3 into a frame of its own, sized to keep the body's
// stack 16-byte aligned, and calls
// body(regparm 3: const ImageDescriptor*, const int32_t* coordinate,
//      const float* colour3; colours 0-2 in registers 0-2).
#define MV_WS_FOURTH_IN_REGISTER(entry, body, reg, frame) \
    __asm__(MV_WS_BEGIN(entry) "sub $" #frame ", %esp\n .cfi_adjust_cfa_offset " #frame "\n" \
            MV_WS_VMOVU " %" reg "3, (%esp)\n mov " MV_WS_STR(4 + frame) "(%esp), %eax\n"      \
            " lea " MV_WS_STR(20 + frame) "(%esp), %edx\n mov %esp, %ecx\n call " body "\n"   \
            " add $" #frame ", %esp\n .cfi_adjust_cfa_offset -" #frame "\n ret\n" MV_WS_END(entry))
// 128-bit colours (four-lane writes, every build).
#define MV_WS_FOURTH_XMM(entry, body) MV_WS_FOURTH_IN_REGISTER(entry, body, "xmm", 28)
// 256-bit colours (eight-lane writes of the AVX build).
#define MV_WS_FOURTH_YMM(entry, body) MV_WS_FOURTH_IN_REGISTER(entry, body, "ymm", 44)

#else
#error "morvel serves x86-64 and 32-bit x86"
#endif
