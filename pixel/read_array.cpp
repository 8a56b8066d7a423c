// Single-pixel reads of 1D and 2D image arrays at float coordinates with
// float results. x, y and the layer go through the rules together as lanes
// 0, 1 and 2 of one vector; every tap of a sample lies in the one layer
// that layer_index picks, so there is never a blend across layers.
#include "pixel/sample.h"

namespace MV_NS {
namespace {

// The entries name their sampler by its decoded parts.
template <int A, bool Normalized, bool Linear>
MV_INLINE __m128 read_2d_array(const ImageDescriptor* d, __m128 coord) {
    return sample<mode_of(A, Normalized, Linear), kShapeArray>(d, coord);
}

template <bool Normalized>
MV_INLINE __m128 read_1d_array_linear_clamp(const ImageDescriptor* d, __m128 coord) {
    return linear_clamp_1d<mode_of(kClamp, Normalized, true), kShapeArray>(d, coord);
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#define MV_READ_2D_ARRAY(part, mode, ...)                                                                             \
    extern "C" __m128 MV_NAME(__read_2d_arr_ff_, part, _transposed_morvel_)(const ImageDescriptor* d, __m128 coord) { \
        return MV_NS::read_2d_array<MV_SAMPLER_ARGS(mode)>(d, coord);                                                 \
    }
MV_FF_SAMPLERS(MV_READ_2D_ARRAY, )

extern "C" __m128 MV_NAME1(__read_1d_arr_ff_unnormalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                          __m128 coord) {
    return MV_NS::read_1d_array_linear_clamp<false>(d, coord);
}
extern "C" __m128 MV_NAME1(__read_1d_arr_ff_normalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                        __m128 coord) {
    return MV_NS::read_1d_array_linear_clamp<true>(d, coord);
}
