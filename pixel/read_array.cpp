// Single-pixel reads of 1D and 2D image arrays at float coordinates with
// float results. x, y and the layer go through the rules together as lanes
// 0, 1 and 2 of one vector; every tap of a sample lies in the one layer
// that layer_index picks, so there is never a blend across layers.
#include "pixel/sample.h"
#include "tables/entries.h"

#define MV_READ_2D_ARRAY(part, mode, ...)                                                                             \
    extern "C" __m128 MV_NAME(__read_2d_arr_ff_, part, _transposed_morvel_)(const ImageDescriptor* d, __m128 coord) { \
        return MV_NS::sample<(mode), MV_NS::kShapeArray>(d, coord);                                                   \
    }
MV_FF_SAMPLERS(MV_READ_2D_ARRAY, )

extern "C" __m128 MV_NAME1(__read_1d_arr_ff_unnormalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                          __m128 coord) {
    return MV_NS::linear_clamp_1d<MV_NS::kUnnormalizedLinearClamp, MV_NS::kShapeArray>(d, coord);
}
extern "C" __m128 MV_NAME1(__read_1d_arr_ff_normalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                        __m128 coord) {
    return MV_NS::linear_clamp_1d<MV_NS::kNormalizedLinearClamp, MV_NS::kShapeArray>(d, coord);
}
