// Single-pixel reads of 1D and 2D image arrays at float coordinates with
// int32 and uint32 results (nearest samplers only): the pixel that the
// float-result array read selects, converted; the CLAMP border is integer
// zeros, returned without a load.
#include "pixel/sample.h"

namespace MV_NS {
namespace {

template <int A, bool Normalized>
MV_INLINE __m128i read_2d_arr_if(const ImageDescriptor* d, __m128 coord) {
    return as_int(nearest_sample<mode_of(A, Normalized, false), kShapeArray>(d, coord, AsInt{}));
}
template <int A, bool Normalized>
MV_INLINE __m128i read_2d_arr_uf(const ImageDescriptor* d, __m128 coord) {
    return as_int(nearest_sample<mode_of(A, Normalized, false), kShapeArray>(d, coord, AsUint{}));
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#define MV_READ_ARRAY_FN(part, mode, kind)                                                                   \
    extern "C" __m128i MV_NAME(__read_2d_arr_##kind##_, part, _transposed_morvel_)(const ImageDescriptor* d, \
                                                                                   __m128 coord) {           \
        return MV_NS::read_2d_arr_##kind<(mode)&7, ((mode) >> 3) & 1>(d, coord);                             \
    }
MV_NEAREST_SAMPLERS(MV_READ_ARRAY_FN, if)
MV_NEAREST_SAMPLERS(MV_READ_ARRAY_FN, uf)
