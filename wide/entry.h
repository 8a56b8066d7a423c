// Entry points that return sixteen floats in registers.
//
// The host expects a four-lane result in xmm0-xmm3 (SSE builds) or in
// ymm0-ymm1 (AVX build). GCC returns any record of several vectors through
// memory, so an entry is declared to return its first register (__m128 or
// __m256) and hands over the others as register operands of an empty asm
// statement at its very end: the values are in place when the function
// returns. No buffer, no stores and no reloads. This holds while nothing
// but the epilogue's register restores comes between that statement and
// the return: the tests check every result register of every entry in
// every build, and the sanitized build leaves the library's stack
// uninstrumented, since that epilogue would clear redzones through xmm1.
// (An AVX entry that returns a 256-bit value gets no vzeroupper, which
// would clear the upper halves.)
//
// Usage, at file scope of a library source:
//
//   MV_RESULT16_ENTRY(entry, (const ImageDescriptor* d, __m128 x, __m128 y), read(d, x, y))
//
// where the last argument (commas allowed) is an expression of type Quad (wide/read4_2d.h).
#pragma once

#include "core/build.h"

namespace MV_NS {
namespace {

#if MV_HAS_AVX
using Result16First = __m256;
#else
using Result16First = __m128;
#endif

}  // namespace
}  // namespace MV_NS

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

#define MV_RESULT16_ENTRY(entry, params, ...)      \
    extern "C" MV_NS::Result16First entry params { \
        const MV_NS::Quad mv_q_ = __VA_ARGS__;     \
        MV_RESULT16_RETURN_(mv_q_)                 \
    }
