// Single-pixel reads of 1D and 2D image arrays at float coordinates with
// float results. x, y and the layer go through the rules together as lanes
// 0, 1 and 2 of one vector; every tap of a sample lies in the one layer
// that layer_index picks, so there is never a blend across layers.
#include "pixel/read_array.h"

namespace MV_NS {
namespace {

// p moved by a byte count that may stand for a negative step, in address
// arithmetic (wrapping), as pixel_address forms its sums.
MV_INLINE const char* step_by(const char* p, uintptr_t bytes) {
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + bytes);
}

// A tap of the CLAMP border path: a negative index is the border colour and
// is not loaded.
MV_INLINE __m128 border_tap(const char* layer, const ImageDescriptor* d, int x, int y) {
    if (x < 0) return _mm_setzero_ps();
    uintptr_t offset = static_cast<uintptr_t>(static_cast<intptr_t>(x)) * 16u +
                       static_cast<uintptr_t>(d->row_pitch) * static_cast<uintptr_t>(static_cast<intptr_t>(y));
    return load_pixel(step_by(layer, offset));
}
MV_INLINE __m128 border_row(const char* layer, const ImageDescriptor* d, int x0, int x1, int y, bool x_single,
                            __m128 wx) {
    if (y < 0) return _mm_setzero_ps();
    __m128 a = border_tap(layer, d, x0, y);
    if (x_single) return a;
    return lerp(a, border_tap(layer, d, x1, y), wx);
}

// Linear read within the layer. Blend skipping is decided per axis in every
// address mode: unlike the 2D REPEAT read, a wrapped x pair on a single row
// tap reads and blends one row only.
template <int A, bool Normalized>
MV_INLINE __m128 read_array_linear(const ImageDescriptor* d, __m128 coord) {
    __m128 W = load_size(d);
    __m128 c = coord;
    if constexpr (Normalized || A == kEdge) c = scaled_coordinate<A, Normalized>(coord, W);
    Taps taps = linear_taps<A>(c, A == kNone ? _mm_setzero_si128() : load_max_index(d));
    int32_t layer = layer_index(d, coord, W);
    int single = _mm_movemask_ps(as_float(taps.single));
    bool x_single = single & 1, y_single = single & 2;
    int x0 = lane<0>(taps.j0), x1 = lane<0>(taps.j1);
    int y0 = lane<1>(taps.j0), y1 = lane<1>(taps.j1);
    __m128 wx = broadcast<0>(taps.w), wy = broadcast<1>(taps.w);

    if constexpr (A == kClamp) {
        if (_mm_movemask_ps(as_float(_mm_or_si128(taps.j0, taps.j1))) & 3) {
            const char* base = pixel_address(d, 0, 0, layer);
            __m128 r0 = border_row(base, d, x0, x1, y0, x_single, wx);
            if (y_single) return r0;
            return lerp(r0, border_row(base, d, x0, x1, y1, x_single, wx), wy);
        }
    }
    // The first tap's address once; the others one pixel or one row on,
    // or, where REPEAT wraps an axis, back by M pixels or M rows.
    const char* p = pixel_address(d, x0, y0, layer);
    uintptr_t dx = 16, dy = static_cast<uintptr_t>(d->row_pitch);
    if constexpr (A == kRepeat) {
        __m128i step = _mm_sub_epi32(taps.j1, taps.j0);
        dx = static_cast<uintptr_t>(static_cast<intptr_t>(lane<0>(step))) * 16u;
        dy *= static_cast<uintptr_t>(static_cast<intptr_t>(lane<1>(step)));
    }
    __m128 r0 = load_pixel(p);
    if (!x_single) r0 = lerp(r0, load_pixel(step_by(p, dx)), wx);
    if (y_single) return r0;
    const char* q = step_by(p, dy);
    __m128 r1 = load_pixel(q);
    if (!x_single) r1 = lerp(r1, load_pixel(step_by(q, dx)), wx);
    return lerp(r0, r1, wy);
}

// 1D-array linear CLAMP: row 0 of the layer, every decision on x; lane 1
// and the height play no part. Two border taps give the border colour
// without a blend (so a NaN x is not NaN).
template <bool Normalized>
MV_INLINE __m128 read_1d_array_linear_clamp(const ImageDescriptor* d, __m128 coord) {
    __m128 W = load_size(d);
    __m128 c = Normalized ? _mm_mul_ps(coord, W) : coord;
    Taps taps = linear_taps<kClamp>(c, load_max_index(d));
    int32_t layer = layer_index(d, coord, W);
    const char* row = pixel_address(d, 0, 0, layer);
    int x0 = lane<0>(taps.j0), x1 = lane<0>(taps.j1);
    auto tap = [&](int x) {
        return x < 0 ? _mm_setzero_ps()
                     : load_pixel(step_by(row, static_cast<uintptr_t>(static_cast<intptr_t>(x)) * 16u));
    };
    if (_mm_movemask_ps(as_float(taps.single)) & 1) return tap(x0);
    if ((x0 & x1) < 0) return _mm_setzero_ps();
    return lerp(tap(x0), tap(x1), broadcast<0>(taps.w));
}

template <int A, bool Normalized, bool Linear>
MV_INLINE __m128 read_2d_array(const ImageDescriptor* d, __m128 coord) {
    if constexpr (Linear)
        return read_array_linear<A, Normalized>(d, coord);
    else
        return read_array_nearest<A, Normalized>(d, coord, [](__m128 pixel) { return pixel; });
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#define MV_READ_2D_ARRAY(part, mode, ...)                                                                             \
    extern "C" __m128 MV_NAME(__read_2d_arr_ff_, part, _transposed_morvel_)(const ImageDescriptor* d, __m128 coord) { \
        return MV_NS::read_2d_array<MV_SAMPLER_ARGS(mode)>(d, coord);                                                 \
    }
MV_FF_SAMPLERS(MV_READ_2D_ARRAY, )

extern "C" __m128 MV_NAME1(__read_1d_arr_ff_unnormalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                          __m128 coord) {
    return MV_NS::read_1d_array_linear_clamp<false>(d, coord);
}
extern "C" __m128 MV_NAME1(__read_1d_arr_ff_normalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                        __m128 coord) {
    return MV_NS::read_1d_array_linear_clamp<true>(d, coord);
}
