// Single-pixel reads of 2D and 1D images at float coordinates. x and y go
// through the rules together as lanes 0 and 1 of one vector; each read is a
// leaf that loads at most four pixels.
#include "pixel/sample.h"

namespace MV_NS {
namespace {

// The entries name their sampler by its decoded parts.
template <int A, bool Normalized, bool Linear>
MV_INLINE __m128 read_2d(const ImageDescriptor* d, __m128 coord) {
    return sample<mode_of(A, Normalized, Linear), kShape2D>(d, coord);
}

template <bool Normalized>
MV_INLINE __m128 read_1d_linear_clamp(const ImageDescriptor* d, __m128 coord) {
    return linear_clamp_1d<mode_of(kClamp, Normalized, true), kShape2D>(d, coord);
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

// Sampler parts encode address mode, normalization and filter in their
// SamplerMode value.
#define MV_READ_2D(part, mode, ...)                                                                               \
    extern "C" __m128 MV_NAME(__read_2d_ff_, part, _transposed_morvel_)(const ImageDescriptor* d, __m128 coord) { \
        return MV_NS::read_2d<MV_SAMPLER_ARGS(mode)>(d, coord);                                                   \
    }
MV_FF_SAMPLERS(MV_READ_2D, )

extern "C" __m128 MV_NAME1(__read_1d_ff_unnormalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                      __m128 coord) {
    return MV_NS::read_1d_linear_clamp<false>(d, coord);
}
extern "C" __m128 MV_NAME1(__read_1d_ff_normalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                    __m128 coord) {
    return MV_NS::read_1d_linear_clamp<true>(d, coord);
}
