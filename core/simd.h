// Vector helpers shared by every read and write, in the namespace of the
// current build. Only SSE3 instructions in the SSE3 build; SSE4.1 forms
// where the build has them (the AVX build encodes the same operations
// with VEX).
#pragma once

#include <immintrin.h>
#include <stdint.h>

#include "core/build.h"

namespace MV_NS {
namespace {

// Constants are made in registers: a load from the constant pool would need
// the GOT pointer on 32-bit x86 (a call to a pc thunk), and the reads are
// leaves. The asm keeps the compiler from folding them back into memory.
MV_INLINE __m128i all_ones() {
    __m128i v;
#if MV_HAS_AVX
    __asm__("vpcmpeqd %0, %0, %0" : "=x"(v));
#else
    __asm__("pcmpeqd %0, %0" : "=x"(v));
#endif
    return v;
}
MV_INLINE __m128i int_one() { return _mm_srli_epi32(all_ones(), 31); }
MV_INLINE __m128 float_one() { return _mm_castsi128_ps(_mm_srli_epi32(_mm_slli_epi32(all_ones(), 25), 2)); }
MV_INLINE __m128 float_half() { return _mm_castsi128_ps(_mm_srli_epi32(_mm_slli_epi32(all_ones(), 26), 2)); }
MV_INLINE __m128 abs_mask() { return _mm_castsi128_ps(_mm_srli_epi32(all_ones(), 1)); }

MV_INLINE __m128 as_float(__m128i v) { return _mm_castsi128_ps(v); }
MV_INLINE __m128i as_int(__m128 v) { return _mm_castps_si128(v); }

// Any other constant from its bit pattern: an immediate in a general
// register, moved over (lane 0) and spread (every lane). The shifts above
// stay where they are shorter.
MV_INLINE __m128i constant_lane0(uint32_t bits) {
    __asm__("" : "+r"(bits));
    return _mm_cvtsi32_si128(static_cast<int>(bits));
}
MV_INLINE __m128i int_constant(uint32_t bits) { return _mm_shuffle_epi32(constant_lane0(bits), 0); }
MV_INLINE __m128 float_constant(uint32_t bits) { return as_float(int_constant(bits)); }
MV_INLINE __m128 float_constant_ss(uint32_t bits) { return as_float(constant_lane0(bits)); }

// mask ? a : b, for lane masks of all ones or all zeros.
MV_INLINE __m128 select(__m128 mask, __m128 a, __m128 b) {
#if MV_HAS_SSE41
    return _mm_blendv_ps(b, a, mask);
#else
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
#endif
}
MV_INLINE __m128i select(__m128i mask, __m128i a, __m128i b) {
    return as_int(select(as_float(mask), as_float(a), as_float(b)));
}

MV_INLINE __m128i max_epi32(__m128i a, __m128i b) {
#if MV_HAS_SSE41
    return _mm_max_epi32(a, b);
#else
    return select(_mm_cmpgt_epi32(a, b), a, b);
#endif
}
MV_INLINE __m128i min_epi32(__m128i a, __m128i b) {
#if MV_HAS_SSE41
    return _mm_min_epi32(a, b);
#else
    return select(_mm_cmplt_epi32(a, b), a, b);
#endif
}

// floor and rint (ties to even). SSE4.1 rounds exactly whatever the
// rounding mode; SSE3 goes through 32-bit conversions, which differ beyond
// the int32 range: floor gives -2^31 for v >= 2^31, +inf and NaN, and 2^31
// below -2^31; rint gives -2^31 outside the range and follows MXCSR.
MV_INLINE __m128 floor_ps(__m128 v) {
#if MV_HAS_SSE41
    return _mm_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
#else
    __m128i t = _mm_cvttps_epi32(v);
    __m128 above = _mm_cmplt_ps(v, _mm_cvtepi32_ps(t));
    return _mm_cvtepi32_ps(_mm_add_epi32(t, as_int(above)));
#endif
}
MV_INLINE __m128 rint_ps(__m128 v) {
#if MV_HAS_SSE41
    return _mm_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
#else
    return _mm_cvtepi32_ps(_mm_cvtps_epi32(v));
#endif
}

template <int K>
MV_INLINE int lane(__m128i v) {
    if constexpr (K == 0) {
        return _mm_cvtsi128_si32(v);
    } else {
#if MV_HAS_SSE41
        return _mm_extract_epi32(v, K);
#else
        return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, K));
#endif
    }
}

#if defined(__x86_64__)
// 64-bit word K (0 or 1) of a vector.
template <int K>
MV_INLINE int64_t word(__m128i v) {
    if constexpr (K == 0) {
        return _mm_cvtsi128_si64(v);
    } else {
#if MV_HAS_SSE41
        return _mm_extract_epi64(v, 1);
#else
        return _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v));
#endif
    }
}
#endif

template <int K>
MV_INLINE __m128 broadcast(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K));
}
template <int K>
MV_INLINE __m128i broadcast(__m128i v) {
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(K, K, K, K));
}

// The 4 x 4 transpose: four channel vectors to four pixels, and back.
MV_INLINE void transpose4(__m128& r, __m128& g, __m128& b, __m128& a) {
    __m128 rg01 = _mm_unpacklo_ps(r, g), ba01 = _mm_unpacklo_ps(b, a);
    __m128 rg23 = _mm_unpackhi_ps(r, g), ba23 = _mm_unpackhi_ps(b, a);
    r = _mm_movelh_ps(rg01, ba01);
    g = _mm_movehl_ps(ba01, rg01);
    b = _mm_movelh_ps(rg23, ba23);
    a = _mm_movehl_ps(ba23, rg23);
}

#if MV_HAS_AVX
// (lo | hi): two 16-byte vectors as the halves of one.
MV_INLINE __m256 join(__m128 lo, __m128 hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }
// Its low and high halves.
MV_INLINE __m128 first_half(__m256 v) { return _mm256_castps256_ps128(v); }
MV_INLINE __m128 second_half(__m256 v) { return _mm256_extractf128_ps(v, 1); }

// The 2 x 2 transpose of 128-bit halves, one result each: (a0 | a1) and
// (b0 | b1) give (a0 | b0) and (a1 | b1).
MV_INLINE __m256 low_halves(__m256 a, __m256 b) { return _mm256_permute2f128_ps(a, b, 0x20); }
MV_INLINE __m256 high_halves(__m256 a, __m256 b) { return _mm256_permute2f128_ps(a, b, 0x31); }

// The 4 x 4 transpose in each 128-bit half at once: channel vectors of eight
// pixels to v_k = (pixel k | pixel k + 4), and back.
MV_INLINE void transpose4_halves(__m256& r, __m256& g, __m256& b, __m256& a) {
    __m256 rg01 = _mm256_unpacklo_ps(r, g), ba01 = _mm256_unpacklo_ps(b, a);
    __m256 rg23 = _mm256_unpackhi_ps(r, g), ba23 = _mm256_unpackhi_ps(b, a);
    r = _mm256_shuffle_ps(rg01, ba01, _MM_SHUFFLE(1, 0, 1, 0));
    g = _mm256_shuffle_ps(rg01, ba01, _MM_SHUFFLE(3, 2, 3, 2));
    b = _mm256_shuffle_ps(rg23, ba23, _MM_SHUFFLE(1, 0, 1, 0));
    a = _mm256_shuffle_ps(rg23, ba23, _MM_SHUFFLE(3, 2, 3, 2));
}
#endif

// Four pixels at p; the AVX build sends each pair out in one 32-byte store.
// Aligned: p is on a 16-byte boundary and the SSE builds may say so (older
// processors pay for unaligned stores even at aligned addresses).
template <bool Aligned = false>
MV_INLINE void store4(float* p, __m128 p0, __m128 p1, __m128 p2, __m128 p3) {
#if MV_HAS_AVX
    _mm256_storeu_ps(p, join(p0, p1));
    _mm256_storeu_ps(p + 8, join(p2, p3));
#else
    if constexpr (Aligned) {
        _mm_store_ps(p, p0), _mm_store_ps(p + 4, p1), _mm_store_ps(p + 8, p2), _mm_store_ps(p + 12, p3);
    } else {
        _mm_storeu_ps(p, p0), _mm_storeu_ps(p + 4, p1), _mm_storeu_ps(p + 8, p2), _mm_storeu_ps(p + 12, p3);
    }
#endif
}

// a + w * (b - a), each operation rounded by itself.
MV_INLINE __m128 lerp(__m128 a, __m128 b, __m128 w) { return _mm_add_ps(a, _mm_mul_ps(w, _mm_sub_ps(b, a))); }
#if MV_HAS_AVX
MV_INLINE __m256 lerp(__m256 a, __m256 b, __m256 w) { return _mm256_add_ps(a, _mm256_mul_ps(w, _mm256_sub_ps(b, a))); }
#endif

}  // namespace
}  // namespace MV_NS
