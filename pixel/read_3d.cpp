// Single-pixel reads of 3D images at float coordinates. x, y and z go
// through the rules together as lanes 0 to 2 of one vector (lane 3 rides
// along unused). Linear reads blend along x within rows, then y within
// slices, then z, and skip each axis that has a single tap; each read is a
// leaf that loads at most eight pixels.
#include "core/nearest.h"

namespace MV_NS {
namespace {

template <int A, bool Normalized>
MV_INLINE __m128 read_3d_nearest(const ImageDescriptor* d, __m128 coord) {
    __m128 c = nearest_coordinate<A, Normalized>(d, coord);
    if (nearest_border<A, kLanesXYZ>(d, c)) return _mm_setzero_ps();
    return load_pixel(nearest_pixel<A, kLanesXYZ>(d, c));
}

// A trilinear sample: the address of its first tap (x0, y0, z0), the step
// in bytes from the first tap to the second along each axis, the weights,
// and the per-axis decisions as lane bits (bit 0 x, bit 1 y, bit 2 z).
struct Cell {
    const char* first;
    intptr_t sx, sy, sz;
    __m128 wx, wy, wz;
    int single;      // the axis has a single tap
    int neg0, neg1;  // CLAMP: the first or second tap index is negative
};

// Address arithmetic in uintptr_t: a step may pass through addresses
// outside the image (border taps, the wrap step).
MV_INLINE const char* advance(const char* p, intptr_t step) {
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(step));
}

template <int A, bool Normalized>
MV_INLINE Cell linear_cell(const ImageDescriptor* d, __m128 coord) {
    __m128 c = coord;
    if constexpr (Normalized || A == kEdge) c = scaled_coordinate<A, Normalized>(coord, load_size(d));
    Taps taps = linear_taps<A>(c, A == kNone ? _mm_setzero_si128() : load_max_index(d));
    Cell k;
    k.first = pixel_address(d, lane<0>(taps.j0), lane<1>(taps.j0), lane<2>(taps.j0));
    // Two taps that are both read lie one pixel, row or slice apart, except
    // REPEAT's wrapped pair (M, 0), which steps back by M of them.
    k.sx = 16, k.sy = static_cast<intptr_t>(d->row_pitch), k.sz = static_cast<intptr_t>(d->slice_pitch);
    if constexpr (A == kRepeat) {
        __m128i delta = _mm_sub_epi32(taps.j1, taps.j0);
        k.sx *= static_cast<intptr_t>(lane<0>(delta));
        k.sy *= static_cast<intptr_t>(lane<1>(delta));
        k.sz *= static_cast<intptr_t>(lane<2>(delta));
    }
    k.wx = broadcast<0>(taps.w), k.wy = broadcast<1>(taps.w), k.wz = broadcast<2>(taps.w);
    k.single = _mm_movemask_ps(as_float(taps.single));
    k.neg0 = _mm_movemask_ps(as_float(taps.j0));
    k.neg1 = _mm_movemask_ps(as_float(taps.j1));
    return k;
}

// Row, slice and sample with every tap inside the image.
MV_INLINE __m128 row_value(const char* p, const Cell& k) {
    __m128 a = load_pixel(p);
    if (k.single & 1) return a;
    return lerp(a, load_pixel(advance(p, k.sx)), k.wx);
}
MV_INLINE __m128 slice_value(const char* p, const Cell& k) {
    __m128 r0 = row_value(p, k);
    if (k.single & 2) return r0;
    return lerp(r0, row_value(advance(p, k.sy), k), k.wy);
}
MV_INLINE __m128 sample_value(const Cell& k) {
    __m128 s0 = slice_value(k.first, k);
    if (k.single & 4) return s0;
    return lerp(s0, slice_value(advance(k.first, k.sz), k), k.wz);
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
    return lerp(a, border_tap(advance(p, k.sx), k.neg1 & 1), k.wx);
}
MV_INLINE __m128 border_slice(const char* p, bool negative, const Cell& k) {
    if (negative) return _mm_setzero_ps();
    __m128 r0 = border_row(p, k.neg0 & 2, k);
    if (k.single & 2) return r0;
    return lerp(r0, border_row(advance(p, k.sy), k.neg1 & 2, k), k.wy);
}
MV_INLINE __m128 border_sample(const Cell& k) {
    __m128 s0 = border_slice(k.first, k.neg0 & 4, k);
    if (k.single & 4) return s0;
    return lerp(s0, border_slice(advance(k.first, k.sz), k.neg1 & 4, k), k.wz);
}

template <int A, bool Normalized>
MV_INLINE __m128 read_3d_linear(const ImageDescriptor* d, __m128 coord) {
    Cell k = linear_cell<A, Normalized>(d, coord);
    if constexpr (A == kClamp) {
        // One test of all six indices; the common case takes the plain path.
        if ((k.neg0 | k.neg1) & kLanesXYZ) return border_sample(k);
    }
    return sample_value(k);
}

template <int A, bool Normalized, bool Linear>
MV_INLINE __m128 read_3d(const ImageDescriptor* d, __m128 coord) {
    if constexpr (Linear)
        return read_3d_linear<A, Normalized>(d, coord);
    else
        return read_3d_nearest<A, Normalized>(d, coord);
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#define MV_READ_3D(part, mode, ...)                                                                               \
    extern "C" __m128 MV_NAME(__read_3d_ff_, part, _transposed_morvel_)(const ImageDescriptor* d, __m128 coord) { \
        return MV_NS::read_3d<MV_SAMPLER_ARGS(mode)>(d, coord);                                                   \
    }
MV_FF_SAMPLERS(MV_READ_3D, )
