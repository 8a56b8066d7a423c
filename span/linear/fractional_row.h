// The fractional-row path of the linear span reads: a horizontal span whose
// x step is not a whole pixel over one row pair inside the image. Each lane
// keeps its own x taps; the rows and their weight are fixed for the span.
// The groups before the row (CLAMP) are the border colour, those whose taps
// leave the row go to the four-lane read.
#pragma once

#include "span/linear/samples.h"

namespace MV_NS {
namespace {

template <int Mode, bool T>
MV_INLINE void fractional_row(const SpanArgs& s, const OutputOf<T>& out, int32_t r0, bool single_row, __m128 wy) {
    const ImageDescriptor* d = s.d;
    const RuntimeConstants* rc = d->runtime_constants;
    __m128 half = _mm_load_ps(rc->half_constant);
    __m128 x0 = broadcast<0>(s.o), y0 = broadcast<1>(s.o), dx = broadcast<0>(s.step);
    __m128 t = first_line_parameters(d, s.first);
    __m128 advance = group_step(d);
    __m128 bound = _mm_cvtepi32_ps(_mm_set1_epi32(d->max_index[0]));
    float dxs = _mm_cvtss_f32(s.step);
    bool forward = dxs >= 0.0f;  // NaN goes backward
    uint64_t g = 0;
    __m128 x = _mm_add_ps(x0, _mm_mul_ps(dx, t));
    auto next = [&]() {
        ++g;
        t = _mm_add_ps(t, advance);
        x = _mm_add_ps(x0, _mm_mul_ps(dx, t));
    };
    if constexpr (!kEdgeSpan<Mode>) {
        __m128 neg_half = _mm_sub_ps(_mm_setzero_ps(), half);
        __m128 W = broadcast<0>(load_size(d));
        auto before = [&]() {
            __m128 m = forward ? _mm_cmple_ps(x, neg_half) : _mm_cmple_ps(W, _mm_sub_ps(x, half));
            return _mm_movemask_ps(m) == 0xF;
        };
        while (g < s.groups && before()) {
            out.fill(g, g + 1, _mm_setzero_ps());
            next();
        }
    }
    // A lane is inside when both its taps lie in the row; NaN lanes count
    // as outside, so the four-lane read samples them.
    auto near_ok = [&]() { return _mm_cmpge_ps(x, half); };
    auto far_ok = [&]() { return _mm_cmple_ps(_mm_sub_ps(x, half), bound); };
    while (g < s.groups && _mm_movemask_ps(_mm_and_ps(near_ok(), far_ok())) != 0xF) {
        out.quad(g, read4_2d<Mode, T>(d, x, y0));
        next();
    }
    bool may_skip = kEdgeSpan<Mode> ? forward : (!T && forward && !single_row);
    const char* upper = tap_address(d, 0, r0);
    const char* lower = upper + d->row_pitch;
    while (g < s.groups) {
        // Both taps of every lane lie in the row: no address mode applies.
        Taps taps = linear_taps<kNone>(x, _mm_setzero_si128());
        bool skip = may_skip && all_lanes(taps.single);
        Lanes4 a = lanes4(taps.j0), b = lanes4(taps.j1);
        out.put(g, four_lanes([&](auto K) MV_LAMBDA_INLINE {
                    constexpr int k = decltype(K)::value;
                    __m128 wk = broadcast<k>(taps.w);
                    auto row = [&](const char* r) MV_LAMBDA_INLINE {
                        __m128 p = load_pixel(r + 16 * static_cast<intptr_t>(a.at[k]));
                        return skip ? p : lerp(p, load_pixel(r + 16 * static_cast<intptr_t>(b.at[k])), wk);
                    };
                    __m128 top = row(upper);
                    return single_row ? top : lerp(top, row(lower), wy);
                }));
        next();
        if (g < s.groups) {
            __m128 ok = forward ? far_ok() : near_ok();
            if (_mm_movemask_ps(ok) != 0xF) break;
        }
    }
    for (; g < s.groups; next()) out.quad(g, read4_2d<Mode, T>(d, x, y0));
}

}  // namespace
}  // namespace MV_NS
