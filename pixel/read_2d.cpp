// Single-pixel reads of 2D and 1D images at float coordinates. x and y go
// through the rules together as lanes 0 and 1 of one vector; each read is a
// leaf that loads at most four pixels.
#include "core/rules.h"

namespace MV_NS {
namespace {

template <int A, bool Normalized>
MV_INLINE __m128 read_2d_nearest(const ImageDescriptor* d, __m128 coord) {
    __m128 W = load_size(d);
    __m128 c = scaled_coordinate<A, Normalized>(coord, W);
    if constexpr (A == kClamp) {
        if (_mm_movemask_ps(nearest_outside(c, W)) & 3) return _mm_setzero_ps();
    }
    __m128i i = nearest_index<A>(c, W);
    return load_pixel(pixel_address(d, lane<0>(i), lane<1>(i)));
}

// One row of a 2D linear sample: the x blend of its two taps, or its first
// tap alone when x has a single tap.
MV_INLINE __m128 row_value(const ImageDescriptor* d, int x0, int x1, int y, bool x_single, __m128 wx) {
    __m128 a = load_pixel(pixel_address(d, x0, y));
    if (x_single) return a;
    return lerp(a, load_pixel(pixel_address(d, x1, y)), wx);
}

// The border path of linear CLAMP: taps with a negative index count as the
// border colour and are not loaded; a row with a negative index is the
// border colour without its x blend.
MV_INLINE __m128 border_tap(const ImageDescriptor* d, int x, int y) {
    return x < 0 ? _mm_setzero_ps() : load_pixel(pixel_address(d, x, y));
}
MV_INLINE __m128 border_row(const ImageDescriptor* d, int x0, int x1, int y, bool x_single, __m128 wx) {
    if (y < 0) return _mm_setzero_ps();
    __m128 a = border_tap(d, x0, y);
    if (x_single) return a;
    return lerp(a, border_tap(d, x1, y), wx);
}

template <int A, bool Normalized>
MV_INLINE __m128 read_2d_linear(const ImageDescriptor* d, __m128 coord) {
    __m128 c = coord;
    if constexpr (Normalized || A == kEdge) c = scaled_coordinate<A, Normalized>(coord, load_size(d));
    Taps taps = linear_taps<A>(c, A == kNone ? _mm_setzero_si128() : load_max_index(d));
    int single = _mm_movemask_ps(as_float(taps.single));
    bool x_single = single & 1, y_single = single & 2;
    int x0 = lane<0>(taps.j0), x1 = lane<0>(taps.j1);
    int y0 = lane<1>(taps.j0), y1 = lane<1>(taps.j1);
    __m128 wx = broadcast<0>(taps.w), wy = broadcast<1>(taps.w);

    if constexpr (A == kClamp) {
        if (_mm_movemask_ps(as_float(_mm_or_si128(taps.j0, taps.j1))) & 3) {
            __m128 r0 = border_row(d, x0, x1, y0, x_single, wx);
            if (y_single) return r0;
            return lerp(r0, border_row(d, x0, x1, y1, x_single, wx), wy);
        }
    }
    if constexpr (A == kRepeat) {
        // A wrapped x pair (M, 0) blends along y as well, even on a single
        // row tap: row y1 is then row y0 again.
        if (!x_single && x1 < x0) {
            __m128 r0 = row_value(d, x0, x1, y0, false, wx);
            return lerp(r0, row_value(d, x0, x1, y1, false, wx), wy);
        }
    }
    __m128 r0 = row_value(d, x0, x1, y0, x_single, wx);
    if (y_single) return r0;
    return lerp(r0, row_value(d, x0, x1, y1, x_single, wx), wy);
}

// 1D linear CLAMP: lane 1 only names the row (its first tap after the CLAMP
// mapping, never border-tested); every decision is taken on x.
template <bool Normalized>
MV_INLINE __m128 read_1d_linear_clamp(const ImageDescriptor* d, __m128 coord) {
    __m128 c = Normalized ? _mm_mul_ps(coord, load_size(d)) : coord;
    Taps taps = linear_taps<kClamp>(c, load_max_index(d));
    int x0 = lane<0>(taps.j0), x1 = lane<0>(taps.j1), row = lane<1>(taps.j0);
    if (_mm_movemask_ps(as_float(taps.single)) & 1) return border_tap(d, x0, row);
    if ((x0 & x1) < 0) return _mm_setzero_ps();
    return lerp(border_tap(d, x0, row), border_tap(d, x1, row), broadcast<0>(taps.w));
}

template <int A, bool Normalized, bool Linear>
MV_INLINE __m128 read_2d(const ImageDescriptor* d, __m128 coord) {
    if constexpr (Linear)
        return read_2d_linear<A, Normalized>(d, coord);
    else
        return read_2d_nearest<A, Normalized>(d, coord);
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

// Sampler parts encode address mode, normalization and filter in their
// SamplerMode value.
#define MV_READ_2D(part, mode, ...)                                                                               \
    extern "C" __m128 MV_NAME(__read_2d_ff_, part, _transposed_morvel_)(const ImageDescriptor* d, __m128 coord) { \
        return MV_NS::read_2d<MV_SAMPLER_ARGS(mode)>(d, coord);                                                   \
    }
MV_FF_SAMPLERS(MV_READ_2D, )

extern "C" __m128 MV_NAME1(__read_1d_ff_unnormalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                      __m128 coord) {
    return MV_NS::read_1d_linear_clamp<false>(d, coord);
}
extern "C" __m128 MV_NAME1(__read_1d_ff_normalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                    __m128 coord) {
    return MV_NS::read_1d_linear_clamp<true>(d, coord);
}
