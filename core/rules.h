// The sampling rules, on whole vectors: every lane is one axis of one
// coordinate (single-pixel reads) or one sample along one axis (four-lane
// reads). W is the float extent and M the largest index of each lane's axis.
#pragma once

#include "morvel/morvel.h"
#include "core/address.h"
#include "core/sampler.h"
#include "core/simd.h"

namespace MV_NS {
namespace {

MV_INLINE __m128 load_size(const ImageDescriptor* d) { return _mm_load_ps(d->size); }
MV_INLINE __m128i load_max_index(const ImageDescriptor* d) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(d->max_index));
}

// What the linear rules of address mode A take from the descriptor: size
// where the coordinates are scaled (normalized) or clamped (CLAMP_TO_EDGE)
// by it, max_index wherever the taps are mapped (every mode but NONE).
template <int A, bool Normalized>
constexpr bool linear_takes_size() {
    return Normalized || A == kEdge;
}
template <int A>
constexpr bool linear_takes_max_index() {
    return A != kNone;
}
// The extents a read of address mode A may learn the image's size from:
// every nearest read bounds its indices by size; a linear read takes
// max_index where it maps its taps, else size where it takes it, else
// neither (unnormalized NONE).
template <int A, bool Normalized, bool Linear>
constexpr Extents extents_of() {
    if constexpr (!Linear) return Extents::Size;
    if constexpr (linear_takes_max_index<A>()) return Extents::MaxIndex;
    return linear_takes_size<A, Normalized>() ? Extents::Size : Extents::None;
}

// The largest x and y indices in lanes 0 and 1, from the extents E names
// (a float extent converts exactly; lanes 2 and 3 of size, which may hold
// anything, are not converted).
template <Extents E>
MV_INLINE __m128i largest_indices(const ImageDescriptor* d) {
    static_assert(E != Extents::None, "the read knows no extent");
    if constexpr (E == Extents::MaxIndex) {
        return load_max_index(d);
    } else {
        __m128 size = load_size(d);
        return _mm_add_epi32(_mm_cvttps_epi32(_mm_movelh_ps(size, size)), all_ones());
    }
}

// Coordinate preparation: the scaled coordinate c.
template <int A, bool Normalized>
MV_INLINE __m128 scaled_coordinate(__m128 u, __m128 W) {
    if constexpr (A == kNone || A == kClamp) {
        return Normalized ? _mm_mul_ps(u, W) : u;
    } else if constexpr (A == kEdge) {
        // Upper bound first: a NaN coordinate becomes the upper edge.
        if constexpr (Normalized)
            return _mm_mul_ps(_mm_max_ps(_mm_min_ps(u, float_one()), _mm_setzero_ps()), W);
        else
            return _mm_max_ps(_mm_min_ps(u, W), _mm_setzero_ps());
    } else if constexpr (A == kRepeat) {
        static_assert(Normalized, "REPEAT takes normalized coordinates");
        return _mm_mul_ps(_mm_sub_ps(u, floor_ps(u)), W);
    } else {
        static_assert(A == kMirror && Normalized, "MIRRORED_REPEAT takes normalized coordinates");
        __m128 r = rint_ps(_mm_mul_ps(float_half(), u));
        __m128 s = _mm_and_ps(_mm_sub_ps(u, _mm_add_ps(r, r)), abs_mask());
        return _mm_mul_ps(s, W);
    }
}

// Lanes where a nearest CLAMP sample lies inside the image, 0 <= c < W
// (-0.0 included), and outside it: c < 0, c >= W or NaN.
MV_INLINE __m128 nearest_inside(__m128 c, __m128 W) {
    return _mm_and_ps(_mm_cmpge_ps(c, _mm_setzero_ps()), _mm_cmplt_ps(c, W));
}
MV_INLINE __m128 nearest_outside(__m128 c, __m128 W) {
    return _mm_andnot_ps(nearest_inside(c, W), as_float(all_ones()));
}

// nearest_index (for CLAMP, after the outside test).
template <int A>
MV_INLINE __m128i nearest_index(__m128 c, __m128 W) {
    if constexpr (A == kNone) {
        return _mm_cvttps_epi32(_mm_min_ps(c, _mm_sub_ps(W, float_one())));
    } else if constexpr (A == kClamp) {
        return _mm_cvttps_epi32(c);
    } else if constexpr (A == kRepeat) {
        return _mm_andnot_si128(as_int(_mm_cmpeq_ps(c, W)), _mm_cvttps_epi32(c));
    } else {
        // CLAMP_TO_EDGE and MIRRORED_REPEAT: c = W names index M.
        return _mm_add_epi32(_mm_cvttps_epi32(c), as_int(_mm_cmpeq_ps(c, W)));
    }
}

struct Taps {
    __m128i j0, j1;  // tap indices; under CLAMP negative means border tap
    __m128 w;        // weight of the second tap
    __m128i single;  // all ones where j0 = j1: one tap, no blend
};

// linear_taps: split the scaled coordinate into two taps and a weight.
template <int A>
MV_INLINE Taps linear_taps(__m128 c, __m128i M) {
    __m128 t = _mm_sub_ps(c, float_half());
    __m128 f = floor_ps(t);
    __m128i i0 = _mm_cvtps_epi32(f);
    __m128 w = _mm_sub_ps(t, f);
    // i0 + 1 where t is not integral (NaN included): minus that lane mask.
    __m128i i1 = _mm_sub_epi32(i0, as_int(_mm_cmpneq_ps(f, t)));
    __m128i j0 = i0, j1 = i1;
    if constexpr (A == kClamp) {
        j0 = _mm_or_si128(i0, _mm_cmpgt_epi32(i0, M));
        j1 = _mm_or_si128(i1, _mm_cmpgt_epi32(i1, M));
    } else if constexpr (A == kEdge || A == kMirror) {
        j0 = max_epi32(i0, _mm_setzero_si128());
        j1 = min_epi32(i1, M);
    } else if constexpr (A == kRepeat) {
        __m128i Wi = _mm_sub_epi32(M, all_ones());  // the axis length, M + 1
        __m128i zero = _mm_setzero_si128();
        j0 = _mm_add_epi32(i0, _mm_and_si128(_mm_cmplt_epi32(i0, zero), Wi));
        j1 = _mm_add_epi32(i1, _mm_and_si128(_mm_cmplt_epi32(i1, zero), Wi));
        j1 = _mm_sub_epi32(j1, _mm_and_si128(_mm_cmpgt_epi32(i1, M), Wi));
    }
    return Taps{j0, j1, w, _mm_cmpeq_epi32(j0, j1)};
}

}  // namespace
}  // namespace MV_NS
