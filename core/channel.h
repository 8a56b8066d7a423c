// Conversions of stored float32 channels to the int32 and uint32 results
// of read_imagei and read_imageui, four channels at once. Both are total
// (NaN and infinities included) and use only conversions that every build
// has, so all three builds give the same bits.
#pragma once

#include "core/simd.h"

namespace MV_NS {
namespace {

// float32 2^31 in every lane.
MV_INLINE __m128 two_pow_31() { return float_constant(0x4F000000u); }

// Round to nearest even (the current rounding mode). The conversion gives
// 0x80000000 for NaN, infinities and everything out of range; lanes at or
// above 2^31 (an ordered test, so NaN stays 0x80000000) flip it to
// 0x7FFFFFFF.
MV_INLINE __m128i channel_to_int(__m128 v) {
    __m128i at_least_2p31 = as_int(_mm_cmple_ps(two_pow_31(), v));
    return _mm_xor_si128(_mm_cvtps_epi32(v), at_least_2p31);
}

// Truncation toward zero, without saturation. Below 2^31 the truncating
// conversion already gives the two's-complement pattern (negative values
// wrap; NaN, -2^31 and below give 0x80000000). At or above 2^31 the value
// is its significand scaled into [2^31, 2^32): the fraction bits moved up
// by eight under a set top bit, which is v itself below 2^32.
MV_INLINE __m128i channel_to_uint(__m128 v) {
    __m128i at_least_2p31 = as_int(_mm_cmple_ps(two_pow_31(), v));
    __m128i top_bit = _mm_slli_epi32(all_ones(), 31);
    __m128i low = _mm_andnot_si128(at_least_2p31, _mm_cvttps_epi32(v));
    __m128i high = _mm_and_si128(at_least_2p31, _mm_or_si128(_mm_slli_epi32(as_int(v), 8), top_bit));
    return _mm_or_si128(low, high);
}

}  // namespace
}  // namespace MV_NS
