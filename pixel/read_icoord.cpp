// Single-pixel reads of 2D and 3D images at integer coordinates, with float,
// int32 and uint32 results. The coordinate stays an integer throughout;
// the integer results are the float read's pixel converted, the border
// colour returned as integer zeros without a conversion.
#include "core/channel.h"
#include "core/int_coords.h"

namespace MV_NS {
namespace {

template <int A, int Lanes>
MV_INLINE __m128 read_fi(const ImageDescriptor* d, __m128i coord) {
    if (int_coord_border<A, Lanes>(d, coord)) return _mm_setzero_ps();
    const char* p = int_coord_pixel<A, Lanes>(d, coord);
    return load_pixel(p);
}
template <int A, int Lanes>
MV_INLINE __m128i read_ii(const ImageDescriptor* d, __m128i coord) {
    if (int_coord_border<A, Lanes>(d, coord)) return _mm_setzero_si128();
    const char* p = int_coord_pixel<A, Lanes>(d, coord);
    return channel_to_int(load_pixel(p));
}
template <int A, int Lanes>
MV_INLINE __m128i read_ui(const ImageDescriptor* d, __m128i coord) {
    if (int_coord_border<A, Lanes>(d, coord)) return _mm_setzero_si128();
    const char* p = int_coord_pixel<A, Lanes>(d, coord);
    return channel_to_uint(load_pixel(p));
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#define MV_READ_IC(part, mode, kind, result, image, lanes)                                                     \
    extern "C" result MV_NAME(__read_##image##_##kind##_, part, _transposed_morvel_)(const ImageDescriptor* d, \
                                                                                     __m128i coord) {          \
        return MV_NS::read_##kind<(mode), MV_NS::lanes>(d, coord);                                             \
    }
MV_INT_COORD_SAMPLERS(MV_READ_IC, fi, __m128, 2d, kLanesXY)
MV_INT_COORD_SAMPLERS(MV_READ_IC, ii, __m128i, 2d, kLanesXY)
MV_INT_COORD_SAMPLERS(MV_READ_IC, ui, __m128i, 2d, kLanesXY)
MV_INT_COORD_SAMPLERS(MV_READ_IC, fi, __m128, 3d, kLanesXYZ)
MV_INT_COORD_SAMPLERS(MV_READ_IC, ii, __m128i, 3d, kLanesXYZ)
MV_INT_COORD_SAMPLERS(MV_READ_IC, ui, __m128i, 3d, kLanesXYZ)
