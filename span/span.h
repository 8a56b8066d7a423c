// The frame every span read shares: group count, line parameters, sample
// coordinates, and the stores of a group in either layout. A span samples
// the line (x0 + dx t, y0 + dy t) at t = first index + k, four samples (a
// group) at a time.
#pragma once

#include <stdint.h>

#include "../frame/rules.h"
#include "../wide/read4_2d.h"

namespace MV_NS {
namespace {

// (count + 3) / 4 in unsigned 64-bit arithmetic.
MV_INLINE uint64_t group_count(uint64_t count) { return (count + 3) / 4; }

struct SpanLine {
    __m128 x0, y0, dx, dy;
};
MV_INLINE SpanLine span_line(__m128 start, __m128 step) {
    return SpanLine{broadcast<0>(start), broadcast<1>(start), broadcast<0>(step), broadcast<1>(step)};
}

// float32(first index + lane), the sum wrapping in 32 bits.
MV_INLINE __m128 first_line_parameters(const ImageDescriptor* d, int32_t first) {
    __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(d->runtime_constants->lane_index_vector));
    return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(first), lanes));
}
MV_INLINE __m128 group_step(const ImageDescriptor* d) { return _mm_load_ps(d->runtime_constants->group_step_vector); }

// Product and sum each rounded by itself.
MV_INLINE __m128 line_x(const SpanLine& l, __m128 t) { return _mm_add_ps(l.x0, _mm_mul_ps(l.dx, t)); }
MV_INLINE __m128 line_y(const SpanLine& l, __m128 t) { return _mm_add_ps(l.y0, _mm_mul_ps(l.dy, t)); }

// The four 16-byte parts of a four-lane result, in order.
template <int K>
MV_INLINE __m128 quad_part(const Quad& q) {
#if MV_HAS_AVX
    return K % 2 ? _mm256_extractf128_ps(q.v[K / 2], 1) : _mm256_castps256_ps128(q.v[K / 2]);
#else
    return q.v[K];
#endif
}

// Group g of an interleaved span: four pixels, 64 bytes at out + 64 g,
// with 16-byte stores.
MV_INLINE void store_group(float* out, uint64_t g, const Quad& q) {
    float* p = out + 16 * g;
    _mm_store_ps(p, quad_part<0>(q));
    _mm_store_ps(p + 4, quad_part<1>(q));
    _mm_store_ps(p + 8, quad_part<2>(q));
    _mm_store_ps(p + 12, quad_part<3>(q));
}

// The channel arrays of a transposed span.
struct Channels {
    float *r, *g, *b, *a;
};
// Group g of a transposed span: four floats of each channel at entry 4 g.
MV_INLINE void store_group(const Channels& c, uint64_t g, const Quad& q) {
    _mm_store_ps(c.r + 4 * g, quad_part<0>(q));
    _mm_store_ps(c.g + 4 * g, quad_part<1>(q));
    _mm_store_ps(c.b + 4 * g, quad_part<2>(q));
    _mm_store_ps(c.a + 4 * g, quad_part<3>(q));
}

// Groups 0 to groups - 1, each from the four-lane read of the same sampler
// and layout at its own coordinates; t holds group 0's line parameters.
template <int Mode, bool Transposed, typename Output>
MV_INLINE void four_lane_groups(const ImageDescriptor* d, uint64_t groups, const Output& out, const SpanLine& line,
                                __m128 t) {
    const __m128 advance = group_step(d);
    for (uint64_t g = 0; g < groups; ++g) {
        store_group(out, g, read4_2d<Mode, Transposed>(d, line_x(line, t), line_y(line, t)));
        t = _mm_add_ps(t, advance);
    }
}

}  // namespace
}  // namespace MV_NS
