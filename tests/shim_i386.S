// 32-bit x86 call shim: integer and pointer arguments on the stack (the test
// lays them out), vector arguments in xmm0-3 (ymm0-3), results in eax, edx
// and xmm0-3 (ymm0-3). See shim.h for the frame layout.
#define SENTINEL_EBX 0x5eed0b0b
#define SENTINEL_ESI 0x5eed0505
#define SENTINEL_EDI 0x5eed0d0d

.macro SHIM name, load, store, vzu
    .text
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    .cfi_startproc
    push %ebp
    .cfi_def_cfa_offset 8
    .cfi_offset %ebp, -8
    mov %esp, %ebp
    .cfi_def_cfa_register %ebp
    push %ebx
    push %esi
    push %edi
    mov 8(%ebp), %eax
    push %eax                       // -16(%ebp): the frame
    sub $4, %esp                    // -20(%ebp): stack pointer at the call
    and $-32, %esp
    mov 456(%eax), %ecx
    sub %ecx, %esp
    mov %esp, -20(%ebp)
    mov 472(%eax), %edx             // bytes the callee pops (a hidden result pointer)
    add %edx, -20(%ebp)
    mov 448(%eax), %esi
    mov %esp, %edi
    cld
    rep movsb
    mov -16(%ebp), %eax
    \load 0(%eax), 0
    \load 32(%eax), 1
    \load 64(%eax), 2
    \load 96(%eax), 3
    \load 128(%eax), 4
    \load 160(%eax), 5
    \load 192(%eax), 6
    \load 224(%eax), 7
    mov 464(%eax), %ecx
    mov $SENTINEL_EBX, %ebx
    mov $SENTINEL_ESI, %esi
    mov $SENTINEL_EDI, %edi
    mov $0x7ff8dead, %eax
    mov %eax, %edx
    call *%ecx
    mov -16(%ebp), %ecx
    mov %eax, 432(%ecx)
    movl $0, 436(%ecx)
    mov %edx, 440(%ecx)
    movl $0, 444(%ecx)
    \store 0, 256(%ecx)
    \store 1, 288(%ecx)
    \store 2, 320(%ecx)
    \store 3, 352(%ecx)
    xor %eax, %eax
    cmp $SENTINEL_EBX, %ebx
    setne %dl
    or %dl, %al
    cmp $SENTINEL_ESI, %esi
    setne %dl
    shl $1, %dl
    or %dl, %al
    cmp $SENTINEL_EDI, %edi
    setne %dl
    shl $2, %dl
    or %dl, %al
    cmp -20(%ebp), %esp
    setne %dl
    shl $5, %dl
    or %dl, %al
    mov %eax, 472(%ecx)
    movl $0, 476(%ecx)
    \vzu
    lea -12(%ebp), %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    .cfi_def_cfa %esp, 4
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

SHIM morvel_call_sse, LOAD_SSE, STORE_SSE, NOTHING
SHIM morvel_call_avx, LOAD_AVX, STORE_AVX, CLEAR_UPPER

    .section .note.GNU-stack,"",@progbits
