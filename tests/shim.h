// Host-side call shim: calls a slot's function with the library's calling
// convention and captures what it returns. The frame says what goes in
// which register; unused vector registers and the upper halves carry
// whatever garbage the test put there. After the call the shim stores the
// result registers and a bit per callee-saved register or stack pointer
// that did not survive.
#pragma once

#include <cstdint>

struct alignas(32) CallFrame {
    uint8_t vin[8][32];    //   0: xmm0-7 (ymm0-7 in the AVX form) at the call
    uint8_t vout[4][32];   // 256: xmm0-3 (ymm0-3) after the call
    uint64_t gp[6];        // 384: rdi, rsi, rdx, rcx, r8, r9 (x86-64 only)
    uint64_t ret[2];       // 432: rax, rdx (eax, edx)
    uint64_t stack;        // 448: address of the bytes laid at the stack pointer
    uint64_t stack_bytes;  // 456: their count, a multiple of 32
    uint64_t fn;           // 464: the function
    uint64_t damage;       // 472: in: bytes the callee pops (32-bit x86); out: nonzero if a
                           //      callee-saved register or the stack pointer changed
    uint8_t garbage[32];   // 480: fill for vector registers 8-15 (x86-64)
};
static_assert(sizeof(CallFrame) == 512);

extern "C" void morvel_call_sse(CallFrame* frame);  // legacy SSE encoding
extern "C" void morvel_call_avx(CallFrame* frame);  // VEX encoding, full ymm registers
