// Single-pixel reads of 1D and 2D image arrays at integer coordinates, with
// float, int32 and uint32 results. x and y follow the integer-coordinate
// rules of 2D images; the layer is clamped in every address mode and never
// gives the border colour.
#include "pixel/sample.h"

namespace MV_NS {
namespace {

template <int A>
MV_INLINE __m128 read_2d_arr_fi(const ImageDescriptor* d, __m128i coord) {
    if (int_coord_border<A, kLanesXY>(d, coord)) return _mm_setzero_ps();
    return load_pixel(int_coord_array_pixel<A>(d, coord));
}
template <int A>
MV_INLINE __m128i read_2d_arr_ii(const ImageDescriptor* d, __m128i coord) {
    if (int_coord_border<A, kLanesXY>(d, coord)) return _mm_setzero_si128();
    return channel_to_int(load_pixel(int_coord_array_pixel<A>(d, coord)));
}
template <int A>
MV_INLINE __m128i read_2d_arr_ui(const ImageDescriptor* d, __m128i coord) {
    if (int_coord_border<A, kLanesXY>(d, coord)) return _mm_setzero_si128();
    return channel_to_uint(load_pixel(int_coord_array_pixel<A>(d, coord)));
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#define MV_READ_ARRAY_IC(part, mode, kind, result)                                                          \
    extern "C" result MV_NAME(__read_2d_arr_##kind##_, part, _transposed_morvel_)(const ImageDescriptor* d, \
                                                                                  __m128i coord) {          \
        return MV_NS::read_2d_arr_##kind<(mode)>(d, coord);                                                 \
    }
MV_INT_COORD_SAMPLERS(MV_READ_ARRAY_IC, fi, __m128)
MV_INT_COORD_SAMPLERS(MV_READ_ARRAY_IC, ii, __m128i)
MV_INT_COORD_SAMPLERS(MV_READ_ARRAY_IC, ui, __m128i)
