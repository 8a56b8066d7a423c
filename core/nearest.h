// Pixel selection of the nearest reads with float coordinates, for 2D
// (lanes x, y) and 3D (lanes x, y, z) images: the float-result reads and
// the int32 and uint32 reads select the same pixel this way.
#pragma once

#include "core/int_coords.h"

namespace MV_NS {
namespace {

// The scaled coordinate of every lane (lane 3 too; nothing uses it).
template <int A, bool Normalized>
MV_INLINE __m128 nearest_coordinate(const ImageDescriptor* d, __m128 coord) {
    return scaled_coordinate<A, Normalized>(coord, load_size(d));
}

// Under CLAMP: whether a used lane (kLanesXY or kLanesXYZ) lies outside,
// so that the read returns the border colour without loading.
template <int A, int Lanes>
MV_INLINE bool nearest_border(const ImageDescriptor* d, __m128 c) {
    if constexpr (A == kClamp) return (_mm_movemask_ps(nearest_outside(c, load_size(d))) & Lanes) != 0;
    return false;
}

// The selected pixel, once the border test has passed.
template <int A, int Lanes>
MV_INLINE const char* nearest_pixel(const ImageDescriptor* d, __m128 c) {
    return lanes_pixel<Lanes>(d, nearest_index<A>(c, load_size(d)));
}

}  // namespace
}  // namespace MV_NS
