// The generic span reads: every group goes to the four-lane 2D read of the
// same sampler, layout and build, called directly (no entry stub), and its
// sixteen floats are stored as they come.
#include "span/span.h"

namespace MV_NS {
namespace {

template <int Mode, bool Transposed, typename Output>
MV_INLINE int32_t read_span_generic(const ImageDescriptor* d, int32_t first, uint64_t count, const Output& out,
                                    __m128 start, __m128 step) {
    uint64_t groups = group_count(count);
    if (groups == 0) return 0;
    four_lane_groups<Mode, Transposed>(d, groups, out, span_line(start, step), first_line_parameters(d, first));
    return 0;
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

// The samplers whose span reads are generic; nearest CLAMP (1, 9) and the
// unnormalized linear CLAMP and CLAMP_TO_EDGE reads (17, 18) have their own.
#define MV_GENERIC_SPAN_SAMPLERS(X, ...)                         \
    X(unnormalized_nearest_clamp_none, 0, __VA_ARGS__)           \
    X(unnormalized_nearest_clamp_edge, 2, __VA_ARGS__)           \
    X(normalized_nearest_clamp_none, 8, __VA_ARGS__)             \
    X(normalized_nearest_clamp_edge, 10, __VA_ARGS__)            \
    X(normalized_nearest_clamp_repeat, 11, __VA_ARGS__)          \
    X(normalized_nearest_clamp_mirrored_repeat, 12, __VA_ARGS__) \
    X(unnormalized_linear_clamp_none, 16, __VA_ARGS__)           \
    X(normalized_linear_clamp_none, 24, __VA_ARGS__)             \
    X(normalized_linear_clamp, 25, __VA_ARGS__)                  \
    X(normalized_linear_clamp_edge, 26, __VA_ARGS__)             \
    X(normalized_linear_clamp_repeat, 27, __VA_ARGS__)           \
    X(normalized_linear_clamp_mirrored_repeat, 28, __VA_ARGS__)

#define MV_SPAN_INTERLEAVED(part, mode, ...)                                                                         \
    extern "C" int32_t MV_NAME(__read_array_2d_ff_, part, _morvel_)(                                                 \
        const ImageDescriptor* d, int32_t first, uint64_t count, Pixel* out, __m128 start, __m128 step) {            \
        return MV_NS::read_span_generic<(mode), false>(d, first, count, reinterpret_cast<float*>(out), start, step); \
    }
#define MV_SPAN_TRANSPOSED(part, mode, ...)                                                                           \
    extern "C" int32_t MV_NAME(__read_array_2d_ff_, part, _transposed_morvel_)(                                       \
        const ImageDescriptor* d, int32_t first, uint64_t count, float* red, float* green, float* blue, float* alpha, \
        __m128 start, __m128 step) {                                                                                  \
        return MV_NS::read_span_generic<(mode), true>(d, first, count, MV_NS::Channels{red, green, blue, alpha},      \
                                                      start, step);                                                   \
    }
MV_GENERIC_SPAN_SAMPLERS(MV_SPAN_INTERLEAVED, )
MV_GENERIC_SPAN_SAMPLERS(MV_SPAN_TRANSPOSED, )
