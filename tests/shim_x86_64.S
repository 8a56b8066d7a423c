// x86-64 System V call shim. See shim.h for the frame layout.
#define SENTINEL_RBX 0x0b0b0b0b5eed0001
#define SENTINEL_R12 0x1212121212120002
#define SENTINEL_R13 0x1313131313130003
#define SENTINEL_R14 0x1414141414140004
#define SENTINEL_R15 0x1515151515150005

.macro SHIM name, load, store, loadg, vzu
    .text
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    .cfi_startproc
    push %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    mov %rsp, %rbp
    .cfi_def_cfa_register %rbp
    push %rbx
    push %r12
    push %r13
    push %r14
    push %r15
    push %rdi                       // -48(%rbp): the frame
    sub $8, %rsp                    // -56(%rbp): stack pointer at the call
    and $-32, %rsp
    mov 456(%rdi), %rcx
    sub %rcx, %rsp
    mov %rsp, -56(%rbp)
    mov 448(%rdi), %rsi
    mov %rsp, %rdi
    cld
    rep movsb
    mov -48(%rbp), %rax
    \loadg 480(%rax), 8
    \loadg 480(%rax), 9
    \loadg 480(%rax), 10
    \loadg 480(%rax), 11
    \loadg 480(%rax), 12
    \loadg 480(%rax), 13
    \loadg 480(%rax), 14
    \loadg 480(%rax), 15
    \load 0(%rax), 0
    \load 32(%rax), 1
    \load 64(%rax), 2
    \load 96(%rax), 3
    \load 128(%rax), 4
    \load 160(%rax), 5
    \load 192(%rax), 6
    \load 224(%rax), 7
    mov 384(%rax), %rdi
    mov 392(%rax), %rsi
    mov 400(%rax), %rdx
    mov 408(%rax), %rcx
    mov 416(%rax), %r8
    mov 424(%rax), %r9
    mov 464(%rax), %r11
    movabs $SENTINEL_RBX, %rbx
    movabs $SENTINEL_R12, %r12
    movabs $SENTINEL_R13, %r13
    movabs $SENTINEL_R14, %r14
    movabs $SENTINEL_R15, %r15
    movabs $0x7ff8dead7ff8dead, %rax
    mov %rax, %r10
    call *%r11
    mov -48(%rbp), %r10
    mov %rax, 432(%r10)
    mov %rdx, 440(%r10)
    \store 0, 256(%r10)
    \store 1, 288(%r10)
    \store 2, 320(%r10)
    \store 3, 352(%r10)
    xor %eax, %eax
    movabs $SENTINEL_RBX, %r11
    cmp %r11, %rbx
    setne %cl
    or %cl, %al
    movabs $SENTINEL_R12, %r11
    cmp %r11, %r12
    setne %cl
    shl $1, %cl
    or %cl, %al
    movabs $SENTINEL_R13, %r11
    cmp %r11, %r13
    setne %cl
    shl $2, %cl
    or %cl, %al
    movabs $SENTINEL_R14, %r11
    cmp %r11, %r14
    setne %cl
    shl $3, %cl
    or %cl, %al
    movabs $SENTINEL_R15, %r11
    cmp %r11, %r15
    setne %cl
    shl $4, %cl
    or %cl, %al
    cmp -56(%rbp), %rsp
    setne %cl
    shl $5, %cl
    or %cl, %al
    mov %rax, 472(%r10)
    \vzu
    lea -40(%rbp), %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbx
    pop %rbp
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size \name, .-\name
.endm

.macro LOAD_SSE mem, n
    movups \mem, %xmm\n
.endm
.macro STORE_SSE n, mem
    movups %xmm\n, \mem
.endm
.macro LOAD_AVX mem, n
    vmovups \mem, %ymm\n
.endm
.macro STORE_AVX n, mem
    vmovups %ymm\n, \mem
.endm
.macro NOTHING
.endm
.macro CLEAR_UPPER
    vzeroupper
.endm

SHIM morvel_call_sse, LOAD_SSE, STORE_SSE, LOAD_SSE, NOTHING
SHIM morvel_call_avx, LOAD_AVX, STORE_AVX, LOAD_AVX, CLEAR_UPPER

    .section .note.GNU-stack,"",@progbits
