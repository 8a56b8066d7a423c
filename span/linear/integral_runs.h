// The integral-step runs of the linear span reads: both steps whole pixels,
// so that the tap indices step as integers and one weight per axis serves
// the whole run. A horizontal span is cut in closed form into the groups
// before the row, the run and the groups after it; a sloped span's run lies
// where every group's taps are inside the image. A run is read in two
// passes: the upper row's x blends, then the lower row blended into them.
// The groups where a run meets the image's border go to the four-lane read.
//
// Index arithmetic is done in 64 bits; the dispatcher sends every span whose
// taps leave the int32 range to the per-group path, so no run is ever
// started on a wrapped index.
#pragma once

#include <algorithm>
#include <type_traits>

#include "span/linear/samples.h"

namespace MV_NS {
namespace {

// How lane 3 of a group closing a transposed +-1 run takes its tap beyond
// the row: none, its second tap (step +1) or its first tap (step -1).
enum Outside { kNoOutside, kOutsideSecond, kOutsideFirst };

// The fast runs carry a group as a Quad: in the AVX build two pixels (or two
// channel vectors) per 256-bit register, so one operation blends two.
MV_INLINE Quad splat_quad(__m128 w) { return quad_of(w, w, w, w); }
// u - w * u per element, each operation rounded: the y blend towards a
// border row.
MV_INLINE Quad scale_down(const Quad& u, const Quad& w) {
#if MV_HAS_AVX
    return Quad{
        {_mm256_sub_ps(u.v[0], _mm256_mul_ps(w.v[0], u.v[0])), _mm256_sub_ps(u.v[1], _mm256_mul_ps(w.v[1], u.v[1]))}};
#else
    Quad r;
    for (int k = 0; k < 4; ++k) r.v[k] = _mm_sub_ps(u.v[k], _mm_mul_ps(w.v[k], u.v[k]));
    return r;
#endif
}

// Four pixels at p + k * stride. With Unit (stride 16) the AVX build reads
// them as two unaligned 32-byte blocks.
template <bool Unit>
MV_INLINE Quad lane_pixels(const char* p, intptr_t stride) {
#if MV_HAS_AVX
    if constexpr (Unit) return load_block(p);
#endif
    return quad_of(load_pixel(p), load_pixel(p + stride), load_pixel(p + 2 * stride), load_pixel(p + 3 * stride));
}

// One row's x blends of a group, in pixel order: lane k's first tap at
// p + k * stride, its second 16 bytes on (or the same pixel on a single-tap
// axis).
template <bool Two, bool Unit>
MV_INLINE Quad row_blends(const char* p, intptr_t stride, const Quad& wx) {
    Quad a = lane_pixels<Unit>(p, stride);
    if constexpr (!Two) return a;
    return lerp(a, lane_pixels<Unit>(p + 16, stride), wx);
}

// ---- Steps +1 and -1 with two x taps --------------------------------------
//
// Neighbouring lanes share a tap, so a group needs four pixels of its own
// and one of the next group's. Each pixel is loaded once per pass: the body
// keeps what the next group shares with the current one (the carry), and
// takes groups two at a time. p is the first tap of lane 0 of the current
// group; a group moves p by 64 * Dir bytes.

// Interleaved: the carry is the pixel both groups use, X (step +1) or X + 1
// (step -1); a group loads the other four. The AVX build loads the four as
// two 32-byte pairs and forms the shifted pairs across the 128-bit halves.
template <int Dir>
struct PixelWalk {
#if MV_HAS_AVX
    __m256 carry;  // step +1: pixel X in the upper half; step -1: X + 1 in the lower
    MV_INLINE explicit PixelWalk(const char* p) {
        const float* f = reinterpret_cast<const float*>(p);
        carry = Dir > 0 ? _mm256_broadcast_ps(reinterpret_cast<const __m128*>(f))
                        : _mm256_castps128_ps256(_mm_load_ps(f + 4));
    }
    MV_INLINE Quad group(const char* p, const Quad& wx) {
        const float* f = reinterpret_cast<const float*>(p);
        if constexpr (Dir > 0) {
            __m256 b01 = _mm256_loadu_ps(f + 4), b23 = _mm256_loadu_ps(f + 12);  // X+1 X+2, X+3 X+4
            Quad a{{_mm256_permute2f128_ps(carry, b01, 0x21), _mm256_permute2f128_ps(b01, b23, 0x21)}};
            carry = b23;
            return lerp(a, Quad{{b01, b23}}, wx);
        } else {
            __m256 m0 = _mm256_loadu_ps(f - 4), m1 = _mm256_loadu_ps(f - 12);  // X-1 X, X-3 X-2
            Quad a{{_mm256_permute2f128_ps(m0, m0, 0x01), _mm256_permute2f128_ps(m1, m1, 0x01)}};
            Quad b{{_mm256_blend_ps(m0, carry, 0x0F), _mm256_blend_ps(m1, m0, 0x0F)}};
            carry = m1;
            return lerp(a, b, wx);
        }
    }
#else
    __m128 carry;
    MV_INLINE explicit PixelWalk(const char* p) : carry(load_pixel(Dir > 0 ? p : p + 16)) {}
    MV_INLINE Quad group(const char* p, const Quad& wx) {
        constexpr int s = 16 * Dir;
        __m128 q1 = load_pixel(p + s), q2 = load_pixel(p + 2 * s), q3 = load_pixel(p + 3 * s);
        if constexpr (Dir > 0) {
            __m128 q4 = load_pixel(p + 4 * s);
            Quad r = lerp(quad_of(carry, q1, q2, q3), quad_of(q1, q2, q3, q4), wx);
            carry = q4;
            return r;
        } else {
            __m128 q0 = load_pixel(p);
            Quad r = lerp(quad_of(q0, q1, q2, q3), quad_of(carry, q0, q1, q2), wx);
            carry = q3;
            return r;
        }
    }
#endif
};

// Channel vectors [c1 c2 c3 n0] of each channel: the current four lanes
// moved on by one, the next four's first lane shifted in.
MV_INLINE Quad shift_in(const Quad& c, const Quad& n) {
#if MV_HAS_AVX
    auto one = [](__m256 a, __m256 b) {
        return _mm256_permute_ps(_mm256_blend_ps(a, b, 0x11), _MM_SHUFFLE(0, 3, 2, 1));
    };
    return Quad{{one(c.v[0], n.v[0]), one(c.v[1], n.v[1])}};
#else
    auto one = [](__m128 a, __m128 b) {
#if MV_HAS_SSE41
        return _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(b), _mm_castps_si128(a), 4));
#else
        __m128 t = _mm_move_ss(a, b);
        return _mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 3, 2, 1));
#endif
    };
    return Quad{{one(c.v[0], n.v[0]), one(c.v[1], n.v[1]), one(c.v[2], n.v[2]), one(c.v[3], n.v[3])}};
#endif
}

// A loaded value kept in its register. The transpose uses each load twice,
// and the compiler would otherwise fold the load into both uses, reading
// the same pixels twice per pass.
template <typename V>
MV_INLINE V held(V v) {
    asm("" : "+x"(v));
    return v;
}

// The four pixels at p to p + 48 as channel vectors, lane k holding pixel
// k (Up) or pixel 3 - k.
template <bool Up>
MV_INLINE Quad channels_at(const char* p) {
#if MV_HAS_AVX
    const float* f = reinterpret_cast<const float*>(p);
    __m256 lo = held(_mm256_loadu_ps(f)), hi = held(_mm256_loadu_ps(f + 8));
    if constexpr (Up) return transpose(Quad{{lo, hi}});
    // The transpose with the pixel order reversed: pixels (3 | 2), (1 | 0).
    __m256 t = _mm256_unpacklo_ps(hi, lo);  // r2 r0 g2 g0 | r3 r1 g3 g1
    __m256 u = _mm256_unpackhi_ps(hi, lo);  // b2 b0 a2 a0 | b3 b1 a3 a1
    __m256 ts = _mm256_permute2f128_ps(t, t, 0x01);
    __m256 us = _mm256_permute2f128_ps(u, u, 0x01);
    return Quad{{_mm256_blend_ps(_mm256_unpacklo_ps(ts, t), _mm256_unpackhi_ps(t, ts), 0xF0),
                 _mm256_blend_ps(_mm256_unpacklo_ps(us, u), _mm256_unpackhi_ps(u, us), 0xF0)}};
#else
    __m128 a = held(load_pixel(p)), b = held(load_pixel(p + 16)), c = held(load_pixel(p + 32)),
           d = held(load_pixel(p + 48));
    return Up ? transpose(quad_of(a, b, c, d)) : transpose(quad_of(d, c, b, a));
#endif
}

// Transposed: the carry is the current group's channel vectors of its
// first taps (step +1) or second taps (step -1); a group loads the next
// group's four pixels, whose vectors give the other taps by one shift.
template <int Dir>
struct ChannelWalk {
    Quad carry;
    MV_INLINE explicit ChannelWalk(const char* p) : carry(channels_at<(Dir > 0)>(Dir > 0 ? p : p - 32)) {}
    // The next group's vectors, and this group's x blends from them.
    MV_INLINE Quad group(const char* p, const Quad& wx) {
        return group_with(channels_at<(Dir > 0)>(Dir > 0 ? p + 64 : p - 96), wx);
    }
    MV_INLINE Quad group_with(const Quad& next, const Quad& wx) {
        Quad shifted = shift_in(carry, next);
        Quad r = Dir > 0 ? lerp(carry, shifted, wx) : lerp(shifted, carry, wx);
        carry = next;
        return r;
    }
};

// The taps of the group that closes a transposed run: lane 0 of `next` is
// what lane 3 takes from beyond the group, the pixel at `beyond` when it
// lies in the row, else the outside tap: the edge pixel at `edge`
// (CLAMP_TO_EDGE) or the border colour (CLAMP), which is not read.
template <bool Edge>
MV_INLINE Quad closing_taps(const char* beyond, const char* edge, bool outside) {
    if (!Edge && outside) return splat_quad(_mm_setzero_ps());
    __m128 v = load_pixel(outside ? edge : beyond);
    return transpose(quad_of(v, v, v, v));
}

// A +-1 two-tap pass over the groups [g0, g1) (the run, or the run with its
// added group when `last` says so), p at the first tap of group g0's lane
// 0; sink(g, x blends) takes each group in order, in the layout's order.
template <int Dir, bool T, bool Edge, typename Sink>
MV_INLINE void unit_step_pass(uint64_t g0, uint64_t g1, const char* p, const Quad& wx, Outside last, Sink&& sink) {
    constexpr intptr_t group = 64 * Dir;
    uint64_t g = g0;
    if constexpr (!T) {
        (void)last;
        PixelWalk<Dir> walk(p);
        for (; g + 2 <= g1; g += 2, p += 2 * group) {
            sink(g, walk.group(p, wx));
            sink(g + 1, walk.group(p + group, wx));
        }
        if (g < g1) sink(g, walk.group(p, wx));
    } else {
        // The next group's pixels are read ahead: the pairs run while a
        // group follows them, the closing step takes one or two groups.
        ChannelWalk<Dir> walk(p);
        for (; g + 3 <= g1; g += 2, p += 2 * group) {
            sink(g, walk.group(p, wx));
            sink(g + 1, walk.group(p + group, wx));
        }
        if (g + 2 == g1) {
            sink(g++, walk.group(p, wx));
            p += group;
        }
        // Lane 3's tap beyond the group: pixel X + 4 (step +1) or X - 3.
        const char* beyond = Dir > 0 ? p + 64 : p - 48;
        sink(g, walk.group_with(closing_taps<Edge>(beyond, beyond - 16 * Dir, last != kNoOutside), wx));
    }
}

// A fast run's groups [g0, g1): first taps of group g0's lane 0 at `base`,
// lanes `stride` bytes apart, groups 4 * stride. Pass 1 stores the upper
// row's x blends (or the border colour); pass 2 blends the lower row into
// them by wy (or, over a border row, scales them down).
enum RowKind { kRowPixels, kRowBorder, kRowNone };

// Runs the row's body over [g0, g1) with sink(g, x blends in the layout's
// order).
template <bool Edge, bool T, typename Sink>
MV_INLINE void each_group(uint64_t g0, uint64_t g1, const char* base, intptr_t stride, bool two, __m128 wx,
                          Outside last, Sink&& sink) {
    using Out = OutputOf<T>;
    Quad w = splat_quad(wx);
    if (g0 == g1) return;
    if (two && stride == 16) return unit_step_pass<1, T, Edge>(g0, g1, base, w, last, sink);
    if (two && stride == -16) return unit_step_pass<-1, T, Edge>(g0, g1, base, w, last, sink);
    auto run = [&](auto Two, auto Unit) MV_LAMBDA_INLINE {
        const char* p = base;
        for (uint64_t g = g0; g < g1; ++g, p += 4 * stride)
            sink(g, Out::order(row_blends<decltype(Two)::value, decltype(Unit)::value>(p, stride, w)));
    };
    if (two)
        run(std::true_type{}, std::false_type{});
    else if (stride == 16)
        run(std::false_type{}, std::true_type{});
    else
        run(std::false_type{}, std::false_type{});
}

template <bool Edge, bool T>
MV_INLINE void pass_upper(const OutputOf<T>& out, uint64_t g0, uint64_t g1, const char* base, intptr_t stride,
                          RowKind kind, bool two, __m128 wx, Outside last) {
    if (kind == kRowBorder) {
        out.fill(g0, g1, _mm_setzero_ps());
        return;
    }
    each_group<Edge, T>(g0, g1, base, stride, two, wx, last,
                        [&](uint64_t g, const Quad& u) MV_LAMBDA_INLINE { out.quad(g, u); });
}

template <bool Edge, bool T>
MV_INLINE void pass_lower(const OutputOf<T>& out, uint64_t g0, uint64_t g1, const char* base, intptr_t stride,
                          RowKind kind, bool two, __m128 wx, __m128 wy, Outside last) {
    Quad v = splat_quad(wy);
    if (kind == kRowBorder) {
        for (uint64_t g = g0; g < g1; ++g) out.quad(g, scale_down(out.get(g), v));
        return;
    }
    each_group<Edge, T>(g0, g1, base, stride, two, wx, last,
                        [&](uint64_t g, const Quad& l) MV_LAMBDA_INLINE { out.quad(g, lerp(out.get(g), l, v)); });
}

// Per-axis start values of the integral-step cases.
struct Axis {
    int64_t i0;    // first start tap
    int64_t step;  // integer step
    int64_t e;     // 1 with two taps, 0 on a single-tap axis
    int64_t max;   // largest index
    __m128 w;      // start weight, all lanes
};

// ---- Horizontal integral-step spans ---------------------------------------

// How many j >= 0 have j * step < n (step > 0).
MV_INLINE int64_t count_below(int64_t n, int64_t step) { return n <= 0 ? 0 : (n + step - 1) / step; }

template <int Mode, bool T>
MV_INLINE void horizontal_span(const SpanArgs& s, const OutputOf<T>& out, const Axis& ax, const Axis& ay) {
    constexpr bool Edge = kEdgeSpan<Mode>;
    const ImageDescriptor* d = s.d;
    const uint64_t G = s.groups;
    const int64_t dx = ax.step, e = ax.e, W = ax.max + 1;
    const bool two = e != 0;
    auto X = [&](uint64_t g) { return ax.i0 + dx * (static_cast<int64_t>(s.first) + 4 * static_cast<int64_t>(g)); };
    auto lo = [&](uint64_t g) { return dx > 0 ? X(g) : X(g) + 3 * dx; };
    auto hi = [&](uint64_t g) { return dx > 0 ? X(g) + 3 * dx + e : X(g) + e; };
    auto beyond = [&](uint64_t g) { return dx > 0 ? hi(g) < 0 : lo(g) >= W; };
    auto straddling = [&](uint64_t g) { return dx > 0 ? lo(g) < 0 : hi(g) >= W; };
    auto inside = [&](uint64_t g) { return dx > 0 ? hi(g) < W : lo(g) >= 0; };
    auto reaching = [&](uint64_t g) { return dx > 0 ? lo(g) < W : hi(g) >= 0; };
    // The fill value at lane 0 of group g.
    auto fill_value = [&](uint64_t g) {
        if constexpr (!Edge) {
            (void)g;
            return _mm_setzero_ps();
        } else {
            __m128 t = fresh_parameters(s, g);
            return single_sample<Mode>(d, _mm_move_ss(s.o, _mm_add_ss(_mm_mul_ss(s.step, t), s.o)));
        }
    };

    // The groups from g on that pass a test on X, counted in closed form:
    // X moves by 4 dx per group, so the test holds for the first n of them
    // (at most the groups left).
    auto groups_while = [&](uint64_t g, int64_t n) { return g + std::min<uint64_t>(n, G - g); };
    const int64_t step = 4 * (dx > 0 ? dx : -dx);

    uint64_t g = 0;
    if (G > 0 && beyond(0)) {
        __m128 v = fill_value(0);
        // X + 3 dx + e < 0, resp. X + 3 dx >= W.
        uint64_t g1 = groups_while(0, dx > 0 ? count_below(-hi(0), step) : count_below(lo(0) - W + 1, step));
        out.fill(0, g1, v);
        g = g1;
    }
    if (g < G && straddling(g)) four_lane_group<Mode, T, true>(s, out, g++);

    if (g < G && inside(g)) {
        // The run's groups. The transposed +-1 two-tap bodies may take one
        // group more at the row's end, with lane 3's tap beyond the row
        // replaced.
        uint64_t g0 = g, g1 = g;
        Outside last = kNoOutside;
        if (T && two && (dx == 1 || dx == -1)) {
            // Pairs while a group follows them and its pixels lie in the
            // row: X + 12 <= W (step +1), X >= 10 (step -1).
            uint64_t pairs_g = G >= g0 + 3 ? (G - g0 - 3) / 2 + 1 : 0;
            int64_t room = dx == 1 ? W - 12 - X(g0) : X(g0) - 10;
            uint64_t pairs_x = room >= 0 ? static_cast<uint64_t>(room / 8) + 1 : 0;
            uint64_t k = g0 + 2 * std::min(pairs_g, pairs_x);
            if (dx == 1) {
                if (k + 1 < G && X(k) + 8 <= W) {
                    g1 = k + 2;
                    if (X(k) + 8 == W) last = kOutsideSecond;
                } else {
                    g1 = k + 1;
                    if (X(k) + 4 == W) last = kOutsideSecond;
                }
            } else {
                if (k + 1 < G && X(k) >= 7) {
                    g1 = k + 2;
                } else {
                    g1 = k + 1;
                    if (X(k) < 3) last = kOutsideFirst;
                }
            }
        } else {
            // X + 3 dx + e < W, resp. X + 3 dx >= 0.
            g1 = groups_while(g0, dx > 0 ? count_below(W - hi(g0), step) : count_below(lo(g0) + 1, step));
        }

        // Row pair.
        RowKind upper = kRowPixels, lower = kRowNone;
        int64_t ru = ay.i0;
        if constexpr (Edge) {
            if (ay.i0 < 0) {
                ru = 0;
            } else if (ay.i0 >= ay.max) {
                ru = ay.max;
            } else if (ay.e) {
                lower = kRowPixels;
            }
        } else {
            if (ay.i0 < 0 || ay.i0 > ay.max) upper = kRowBorder;
            if (ay.e) lower = ay.i0 + 1 > ay.max ? kRowBorder : kRowPixels;
        }
        intptr_t stride = static_cast<intptr_t>(16 * dx);
        const char* base = upper == kRowPixels ? tap_address(d, X(g0), ru) : nullptr;
        pass_upper<Edge, T>(out, g0, g1, base, stride, upper, two, ax.w, last);
        g = g1;
        if (lower != kRowNone) {
            uint64_t g2 = g1;
            Outside last2 = last;
            if (lower == kRowBorder && last != kNoOutside) {
                // Scaling stops at the run's own end; the added group goes
                // to the four-lane read below.
                --g2;
                last2 = kNoOutside;
            }
            const char* base2 = lower == kRowPixels ? tap_address(d, X(g0), ru + 1) : nullptr;
            pass_lower<Edge, T>(out, g0, g2, base2, stride, lower, two, ax.w, ay.w, last2);
            g = g2;
        }
    }

    if (g < G && reaching(g)) four_lane_group<Mode, T, true>(s, out, g++);
    if (g < G) out.fill(g, G, fill_value(g));
}

// ---- Sloped integral-step spans -------------------------------------------

template <int Mode, bool T>
MV_INLINE void sloped_span(const SpanArgs& s, const OutputOf<T>& out, const Axis& ax, const Axis& ay) {
    constexpr bool Edge = kEdgeSpan<Mode>;
    const ImageDescriptor* d = s.d;
    const uint64_t G = s.groups;
    const int64_t dx = ax.step, dy = ay.step, bx = ax.e, by = ay.e;
    auto at = [&](const Axis& a, uint64_t g) {
        return a.i0 + a.step * (static_cast<int64_t>(s.first) + 4 * static_cast<int64_t>(g));
    };
    // Start side and far side per axis; a zero x step counts as forward.
    auto head_axis = [&](const Axis& a, int64_t b, uint64_t g) {
        int64_t v = at(a, g);
        return a.step >= 0 ? v < 0 : v + b > a.max;
    };
    auto run_axis = [&](const Axis& a, int64_t b, uint64_t g) {
        int64_t v = at(a, g) + 3 * a.step;
        return a.step >= 0 ? v + b <= a.max : v >= 0;
    };
    auto lead_axis = [&](const Axis& a, int64_t b, uint64_t g) {
        int64_t v = at(a, g) + 3 * a.step;
        return a.step >= 0 ? v + b < 0 : v > a.max;
    };
    auto reads_axis = [&](const Axis& a, int64_t b, uint64_t g) {
        int64_t v = at(a, g);
        return a.step >= 0 ? v <= a.max : v + b >= 0;
    };
    auto head = [&](uint64_t g) { return head_axis(ax, bx, g) || head_axis(ay, by, g); };
    auto run = [&](uint64_t g) { return run_axis(ax, bx, g) && run_axis(ay, by, g); };

    uint64_t g = 0;
    if constexpr (!Edge) {
        uint64_t g1 = g;
        while (g1 < G && lead_axis(ay, by, g1)) ++g1;
        while (g1 < G && lead_axis(ax, bx, g1)) ++g1;
        out.fill(g, g1, _mm_setzero_ps());
        g = g1;
    }
    while (g < G && head(g)) four_lane_group<Mode, T, false>(s, out, g++);
    if (g < G && run(g)) {
        uint64_t g0 = g, g1 = g + 1;
        while (g1 < G && run(g1)) ++g1;
        intptr_t stride = static_cast<intptr_t>(16 * dx + static_cast<int64_t>(d->row_pitch) * dy);
        const char* base = tap_address(d, at(ax, g0), at(ay, g0));
        pass_upper<Edge, T>(out, g0, g1, base, stride, kRowPixels, bx != 0, ax.w, kNoOutside);
        if (by)
            pass_lower<Edge, T>(out, g0, g1, base + d->row_pitch, stride, kRowPixels, bx != 0, ax.w, ay.w, kNoOutside);
        g = g1;
    }
    if constexpr (Edge) {
        while (g < G) four_lane_group<Mode, T, false>(s, out, g++);
    } else {
        auto reads = [&](uint64_t g) { return reads_axis(ax, bx, g) || reads_axis(ay, by, g); };
        if (dx >= 0) {
            while (g < G && reads(g)) four_lane_group<Mode, T, false>(s, out, g++);
        } else if (g < G && reads(g)) {
            four_lane_group<Mode, T, false>(s, out, g++);
        }
        out.fill(g, G, _mm_setzero_ps());
    }
}

}  // namespace
}  // namespace MV_NS
