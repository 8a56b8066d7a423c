// The single-pixel sampling kernels, each written once and keyed by the
// sampler (a SamplerMode value as template argument): nearest selection and
// the linear samples of 2D, array and 3D images, and the 1D linear CLAMP
// read. The 1D, 2D, 3D and array reads and the span reads all take them
// from here. The coordinate's axes go through the rules together as the
// lanes of one vector (x, y and z or the layer in lanes 0 to 2).
#pragma once

#include "core/channel.h"
#include "core/int_coords.h"

namespace MV_NS {
namespace {

// An image shape as the single-pixel reads see it; its value holds the
// lanes it uses (kLanesXY or kLanesXYZ). An array layer is laid out like a
// 2D image, slice_pitch bytes after the previous one.
enum Shape : int { kShape2D = kLanesXY, kShape3D = kLanesXYZ, kShapeArray = 8 | kLanesXY };
constexpr int lanes_of(Shape s) { return s & 7; }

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

// The pixel that index vector i names in an image of shape S; an array read
// takes its layer from lane 2 of the coordinate (W: the float extents).
template <Shape S>
MV_INLINE const char* shape_pixel(const ImageDescriptor* d, __m128i i, __m128 coord, __m128 W) {
    if constexpr (S == kShapeArray) return array_address(d, i, layer_index(d, coord, W));
    return lanes_pixel<lanes_of(S)>(d, i);
}

// The pixel of an integer array coordinate (after the border test under
// CLAMP): x and y by the address mode, the layer (lane 2) clamped to
// [0, max_index lane 2] in every address mode.
template <int A>
MV_INLINE const char* int_coord_array_pixel(const ImageDescriptor* d, __m128i coord) {
    int32_t layer = lane<2>(int_coord_clamp(coord, load_max_index(d)));
    return array_address(d, int_coord_index<A>(d, coord), layer);
}

// ---- Nearest ----------------------------------------------------------------

// What a nearest read returns of its pixel: the float channels as loaded,
// or converted to int32 or uint32 (carried in a float vector).
struct AsLoaded {
    MV_INLINE __m128 operator()(__m128 pixel) const { return pixel; }
};
struct AsInt {
    MV_INLINE __m128 operator()(__m128 pixel) const { return as_float(channel_to_int(pixel)); }
};
struct AsUint {
    MV_INLINE __m128 operator()(__m128 pixel) const { return as_float(channel_to_uint(pixel)); }
};

// The nearest sample: the pixel nearest_index selects, turned into the
// result by `convert` (the int32 and uint32 reads convert the same pixel);
// outside the image under CLAMP sixteen zero bytes, unconverted and without
// a load.
template <int Mode, Shape S, typename Convert = AsLoaded>
MV_INLINE __m128 nearest_sample(const ImageDescriptor* d, __m128 coord, Convert convert = {}) {
    using Smp = Sampler<Mode>;
    static_assert(!Smp::linear, "a nearest sampler");
    __m128 W = load_size(d);
    __m128 c = scaled_coordinate<Smp::address, Smp::normalized>(coord, W);
    if constexpr (Smp::address == kClamp) {
        if (_mm_movemask_ps(nearest_outside(c, W)) & lanes_of(S)) return _mm_setzero_ps();
    }
    return convert(load_pixel(shape_pixel<S>(d, nearest_index<Smp::address>(c, W), coord, W)));
}

// ---- Linear -----------------------------------------------------------------

// The taps and weights of a linear sample: the coordinate scaled where the
// address mode asks for it (unnormalized CLAMP and NONE take it as given).
template <int Mode>
MV_INLINE Taps sample_taps(const ImageDescriptor* d, __m128 coord, __m128 W) {
    using Smp = Sampler<Mode>;
    constexpr int A = Smp::address;
    __m128 c = coord;
    if constexpr (Smp::normalized || A == kEdge) c = scaled_coordinate<A, Smp::normalized>(coord, W);
    return linear_taps<A>(c, A == kNone ? _mm_setzero_si128() : load_max_index(d));
}

// How REPEAT's wrapped x pair (M, 0) blends on a single row tap: the 2D
// read blends along y as well (row y1 then being row y0 again), the array
// and 3D reads decide each axis by its own taps.
enum class WrappedPair { kOwnAxes, kBlendsRows };

// A linear sample's cell: the address of its first tap (x0, y0, z0), the
// step in bytes from the first tap to the second along each axis, the
// weights, and the per-axis decisions as lane bits (bit 0 x, bit 1 y,
// bit 2 z; a 2D or array cell has no z axis).
struct Cell {
    const char* first;
    uintptr_t sx, sy, sz;
    __m128 wx, wy, wz;
    int single;      // the axis has a single tap
    int neg0, neg1;  // CLAMP: the first or second tap index is negative
};

template <int Mode, Shape S, WrappedPair Pair>
MV_INLINE Cell linear_cell(const ImageDescriptor* d, __m128 coord) {
    __m128 W = load_size(d);
    Taps taps = sample_taps<Mode>(d, coord, W);
    Cell k;
    k.first = shape_pixel<S>(d, taps.j0, coord, W);
    // Two taps that are both read lie one pixel, row or slice apart, except
    // REPEAT's wrapped pair (M, 0), which steps back by M of them.
    k.sx = 16, k.sy = static_cast<uintptr_t>(d->row_pitch), k.sz = static_cast<uintptr_t>(d->slice_pitch);
    k.single = _mm_movemask_ps(as_float(taps.single));
    if constexpr (Sampler<Mode>::address == kRepeat) {
        __m128i delta = _mm_sub_epi32(taps.j1, taps.j0);
        k.sx = bytes_of(lane<0>(delta), k.sx);
        k.sy = bytes_of(lane<1>(delta), k.sy);
        if constexpr (S == kShape3D) k.sz = bytes_of(lane<2>(delta), k.sz);
        if constexpr (Pair == WrappedPair::kBlendsRows) {
            if (lane<0>(delta) < 0) k.single &= ~2;
        }
    }
    k.wx = broadcast<0>(taps.w), k.wy = broadcast<1>(taps.w), k.wz = broadcast<2>(taps.w);
    k.neg0 = _mm_movemask_ps(as_float(taps.j0));
    k.neg1 = _mm_movemask_ps(as_float(taps.j1));
    return k;
}

// Row, slice and sample with every tap inside the image; each axis with a
// single tap is not blended.
MV_INLINE __m128 row_value(const char* p, const Cell& k) {
    __m128 a = load_pixel(p);
    if (k.single & 1) return a;
    return lerp(a, load_pixel(step_by(p, k.sx)), k.wx);
}
MV_INLINE __m128 slice_value(const char* p, const Cell& k) {
    __m128 r0 = row_value(p, k);
    if (k.single & 2) return r0;
    return lerp(r0, row_value(step_by(p, k.sy), k), k.wy);
}
template <Shape S>
MV_INLINE __m128 sample_value(const Cell& k) {
    __m128 s0 = slice_value(k.first, k);
    if (S != kShape3D || (k.single & 4)) return s0;
    return lerp(s0, slice_value(step_by(k.first, k.sz), k), k.wz);
}

// The border path of linear CLAMP: a slice with a negative z index is the
// border colour without its inner blends, then likewise a row with a
// negative y index, then a tap with a negative x index. The addresses of
// taps that are not loaded may lie outside the image; they are never used.
MV_INLINE __m128 border_tap(const char* p, bool negative) { return negative ? _mm_setzero_ps() : load_pixel(p); }
MV_INLINE __m128 border_row(const char* p, bool negative, const Cell& k) {
    if (negative) return _mm_setzero_ps();
    __m128 a = border_tap(p, k.neg0 & 1);
    if (k.single & 1) return a;
    return lerp(a, border_tap(step_by(p, k.sx), k.neg1 & 1), k.wx);
}
MV_INLINE __m128 border_slice(const char* p, bool negative, const Cell& k) {
    if (negative) return _mm_setzero_ps();
    __m128 r0 = border_row(p, k.neg0 & 2, k);
    if (k.single & 2) return r0;
    return lerp(r0, border_row(step_by(p, k.sy), k.neg1 & 2, k), k.wy);
}
template <Shape S>
MV_INLINE __m128 border_sample(const Cell& k) {
    __m128 s0 = border_slice(k.first, S == kShape3D && (k.neg0 & 4), k);
    if (S != kShape3D || (k.single & 4)) return s0;
    return lerp(s0, border_slice(step_by(k.first, k.sz), k.neg1 & 4, k), k.wz);
}

// The linear sample of a 2D, array or 3D image: x blends within rows, then
// y within slices, then z. Every tap of an array sample lies in the one
// layer that layer_index picks.
template <int Mode, Shape S, WrappedPair Pair>
MV_INLINE __m128 linear_sample(const ImageDescriptor* d, __m128 coord) {
    static_assert(Sampler<Mode>::linear, "a linear sampler");
    Cell k = linear_cell<Mode, S, Pair>(d, coord);
    if constexpr (Sampler<Mode>::address == kClamp) {
        // One test of every index; the common case takes the plain path.
        if ((k.neg0 | k.neg1) & lanes_of(S)) return border_sample<S>(k);
    }
    return sample_value<S>(k);
}

// The sample of a float-coordinate read with float results. The 2D read's
// REPEAT blends a wrapped pair's rows (see WrappedPair).
template <int Mode, Shape S>
MV_INLINE __m128 sample(const ImageDescriptor* d, __m128 coord) {
    constexpr WrappedPair Pair = S == kShape2D ? WrappedPair::kBlendsRows : WrappedPair::kOwnAxes;
    if constexpr (Sampler<Mode>::linear)
        return linear_sample<Mode, S, Pair>(d, coord);
    else
        return nearest_sample<Mode, S>(d, coord);
}

// The 1D linear CLAMP read, every decision on x. Its row is the one lane 1
// names (its first tap after the CLAMP mapping, never border-tested); in a
// 1D array (S = kShapeArray) row 0 of the layer, where lane 1 and the
// height play no part. Two border taps give the border colour without a
// blend (so a NaN x is not NaN).
template <int Mode, Shape S>
MV_INLINE __m128 linear_clamp_1d(const ImageDescriptor* d, __m128 coord) {
    using Smp = Sampler<Mode>;
    static_assert(Smp::linear && Smp::address == kClamp, "the 1D reads' linear CLAMP");
    __m128 W = load_size(d);
    __m128 c = Smp::normalized ? _mm_mul_ps(coord, W) : coord;
    Taps taps = linear_taps<kClamp>(c, load_max_index(d));
    const char* row =
        S == kShapeArray ? pixel_address(d, 0, 0, layer_index(d, coord, W)) : pixel_address(d, 0, lane<1>(taps.j0));
    int x0 = lane<0>(taps.j0), x1 = lane<0>(taps.j1);
    auto tap = [row](int x) { return x < 0 ? _mm_setzero_ps() : load_pixel(step_by(row, bytes_of(x, 16))); };
    if (_mm_movemask_ps(as_float(taps.single)) & 1) return tap(x0);
    if ((x0 & x1) < 0) return _mm_setzero_ps();
    return lerp(tap(x0), tap(x1), broadcast<0>(taps.w));
}

}  // namespace
}  // namespace MV_NS
