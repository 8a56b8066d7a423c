// Single-pixel reads of 2D and 3D images at float coordinates with int32
// and uint32 results (nearest samplers only). Each selects the pixel its
// float-result twin reads and converts the four channels; outside the
// image under CLAMP it returns integer zeros without loading.
#include "pixel/sample.h"
#include "tables/entries.h"

#define MV_READ_FN(part, mode, kind, image, shape, convert)                                                     \
    extern "C" __m128i MV_NAME(__read_##image##_##kind##_, part, _transposed_morvel_)(const ImageDescriptor* d, \
                                                                                      __m128 coord) {           \
        return MV_NS::as_int(MV_NS::nearest_sample<(mode), MV_NS::shape>(d, coord, MV_NS::convert{}));          \
    }
MV_NEAREST_SAMPLERS(MV_READ_FN, if, 2d, kShape2D, AsInt)
MV_NEAREST_SAMPLERS(MV_READ_FN, uf, 2d, kShape2D, AsUint)
MV_NEAREST_SAMPLERS(MV_READ_FN, if, 3d, kShape3D, AsInt)
MV_NEAREST_SAMPLERS(MV_READ_FN, uf, 3d, kShape3D, AsUint)
