// Single-pixel reads of 2D and 1D images at float coordinates. x and y go
// through the rules together as lanes 0 and 1 of one vector; each read is a
// leaf that loads at most four pixels.
#include "pixel/sample.h"
#include "tables/entries.h"

#define MV_READ_2D(part, mode, ...)                                                                               \
    extern "C" __m128 MV_NAME(__read_2d_ff_, part, _transposed_morvel_)(const ImageDescriptor* d, __m128 coord) { \
        return MV_NS::sample<(mode), MV_NS::kShape2D>(d, coord);                                                  \
    }
MV_FF_SAMPLERS(MV_READ_2D, )

extern "C" __m128 MV_NAME1(__read_1d_ff_unnormalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                      __m128 coord) {
    return MV_NS::linear_clamp_1d<MV_NS::kUnnormalizedLinearClamp, MV_NS::kShape2D>(d, coord);
}
extern "C" __m128 MV_NAME1(__read_1d_ff_normalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                    __m128 coord) {
    return MV_NS::linear_clamp_1d<MV_NS::kNormalizedLinearClamp, MV_NS::kShape2D>(d, coord);
}
