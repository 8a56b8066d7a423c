// The frame every span read shares: group count, line parameters, sample
// coordinates, and the stores of a group in either layout. A span samples
// the line (x0 + dx t, y0 + dy t) at t = first index + k, four samples (a
// group) at a time.
#pragma once

#include <stdint.h>

#include <bit>

#include "core/rules.h"
#include "wide/read4_2d.h"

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

// Group g of an interleaved span: four pixels, 64 bytes at out + 64 g,
// with 16-byte stores.
MV_INLINE void store_group(float* out, uint64_t g, const Quad& q) {
    float* p = out + 16 * g;
    _mm_store_ps(p, quad_part<0>(q));
    _mm_store_ps(p + 4, quad_part<1>(q));
    _mm_store_ps(p + 8, quad_part<2>(q));
    _mm_store_ps(p + 12, quad_part<3>(q));
}

// Group g of a transposed span: four floats of each channel at entry 4 g.
MV_INLINE void store_group(const Channels& c, uint64_t g, const Quad& q) {
    _mm_store_ps(c.r + 4 * g, quad_part<0>(q));
    _mm_store_ps(c.g + 4 * g, quad_part<1>(q));
    _mm_store_ps(c.b + 4 * g, quad_part<2>(q));
    _mm_store_ps(c.a + 4 * g, quad_part<3>(q));
}

// On a large image the groups of a linear span walk across rows that the
// processor's prefetcher does not follow (a group's taps come from several
// load instructions). The span knows its line, so it prefetches the pixels
// of the group kAhead groups on: each lane's first tap and the one on the
// row below. The points move on by one group step per group and are
// clamped into the image, whose largest indices come from the extents E
// the span's reads take: no address outside it is touched. An image that
// stays in the cache goes without, and so does a span that takes no extent.
constexpr int kAhead = 24;

template <Extents E>
struct LinePrefetch {
    __m128 x, y, dx, dy;  // the group ahead, in pixels, and its step per group
    __m128i mx, my;       // the largest x and y index
    struct {
        const void* pixels;
        uintptr_t row_pitch;
    } frame;  // the descriptor's, in registers

    // From the line parameters t of the current group and their advance.
    MV_INLINE LinePrefetch(const ImageDescriptor* d, const SpanLine& l, __m128 t, __m128 advance, bool normalized)
        : frame{d->pixels, static_cast<uintptr_t>(d->row_pitch)} {
        __m128 ahead = _mm_add_ps(t, _mm_mul_ps(advance, float_constant(std::bit_cast<uint32_t>(float(kAhead)))));
        __m128 sx = float_one(), sy = float_one();
        if (normalized) {
            __m128 size = load_size(d);
            sx = broadcast<0>(size), sy = broadcast<1>(size);
        }
        __m128 offset = float_half();
        x = _mm_sub_ps(_mm_mul_ps(line_x(l, ahead), sx), offset);
        y = _mm_sub_ps(_mm_mul_ps(line_y(l, ahead), sy), offset);
        dx = _mm_mul_ps(_mm_mul_ps(l.dx, advance), sx);
        dy = _mm_mul_ps(_mm_mul_ps(l.dy, advance), sy);
        __m128i m = largest_indices<E>(d);
        mx = broadcast<0>(m);
        my = broadcast<1>(m);
    }
    MV_INLINE void next() {
        __m128i zero = _mm_setzero_si128();
        __m128i xi = min_epi32(max_epi32(_mm_cvttps_epi32(x), zero), mx);
        __m128i yi = min_epi32(max_epi32(_mm_cvttps_epi32(y), zero), my);
        // The row below where there is one.
        __m128i down = _mm_cmplt_epi32(yi, my);
        x = _mm_add_ps(x, dx);
        y = _mm_add_ps(y, dy);
        auto fetch = [&](int32_t xk, int32_t yk, int32_t downk) MV_LAMBDA_INLINE {
            const char* p = address_sum(&frame, xk, yk);
            _mm_prefetch(p, _MM_HINT_T0);
            _mm_prefetch(p + (frame.row_pitch & widened(downk)), _MM_HINT_T0);
        };
        fetch(lane<0>(xi), lane<0>(yi), lane<0>(down));
        fetch(lane<1>(xi), lane<1>(yi), lane<1>(down));
        fetch(lane<2>(xi), lane<2>(yi), lane<2>(down));
        fetch(lane<3>(xi), lane<3>(yi), lane<3>(down));
    }
};

// Runs body(g, t) for the groups [0, groups), t the line parameters of
// group g, advancing by `advance`; with the prefetch above on a large image
// for a linear line (the image's size from the extents E).
template <Extents E, typename Body>
MV_INLINE void walk_groups(const ImageDescriptor* d, uint64_t groups, const SpanLine& line, __m128 t, __m128 advance,
                           bool normalized, bool linear, Body&& body) {
    if constexpr (E != Extents::None) {
        if (linear && outgrows_cache<E>(d)) {
            LinePrefetch<E> ahead(d, line, t, advance, normalized);
            for (uint64_t g = 0; g < groups; ++g, t = _mm_add_ps(t, advance)) {
                ahead.next();
                body(g, t);
            }
            return;
        }
    }
    for (uint64_t g = 0; g < groups; ++g, t = _mm_add_ps(t, advance)) body(g, t);
}

// Groups 0 to groups - 1, each from the four-lane read of the same sampler
// and layout at its own coordinates; t holds group 0's line parameters. On
// a large image the reads walk their lanes (see wide/read4_2d.h), which
// keeps up with a nearest line without the prefetch: with it, 14-25 %
// slower. A linear line keeps the prefetch, which measured the same.
template <int Mode, bool Transposed, typename Output>
MV_INLINE void four_lane_groups(const ImageDescriptor* d, uint64_t groups, const Output& out, const SpanLine& line,
                                __m128 t) {
    using S = Sampler<Mode>;
    walk_groups<extents_of<S::address, S::normalized, S::linear>()>(
        d, groups, line, t, group_step(d), S::normalized, S::linear, [&](uint64_t g, __m128 tg) MV_LAMBDA_INLINE {
            store_group(out, g, read4_2d<Mode, Transposed, true>(d, line_x(line, tg), line_y(line, tg)));
        });
}

}  // namespace
}  // namespace MV_NS
