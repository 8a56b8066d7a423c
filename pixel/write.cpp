// Single-pixel writes (float, int and uint colours; 2D and 3D images) and
// the pixel converter. Each stores one whole pixel with one aligned store
// and tests nothing: the caller keeps the coordinate inside the image.
#include "core/rules.h"

namespace MV_NS {
namespace {

// int32 channels as signed integers, rounded by the current rounding mode.
MV_INLINE __m128 int_to_channel(__m128i v) { return _mm_cvtepi32_ps(v); }

// uint32 channels: the two 16-bit halves convert exactly as signed
// integers, so the only rounding is the final addition, which rounds u
// once. Both constants come from the host's second block, as the int32
// conversion has no unsigned form before AVX-512.
MV_INLINE __m128 uint_to_channel(const ImageDescriptor* d, __m128i v) {
    const RuntimeConstants2* k = d->runtime_constants_2;
    __m128 high = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(v, 16)), _mm_load_ps(k->high_half_scale));
    __m128 low = _mm_cvtepi32_ps(_mm_and_si128(v, _mm_load_si128(reinterpret_cast<const __m128i*>(k->low_half_mask))));
    return _mm_add_ps(high, low);
}

// A 2D write reads lane 1 as y even for a 1D image, which the host
// describes as one row.
MV_INLINE void store_2d(const ImageDescriptor* d, __m128i coord, __m128 pixel) {
    _mm_store_ps(writable(pixel_address(d, lane<0>(coord), lane<1>(coord))), pixel);
}
MV_INLINE void store_3d(const ImageDescriptor* d, __m128i coord, __m128 pixel) {
    _mm_store_ps(writable(pixel_address(d, lane<0>(coord), lane<1>(coord), lane<2>(coord))), pixel);
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

extern "C" void MV_NAME1(__write_2d_fi_clamp_none_transposed_morvel_)(const ImageDescriptor* d, __m128 colour,
                                                                      __m128i coord) {
    MV_NS::store_2d(d, coord, colour);
}
extern "C" void MV_NAME1(__write_3d_fi_clamp_none_transposed_morvel_)(const ImageDescriptor* d, __m128 colour,
                                                                      __m128i coord) {
    MV_NS::store_3d(d, coord, colour);
}
extern "C" void MV_NAME1(__write_2d_ii_clamp_none_transposed_morvel_)(const ImageDescriptor* d, __m128i colour,
                                                                      __m128i coord) {
    MV_NS::store_2d(d, coord, MV_NS::int_to_channel(colour));
}
extern "C" void MV_NAME1(__write_3d_ii_clamp_none_transposed_morvel_)(const ImageDescriptor* d, __m128i colour,
                                                                      __m128i coord) {
    MV_NS::store_3d(d, coord, MV_NS::int_to_channel(colour));
}
extern "C" void MV_NAME1(__write_2d_ui_clamp_none_transposed_morvel_)(const ImageDescriptor* d, __m128i colour,
                                                                      __m128i coord) {
    MV_NS::store_2d(d, coord, MV_NS::uint_to_channel(d, colour));
}
extern "C" void MV_NAME1(__write_3d_ui_clamp_none_transposed_morvel_)(const ImageDescriptor* d, __m128i colour,
                                                                      __m128i coord) {
    MV_NS::store_3d(d, coord, MV_NS::uint_to_channel(d, colour));
}

// Copies one pixel bit for bit; the source may have any alignment, the
// destination is a pixel slot.
extern "C" void MV_NAME1(__convert_pixel_transposed_morvel_)(const void* source, void* destination) {
    _mm_store_ps(static_cast<float*>(destination), _mm_loadu_ps(static_cast<const float*>(source)));
}
