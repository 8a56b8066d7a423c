// Entry stubs for functions that return sixteen floats in registers.
//
// The host expects a four-lane result in xmm0-xmm3 (SSE builds) or in
// ymm0-ymm1 (AVX build). GCC returns any record of several vectors through
// memory, so each such entry point is a small assembly stub: it gives the
// C++ body a 64-byte buffer on its own stack, calls it, and loads the
// buffer into the result registers. Everything else passes through
// untouched: vector arguments stay in their registers and, on x86-64, the
// first integer argument stays in rdi (the buffer goes in rsi).
//
// Shape served: one integer or pointer argument, then vector arguments in
// registers (up to eight on x86-64, up to three on 32-bit x86, where the
// integer argument comes on the stack and is copied for the body).
//
// Usage, at file scope of a library source (the body's statements are the
// last macro argument; the buffer is the body's second parameter):
//
//   MV_RESULT16_ENTRY(ident, "entry", (const ImageDescriptor* d, float* out, __m128 x, __m128 y),
//                     store_result(out, read(d, x, y));)
//
// The body is a local function `MV_NS::ident`, named "entry.body" in the
// object; it must store the sixteen floats with 256-bit stores in the AVX
// build and 128-bit stores in the others, as the stub loads them. The stub
// is the entry symbol itself, global and hidden (local once the version
// script has run), typed as a function so that the name stays visible.
#pragma once

#include "../frame/build.h"

#define MV_STR_(x) #x
#define MV_STR(x) MV_STR_(x)

// The body keeps the C calling convention of its declaration: the stub
// calls it by name, so the compiler must neither drop it nor change how it
// takes its arguments (GCC may give a local function a register convention
// of its own on 32-bit x86).
#if defined(__clang__)
#define MV_RESULT16_BODY_ATTRS __attribute__((used, noinline))
#else
#define MV_RESULT16_BODY_ATTRS __attribute__((used, noinline, noipa))
#endif

#define MV_ASM_BEGIN_(name)                 \
    ".pushsection .text\n\t"                \
    ".p2align 4\n\t"                        \
    ".globl " name "\n\t"                   \
    ".hidden " name "\n\t"                  \
    ".type " name ", @function\n" name ":\n\t" \
    ".cfi_startproc\n\t"
#define MV_ASM_END_(name)          \
    ".cfi_endproc\n\t"             \
    ".size " name ", .-" name "\n\t" \
    ".popsection\n"

#if defined(__x86_64__) && MV_HAS_AVX
// A 32-byte aligned buffer needs a frame pointer; the body stores and the
// stub loads whole 256-bit halves, so the loads forward from the stores.
#define MV_RESULT16_STUB_CODE_(body)      \
    "pushq %rbp\n\t"                      \
    ".cfi_adjust_cfa_offset 8\n\t"        \
    ".cfi_rel_offset %rbp, 0\n\t"         \
    "movq %rsp, %rbp\n\t"                 \
    ".cfi_def_cfa_register %rbp\n\t"      \
    "andq $-32, %rsp\n\t"                 \
    "subq $64, %rsp\n\t"                  \
    "movq %rsp, %rsi\n\t"                 \
    "call " body "\n\t"                   \
    "vmovaps (%rsp), %ymm0\n\t"           \
    "vmovaps 32(%rsp), %ymm1\n\t"         \
    "leave\n\t"                           \
    ".cfi_def_cfa %rsp, 8\n\t"            \
    ".cfi_restore %rbp\n\t"               \
    "ret\n\t"
#elif defined(__x86_64__)
// rsp is 8 below a multiple of 16 at entry: 72 bytes realign it.
#define MV_RESULT16_STUB_CODE_(body)      \
    "subq $72, %rsp\n\t"                  \
    ".cfi_adjust_cfa_offset 72\n\t"       \
    "movq %rsp, %rsi\n\t"                 \
    "call " body "\n\t"                   \
    "movaps (%rsp), %xmm0\n\t"            \
    "movaps 16(%rsp), %xmm1\n\t"          \
    "movaps 32(%rsp), %xmm2\n\t"          \
    "movaps 48(%rsp), %xmm3\n\t"          \
    "addq $72, %rsp\n\t"                  \
    ".cfi_adjust_cfa_offset -72\n\t"      \
    "ret\n\t"
#elif defined(__i386__)
// The body's two stack arguments (descriptor, buffer) lie below the buffer,
// which sits 32 (AVX) or 16 bytes above the realigned stack pointer.
#if MV_HAS_AVX
#define MV_STUB_ALIGN_ "32"
#define MV_STUB_FRAME_ "96"
#define MV_STUB_BUFFER_ "32"
#define MV_STUB_LOADS_                     \
    "vmovaps 32(%esp), %ymm0\n\t"          \
    "vmovaps 64(%esp), %ymm1\n\t"
#else
#define MV_STUB_ALIGN_ "16"
#define MV_STUB_FRAME_ "80"
#define MV_STUB_BUFFER_ "16"
#define MV_STUB_LOADS_                     \
    "movaps 16(%esp), %xmm0\n\t"           \
    "movaps 32(%esp), %xmm1\n\t"           \
    "movaps 48(%esp), %xmm2\n\t"           \
    "movaps 64(%esp), %xmm3\n\t"
#endif
#define MV_RESULT16_STUB_CODE_(body)               \
    "pushl %ebp\n\t"                               \
    ".cfi_adjust_cfa_offset 4\n\t"                 \
    ".cfi_rel_offset %ebp, 0\n\t"                  \
    "movl %esp, %ebp\n\t"                          \
    ".cfi_def_cfa_register %ebp\n\t"               \
    "andl $-" MV_STUB_ALIGN_ ", %esp\n\t"          \
    "subl $" MV_STUB_FRAME_ ", %esp\n\t"           \
    "movl 8(%ebp), %eax\n\t"                       \
    "movl %eax, (%esp)\n\t"                        \
    "leal " MV_STUB_BUFFER_ "(%esp), %eax\n\t"     \
    "movl %eax, 4(%esp)\n\t"                       \
    "call " body "\n\t"                            \
    MV_STUB_LOADS_                                 \
    "leave\n\t"                                    \
    ".cfi_def_cfa %esp, 4\n\t"                     \
    ".cfi_restore %ebp\n\t"                        \
    "ret\n\t"
#else
#error "morvel serves x86-64 and 32-bit x86"
#endif

#define MV_RESULT16_STUB(entry_string) \
    __asm__(MV_ASM_BEGIN_(entry_string) MV_RESULT16_STUB_CODE_(entry_string ".body") MV_ASM_END_(entry_string));

#define MV_RESULT16_ENTRY(ident, entry_string, params, ...)                   \
    MV_RESULT16_STUB(entry_string)                                            \
    namespace MV_NS {                                                         \
    namespace {                                                               \
    MV_RESULT16_BODY_ATTRS void ident params __asm__(entry_string ".body");   \
    void ident params { __VA_ARGS__ }                                         \
    }                                                                         \
    }
