// Index rules of integer coordinates: int32 lanes tested and clamped
// against max_index with signed 32-bit operations only, never through a
// float. Lane k of the coordinate pairs with lane k of max_index; a read
// picks the lanes it uses from the results.
#pragma once

#include "core/rules.h"

namespace MV_NS {
namespace {

// Bit k set when lane k lies outside [0, M_k]: a lane above M, OR-ed with
// the coordinate itself, has its sign bit set exactly then.
MV_INLINE int int_coord_outside(__m128i c, __m128i M) {
    return _mm_movemask_ps(as_float(_mm_or_si128(_mm_cmpgt_epi32(c, M), c)));
}

// Every lane clamped to [0, M_k], the upper bound first. Without SSE4.1
// this is compare-and-select; for M_k >= 0 both forms agree.
MV_INLINE __m128i int_coord_clamp(__m128i c, __m128i M) { return max_epi32(min_epi32(c, M), _mm_setzero_si128()); }

// Whether a CLAMP read returns the border colour: a used lane (Lanes:
// kLanesXY or kLanesXYZ) lies outside the image. Unused lanes are never
// tested. Always false for NONE and CLAMP_TO_EDGE.
template <int A, int Lanes>
MV_INLINE bool int_coord_border(const ImageDescriptor* d, __m128i c) {
    static_assert(A == kNone || A == kClamp || A == kEdge, "integer coordinates: NONE, CLAMP, CLAMP_TO_EDGE");
    if constexpr (A == kClamp) return (int_coord_outside(c, load_max_index(d)) & Lanes) != 0;
    return false;
}

// The index vector of an integer coordinate: clamped under CLAMP_TO_EDGE,
// as given under NONE and (after the border test) CLAMP.
template <int A>
MV_INLINE __m128i int_coord_index(const ImageDescriptor* d, __m128i c) {
    if constexpr (A == kEdge) return int_coord_clamp(c, load_max_index(d));
    return c;
}

// The pixel of an integer coordinate inside the image (after the border
// test under CLAMP).
template <int A, int Lanes>
MV_INLINE const char* int_coord_pixel(const ImageDescriptor* d, __m128i c) {
    return lanes_pixel<Lanes>(d, int_coord_index<A>(d, c));
}

}  // namespace
}  // namespace MV_NS
