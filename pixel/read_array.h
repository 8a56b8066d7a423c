// Pieces shared by the single-pixel reads of 1D and 2D image arrays: the
// layer rule and the selection of one pixel at float or integer
// coordinates. An array layer is laid out like a 2D image, slice_pitch
// bytes after the previous one.
#pragma once

#include "core/int_coords.h"

namespace MV_NS {
namespace {

// layer_index of a float coordinate: lane 2 rounded to nearest even, then
// clamped to [0, L - 1] with the upper bound first, so that NaN picks the
// last layer. The layer is never scaled, folded or border-tested. Only
// lane 2 of the result matters; the other lanes ride along for free.
MV_INLINE int32_t layer_index(const ImageDescriptor* d, __m128 coord, __m128 size) {
#if MV_HAS_SSE41
    (void)d;  // only the SSE3 form reads the threshold
    __m128 r = _mm_round_ps(coord, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
#else
    // No rounding instruction: round through int32 below the host's
    // threshold (at most 2^31, where the conversion cannot overflow), and
    // keep the sign so that -0.3 gives -0.0. Larger magnitudes, zeros,
    // infinities and NaN pass unchanged; the clamp and the final rounding
    // conversion then give the same layer as a true rint would.
    __m128 threshold = _mm_load_ps(d->runtime_constants->rounding_threshold);
    __m128 magnitude = _mm_and_ps(coord, abs_mask());
    __m128 sign = _mm_andnot_ps(abs_mask(), coord);
    __m128 take = _mm_and_ps(_mm_cmplt_ps(magnitude, threshold), _mm_cmpneq_ps(coord, _mm_setzero_ps()));
    __m128 rounded = _mm_or_ps(_mm_cvtepi32_ps(_mm_cvtps_epi32(coord)), sign);
    __m128 r = select(take, rounded, coord);
#endif
    r = _mm_min_ps(r, _mm_sub_ps(size, float_one()));
    r = _mm_max_ps(r, _mm_setzero_ps());
    return lane<2>(_mm_cvtps_epi32(r));
}

// Nearest read of one array pixel: x and y by nearest_index within the
// layer. `convert` turns the loaded pixel into the result; the CLAMP border
// is returned as sixteen zero bytes, unconverted.
template <int A, bool Normalized, typename Convert>
MV_INLINE __m128 read_array_nearest(const ImageDescriptor* d, __m128 coord, Convert convert) {
    __m128 W = load_size(d);
    __m128 c = scaled_coordinate<A, Normalized>(coord, W);
    if constexpr (A == kClamp) {
        if (_mm_movemask_ps(nearest_outside(c, W)) & 3) return _mm_setzero_ps();
    }
    __m128i i = nearest_index<A>(c, W);
    int32_t layer = layer_index(d, coord, W);
    return convert(load_pixel(array_address(d, i, layer)));
}

// The pixel of an integer array coordinate (after the border test under
// CLAMP): x and y by the address mode, the layer (lane 2) clamped to
// [0, max_index lane 2] in every address mode.
template <int A>
MV_INLINE const char* int_coord_array_pixel(const ImageDescriptor* d, __m128i coord) {
    int32_t layer = lane<2>(int_coord_clamp(coord, load_max_index(d)));
    return array_address(d, int_coord_index<A>(d, coord), layer);
}

}  // namespace
}  // namespace MV_NS
