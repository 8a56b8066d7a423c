// The per-group path of the linear span reads: every group sampled lane by
// lane from its own taps. It serves the spans that no faster path takes
// (steps that are not whole pixels on both axes, starts or taps beyond the
// runs' index range, very wide images).
#pragma once

#include "span/linear/samples.h"

namespace MV_NS {
namespace {

// One lane's sample from its four taps, both axes always blended.
MV_INLINE __m128 blend_lane(__m128 t00, __m128 t10, __m128 t01, __m128 t11, __m128 wx, __m128 wy) {
    return lerp(lerp(t00, t10, wx), lerp(t01, t11, wx), wy);
}

// Samples a group lane by lane. With Border, a tap with a negative index in
// either axis is the border colour and is not read.
template <bool Border>
MV_INLINE Pixels4 sample_group(const ImageDescriptor* d, const Taps& tx, const Taps& ty) {
    Terms c0 = column_terms(d, tx.j0), c1 = column_terms(d, tx.j1);
    Terms r0 = row_terms(d, ty.j0), r1 = row_terms(d, ty.j1);
    Lanes4 x0 = lanes4(tx.j0), x1 = lanes4(tx.j1), y0 = lanes4(ty.j0), y1 = lanes4(ty.j1);
    auto tap = [&](uintptr_t col, uintptr_t row, int32_t xi, int32_t yi) MV_LAMBDA_INLINE {
        if (Border && (xi | yi) < 0) return _mm_setzero_ps();
        return load_pixel(reinterpret_cast<const char*>(col + row));
    };
    return four_lanes([&](auto K) MV_LAMBDA_INLINE {
        constexpr int k = decltype(K)::value;
        return blend_lane(tap(c0.at[k], r0.at[k], x0.at[k], y0.at[k]), tap(c1.at[k], r0.at[k], x1.at[k], y0.at[k]),
                          tap(c0.at[k], r1.at[k], x0.at[k], y1.at[k]), tap(c1.at[k], r1.at[k], x1.at[k], y1.at[k]),
                          broadcast<k>(tx.w), broadcast<k>(ty.w));
    });
}

// A CLAMP span's line crosses the image at most once, so its groups come in
// phases: before the image (every tap a border tap), entering it (some
// border taps), inside (none), leaving it (some again); once every tap is a
// border tap again the line is past the image for good.
enum class Phase { kBefore, kEntering, kInside, kLeaving };

template <int Mode, bool T, bool Prefetch>
MV_INLINE void per_group_path(const SpanArgs& s, const OutputOf<T>& out) {
    const ImageDescriptor* d = s.d;
    SpanLine line = span_line(s.o, s.step);
    __m128 t = first_line_parameters(d, s.first);
    __m128 advance = group_step(d);
    LinePrefetch<Extents::MaxIndex> ahead(d, line, t, advance, false);
    __m128i M = load_max_index(d);
    __m128i mx = _mm_shuffle_epi32(M, 0x00), my = _mm_shuffle_epi32(M, 0x55);
    if constexpr (kEdgeSpan<Mode>) {
        __m128 size = load_size(d);
        __m128 W = broadcast<0>(size), H = broadcast<1>(size);
        for (uint64_t g = 0; g < s.groups; ++g) {
            if constexpr (Prefetch) ahead.next();
            Taps tx = linear_taps<kEdge>(scaled_coordinate<kEdge, false>(line_x(line, t), W), mx);
            Taps ty = linear_taps<kEdge>(scaled_coordinate<kEdge, false>(line_y(line, t), H), my);
            // Keeps the first tap inside also where single precision rounds
            // a coordinate at the far edge of a huge image up to the width.
            tx.j0 = min_epi32(tx.j0, mx);
            ty.j0 = min_epi32(ty.j0, my);
            out.put(g, sample_group<false>(d, tx, ty));
            t = _mm_add_ps(t, advance);
        }
    } else {
        Phase phase = Phase::kBefore;
        for (uint64_t g = 0; g < s.groups; ++g) {
            if constexpr (Prefetch) ahead.next();
            Taps tx = linear_taps<kClamp>(line_x(line, t), mx);
            Taps ty = linear_taps<kClamp>(line_y(line, t), my);
            t = _mm_add_ps(t, advance);
            __m128i dead = _mm_or_si128(_mm_and_si128(tx.j0, tx.j1), _mm_and_si128(ty.j0, ty.j1));
            __m128i touch = _mm_or_si128(_mm_or_si128(tx.j0, tx.j1), _mm_or_si128(ty.j0, ty.j1));
            bool all_dead = _mm_movemask_ps(as_float(dead)) == 0xF;
            bool any_touch = _mm_movemask_ps(as_float(touch)) != 0;
            if (phase == Phase::kBefore) {
                if (all_dead) {
                    out.fill(g, g + 1, _mm_setzero_ps());
                    continue;
                }
                phase = Phase::kEntering;
            }
            if (phase == Phase::kEntering) {
                if (any_touch) {
                    out.put(g, sample_group<true>(d, tx, ty));
                    continue;
                }
                phase = Phase::kInside;
            }
            if (phase == Phase::kInside) {
                if (!any_touch) {
                    out.put(g, sample_group<false>(d, tx, ty));
                    continue;
                }
                phase = Phase::kLeaving;
            }
            if (!all_dead) {
                out.put(g, sample_group<true>(d, tx, ty));
                continue;
            }
            // Past the image for good: the rest is border colour.
            out.fill(g, s.groups, _mm_setzero_ps());
            return;
        }
    }
}

// The per-group path, with the line's prefetch on a large image.
template <int Mode, bool T>
MV_INLINE void per_group_path(const SpanArgs& s, const OutputOf<T>& out) {
    if (outgrows_cache<Extents::MaxIndex>(s.d))
        per_group_path<Mode, T, true>(s, out);
    else
        per_group_path<Mode, T, false>(s, out);
}

}  // namespace
}  // namespace MV_NS
