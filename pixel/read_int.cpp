// Single-pixel reads of 2D and 3D images at float coordinates with int32
// and uint32 results (nearest samplers only). Each selects the pixel its
// float-result twin reads and converts the four channels; outside the
// image under CLAMP it returns integer zeros without loading.
#include "pixel/sample.h"

namespace MV_NS {
namespace {

template <int A, bool Normalized, int Lanes>
MV_INLINE __m128i read_if(const ImageDescriptor* d, __m128 coord) {
    return as_int(nearest_sample<mode_of(A, Normalized, false), Shape(Lanes)>(d, coord, AsInt{}));
}
template <int A, bool Normalized, int Lanes>
MV_INLINE __m128i read_uf(const ImageDescriptor* d, __m128 coord) {
    return as_int(nearest_sample<mode_of(A, Normalized, false), Shape(Lanes)>(d, coord, AsUint{}));
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#define MV_READ_FN(part, mode, kind, image, lanes)                                                              \
    extern "C" __m128i MV_NAME(__read_##image##_##kind##_, part, _transposed_morvel_)(const ImageDescriptor* d, \
                                                                                      __m128 coord) {           \
        return MV_NS::read_##kind<(mode)&7, ((mode) >> 3) & 1, MV_NS::lanes>(d, coord);                         \
    }
MV_NEAREST_SAMPLERS(MV_READ_FN, if, 2d, kLanesXY)
MV_NEAREST_SAMPLERS(MV_READ_FN, uf, 2d, kLanesXY)
MV_NEAREST_SAMPLERS(MV_READ_FN, if, 3d, kLanesXYZ)
MV_NEAREST_SAMPLERS(MV_READ_FN, uf, 3d, kLanesXYZ)
