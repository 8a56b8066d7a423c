// Single-pixel reads of 1D and 2D image arrays at float coordinates with
// int32 and uint32 results (nearest samplers only): the pixel that the
// float-result array read selects, converted; the CLAMP border is integer
// zeros, returned without a load.
#include "pixel/sample.h"
#include "tables/entries.h"

#define MV_READ_ARRAY_FN(part, mode, kind, convert)                                                          \
    extern "C" __m128i MV_NAME(__read_2d_arr_##kind##_, part, _transposed_morvel_)(const ImageDescriptor* d, \
                                                                                   __m128 coord) {           \
        return MV_NS::as_int(MV_NS::nearest_sample<(mode), MV_NS::kShapeArray>(d, coord, MV_NS::convert{})); \
    }
MV_NEAREST_SAMPLERS(MV_READ_ARRAY_FN, if, AsInt)
MV_NEAREST_SAMPLERS(MV_READ_ARRAY_FN, uf, AsUint)
