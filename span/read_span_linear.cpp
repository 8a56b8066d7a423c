// The incremental linear span reads: unnormalized coordinates, linear
// filtering, CLAMP and CLAMP_TO_EDGE, both layouts. Where both steps are
// whole pixels the tap indices are stepped as integers and one weight per
// axis serves the whole run; along a row with a fractional x step each lane
// keeps its own x taps but the row pair is fixed; everything else is sampled
// group by group inline. The four-lane read only serves the groups at the
// image's border.
//
// Index arithmetic of the integral-step runs is done in 64 bits, and a span
// whose taps leave the int32 range goes to the per-group path: no fast run
// is ever started on a wrapped index.
#include <algorithm>
#include <type_traits>

#include "span/span.h"

extern "C" __m128 MV_NAME1(__read_2d_ff_unnormalized_linear_clamp_edge_morvel_)(const ImageDescriptor* d, __m128 coord);
extern "C" __m128 MV_NAME1(__read_2d_ff_unnormalized_linear_clamp_edge_transposed_morvel_)(const ImageDescriptor* d,
                                                                                           __m128 coord);
extern "C" __m128 MV_NAME1(__read_2d_ff_unnormalized_linear_clamp_transposed_morvel_)(const ImageDescriptor* d,
                                                                                      __m128 coord);

namespace MV_NS {
namespace {

// ---- Single-pixel reads ---------------------------------------------------

// Linear CLAMP_TO_EDGE at one coordinate: an axis is blended only when its
// two clamped taps differ.
MV_INLINE __m128 pixel_linear_edge(const ImageDescriptor* d, __m128 coord) {
    __m128 c = scaled_coordinate<kEdge, false>(coord, load_size(d));
    Taps taps = linear_taps<kEdge>(c, load_max_index(d));
    int single = _mm_movemask_ps(as_float(taps.single));
    int x0 = lane<0>(taps.j0), y0 = lane<1>(taps.j0);
    __m128 wx = broadcast<0>(taps.w), wy = broadcast<1>(taps.w);
    const char* a = pixel_address(d, x0, y0);
    auto row = [&](const char* p) {
        __m128 v = load_pixel(p);
        return (single & 1) ? v : lerp(v, load_pixel(p + 16), wx);
    };
    __m128 r0 = row(a);
    if (single & 2) return r0;
    return lerp(r0, row(a + static_cast<uintptr_t>(d->row_pitch)), wy);
}

// Linear CLAMP at one coordinate, taps with a negative (mapped) index being
// the border colour, unread; an axis whose mapped taps coincide is not
// blended.
MV_INLINE __m128 pixel_linear_clamp(const ImageDescriptor* d, __m128 coord) {
    Taps taps = linear_taps<kClamp>(coord, load_max_index(d));
    int single = _mm_movemask_ps(as_float(taps.single));
    int x0 = lane<0>(taps.j0), x1 = lane<0>(taps.j1), y0 = lane<1>(taps.j0), y1 = lane<1>(taps.j1);
    __m128 wx = broadcast<0>(taps.w), wy = broadcast<1>(taps.w);
    auto tap = [&](int x, int y) { return (x | y) < 0 ? _mm_setzero_ps() : load_pixel(pixel_address(d, x, y)); };
    auto row = [&](int y) {
        if (y < 0) return _mm_setzero_ps();
        __m128 a = tap(x0, y);
        return (single & 1) ? a : lerp(a, tap(x1, y), wx);
    };
    __m128 r0 = row(y0);
    if (single & 2) return r0;
    return lerp(r0, row(y1), wy);
}

// -0.5, the pixel-centre offset of a tap coordinate.
MV_INLINE __m128 minus_half() { return _mm_sub_ps(_mm_setzero_ps(), float_half()); }

// ---- Output ---------------------------------------------------------------

// A group's four samples travel as four pixels (Pixels4, or a Quad in the
// fast runs); the transposed output turns them channel-major on the way in
// and back on the way out (pass 2).
struct Pixels4 {
    __m128 p[4];
};

MV_INLINE void transpose4(Pixels4& q) { _MM_TRANSPOSE4_PS(q.p[0], q.p[1], q.p[2], q.p[3]); }

// The four lanes written out: f(lane constant) for lanes 0 to 3. (A loop
// over an indexed Pixels4 would keep it in memory.)
#define MV_LANE __attribute__((always_inline))
template <typename F>
MV_INLINE Pixels4 four_lanes(F&& f) {
    return Pixels4{{f(std::integral_constant<int, 0>{}), f(std::integral_constant<int, 1>{}),
                    f(std::integral_constant<int, 2>{}), f(std::integral_constant<int, 3>{})}};
}

struct InterleavedOut {
    float* out;
    MV_INLINE void put(uint64_t g, const Pixels4& q) const {
        float* p = out + 16 * g;
        _mm_store_ps(p, q.p[0]);
        _mm_store_ps(p + 4, q.p[1]);
        _mm_store_ps(p + 8, q.p[2]);
        _mm_store_ps(p + 12, q.p[3]);
    }
    // A group in the layout's own order (a four-lane read's result, or a
    // fast run's values), and reading it back (pass 2).
    MV_INLINE void quad(uint64_t g, const Quad& q) const { store_group(out, g, q); }
    MV_INLINE Quad get(uint64_t g) const {
        const float* p = out + 16 * g;
#if MV_HAS_AVX
        return Quad{{_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8)}};
#else
        return Quad{{_mm_load_ps(p), _mm_load_ps(p + 4), _mm_load_ps(p + 8), _mm_load_ps(p + 12)}};
#endif
    }
    // Four pixels into the layout's order.
    static MV_INLINE Quad order(const Quad& q) { return q; }
    MV_INLINE void fill(uint64_t g0, uint64_t g1, __m128 v) const {
        for (uint64_t g = g0; g < g1; ++g) put(g, Pixels4{{v, v, v, v}});
    }
};

struct TransposedOut {
    Channels c;
    MV_INLINE void put(uint64_t g, Pixels4 q) const {
        transpose4(q);
        _mm_store_ps(c.r + 4 * g, q.p[0]);
        _mm_store_ps(c.g + 4 * g, q.p[1]);
        _mm_store_ps(c.b + 4 * g, q.p[2]);
        _mm_store_ps(c.a + 4 * g, q.p[3]);
    }
    MV_INLINE void quad(uint64_t g, const Quad& q) const { store_group(c, g, q); }
    MV_INLINE Quad get(uint64_t g) const {
        return quad_of(_mm_load_ps(c.r + 4 * g), _mm_load_ps(c.g + 4 * g), _mm_load_ps(c.b + 4 * g),
                       _mm_load_ps(c.a + 4 * g));
    }
    static MV_INLINE Quad order(const Quad& q) { return transpose(q); }
    MV_INLINE void fill(uint64_t g0, uint64_t g1, __m128 v) const {
        __m128 r = broadcast<0>(v), gr = broadcast<1>(v), b = broadcast<2>(v), a = broadcast<3>(v);
        for (uint64_t g = g0; g < g1; ++g) {
            _mm_store_ps(c.r + 4 * g, r);
            _mm_store_ps(c.g + 4 * g, gr);
            _mm_store_ps(c.b + 4 * g, b);
            _mm_store_ps(c.a + 4 * g, a);
        }
    }
};

template <bool T>
using OutputOf = std::conditional_t<T, TransposedOut, InterleavedOut>;

// ---- Span values ----------------------------------------------------------

constexpr int kEdgeRead = 18, kClampRead = 17;

struct SpanArgs {
    const ImageDescriptor* d;
    int32_t first;
    uint64_t groups;
    __m128 o;  // working start coordinate
    __m128 step;
};

// float32(first + 4g + lane), formed afresh from the 32-bit sum.
MV_INLINE __m128 fresh_parameters(const SpanArgs& s, uint64_t g) {
    __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(s.d->runtime_constants->lane_index_vector));
    uint32_t base = static_cast<uint32_t>(s.first) + static_cast<uint32_t>(g) * 4u;
    return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(base)), lanes));
}

// A group by the four-lane read at its own freshly formed coordinates; a row
// span passes the start y itself. Kept out of line: a horizontal span makes
// at most two, a sloped one only its head and tail, and inlined its body
// crowds the registers of the fast runs' loops.
template <int Mode, bool T, bool Row>
__attribute__((noinline)) void four_lane_group(const SpanArgs& s, const OutputOf<T>& out, uint64_t g) {
    __m128 t = fresh_parameters(s, g);
    __m128 x = _mm_add_ps(_mm_mul_ps(broadcast<0>(s.step), t), broadcast<0>(s.o));
    __m128 y = Row ? broadcast<1>(s.o) : _mm_add_ps(_mm_mul_ps(broadcast<1>(s.step), t), broadcast<1>(s.o));
    out.quad(g, read4_2d<Mode, T>(s.d, x, y));
}

// ---- Per-group path -------------------------------------------------------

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
    auto tap = [&](uintptr_t col, uintptr_t row, int32_t xi, int32_t yi) MV_LANE {
        if (Border && (xi | yi) < 0) return _mm_setzero_ps();
        return load_pixel(reinterpret_cast<const char*>(col + row));
    };
    return four_lanes([&](auto K) MV_LANE {
        constexpr int k = decltype(K)::value;
        return blend_lane(tap(c0.at[k], r0.at[k], x0.at[k], y0.at[k]), tap(c1.at[k], r0.at[k], x1.at[k], y0.at[k]),
                          tap(c0.at[k], r1.at[k], x0.at[k], y1.at[k]), tap(c1.at[k], r1.at[k], x1.at[k], y1.at[k]),
                          broadcast<k>(tx.w), broadcast<k>(ty.w));
    });
}

template <int Mode, bool T, bool Prefetch>
MV_INLINE void per_group_path(const SpanArgs& s, const OutputOf<T>& out) {
    const ImageDescriptor* d = s.d;
    SpanLine line = span_line(s.o, s.step);
    __m128 t = first_line_parameters(d, s.first);
    __m128 advance = group_step(d);
    LinePrefetch ahead(d, line, t, advance, false, true);
    __m128i M = load_max_index(d);
    __m128i mx = _mm_shuffle_epi32(M, 0x00), my = _mm_shuffle_epi32(M, 0x55);
    if constexpr (Mode == kEdgeRead) {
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
        int phase = 1;
        for (uint64_t g = 0; g < s.groups; ++g) {
            if constexpr (Prefetch) ahead.next();
            Taps tx = linear_taps<kClamp>(line_x(line, t), mx);
            Taps ty = linear_taps<kClamp>(line_y(line, t), my);
            t = _mm_add_ps(t, advance);
            __m128i dead = _mm_or_si128(_mm_and_si128(tx.j0, tx.j1), _mm_and_si128(ty.j0, ty.j1));
            __m128i touch = _mm_or_si128(_mm_or_si128(tx.j0, tx.j1), _mm_or_si128(ty.j0, ty.j1));
            bool all_dead = _mm_movemask_ps(as_float(dead)) == 0xF;
            bool any_touch = _mm_movemask_ps(as_float(touch)) != 0;
            if (phase == 1) {
                if (all_dead) {
                    out.fill(g, g + 1, _mm_setzero_ps());
                    continue;
                }
                phase = 2;
            }
            if (phase == 2) {
                if (any_touch) {
                    out.put(g, sample_group<true>(d, tx, ty));
                    continue;
                }
                phase = 3;
            }
            if (phase == 3) {
                if (!any_touch) {
                    out.put(g, sample_group<false>(d, tx, ty));
                    continue;
                }
                phase = 4;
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
    if (outgrows_cache(s.d))
        per_group_path<Mode, T, true>(s, out);
    else
        per_group_path<Mode, T, false>(s, out);
}

// ---- Fractional row -------------------------------------------------------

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
    if constexpr (Mode == kClampRead) {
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
    bool may_skip = Mode == kEdgeRead ? forward : (!T && forward && !single_row);
    const char* upper = reinterpret_cast<const char*>(d->pixels) + static_cast<int64_t>(r0) * d->row_pitch;
    const char* lower = upper + d->row_pitch;
    while (g < s.groups) {
        __m128 u = _mm_add_ps(x, minus_half());
        __m128 f = floor_ps(u);
        __m128i i0 = _mm_cvtps_epi32(f);
        __m128 w = _mm_sub_ps(u, f);
        __m128i integral = as_int(_mm_cmpeq_ps(u, f));
        __m128i i1 = _mm_add_epi32(i0, _mm_andnot_si128(integral, int_one()));
        bool skip = may_skip && all_lanes(integral);
        Lanes4 a = lanes4(i0), b = lanes4(i1);
        out.put(g, four_lanes([&](auto K) MV_LANE {
                    constexpr int k = decltype(K)::value;
                    __m128 wk = broadcast<k>(w);
                    auto row = [&](const char* r) MV_LANE {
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

// ---- Integral-step fast runs ----------------------------------------------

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
    auto run = [&](auto Two, auto Unit) MV_LANE {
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
                        [&](uint64_t g, const Quad& u) MV_LANE { out.quad(g, u); });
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
                        [&](uint64_t g, const Quad& l) MV_LANE { out.quad(g, lerp(out.get(g), l, v)); });
}

MV_INLINE const char* tap_address(const ImageDescriptor* d, int64_t x, int64_t y) {
    return reinterpret_cast<const char*>(d->pixels) + y * static_cast<int64_t>(d->row_pitch) + 16 * x;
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
    constexpr bool Edge = Mode == kEdgeRead;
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
            __m128 c = _mm_move_ss(s.o, _mm_add_ss(_mm_mul_ss(s.step, t), s.o));
            if constexpr (T)
                return MV_NAME1(__read_2d_ff_unnormalized_linear_clamp_edge_transposed_morvel_)(d, c);
            else
                return MV_NAME1(__read_2d_ff_unnormalized_linear_clamp_edge_morvel_)(d, c);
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
    constexpr bool Edge = Mode == kEdgeRead;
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

// ---- Frame ----------------------------------------------------------------

// Whether every tap index of the span's 4G samples along an axis lies in
// the int32 range (the runs' tests then never depend on a wrapped value).
MV_INLINE bool taps_in_range(const Axis& a, int32_t first, uint64_t groups) {
    if (groups >= (uint64_t(1) << 28)) return false;
    int64_t k0 = first, k1 = static_cast<int64_t>(first) + 4 * static_cast<int64_t>(groups) - 1;
    int64_t v0 = a.i0 + a.step * k0, v1 = a.i0 + a.step * k1;
    int64_t lo = v0 < v1 ? v0 : v1, hi = (v0 < v1 ? v1 : v0) + a.e;
    return lo >= INT32_MIN && hi <= INT32_MAX;
}

template <int Mode, bool T>
MV_INLINE int32_t read_span_linear(const ImageDescriptor* d, int32_t first, uint64_t count, const OutputOf<T>& out,
                                   __m128 start, __m128 step) {
    constexpr bool Edge = Mode == kEdgeRead;
    uint64_t groups = group_count(count);
    if (groups == 0) return 0;
    const RuntimeConstants* rc = d->runtime_constants;
    __m128 half = _mm_load_ps(rc->half_constant);
    int32_t last = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(count) - 1u);
    __m128 n = _mm_cvtepi32_ps(_mm_set1_epi32(last));

    if constexpr (!Edge) {
        // Whole span outside: judged from the first and last samples.
        __m128 p_first = _mm_add_ps(start, _mm_mul_ps(step, _mm_cvtepi32_ps(_mm_set1_epi32(first))));
        __m128 p_last = _mm_add_ps(start, _mm_mul_ps(step, n));
        __m128 hi = _mm_max_ps(p_first, p_last), lo = _mm_min_ps(p_first, p_last);
        __m128 out_lo = _mm_cmple_ps(hi, _mm_sub_ps(_mm_setzero_ps(), half));
        __m128 out_hi = _mm_cmple_ps(load_size(d), _mm_sub_ps(lo, half));
        if (_mm_movemask_ps(_mm_or_ps(out_lo, out_hi))) {
            out.fill(0, groups, _mm_setzero_ps());
            return 0;
        }
    }

    // 2^30 limits the CLAMP_TO_EDGE start; a NaN lane becomes the limit.
    __m128 o = start;
    if constexpr (Edge) o = _mm_min_ps(start, _mm_castsi128_ps(_mm_set1_epi32(0x4E800000)));
    SpanArgs s{d, first, groups, o, step};

    __m128i istep = _mm_cvtps_epi32(step);
    __m128 integral = _mm_cmpeq_ps(_mm_cvtepi32_ps(istep), step);
    int qualifies = 0;
    if (_mm_movemask_ps(integral) & 3) {
        __m128 margin =
            _mm_and_ps(_mm_mul_ps(n, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(0xB4000000u)))),
                       _mm_load_ps(reinterpret_cast<const float*>(d->runtime_constants_2->absolute_value_mask)));
        __m128 limit = _mm_sub_ps(_mm_load_ps(rc->unit_constant), margin);
        __m128 oh = _mm_sub_ps(o, half);
        __m128 fraction = _mm_sub_ps(oh, floor_ps(oh));
        // Start taps beyond the int32 range (and infinite starts) are
        // left to the per-sample paths in every build.
        __m128 tap_range =
            _mm_and_ps(_mm_cmpge_ps(oh, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(0xCF000000u)))),
                       _mm_cmplt_ps(oh, _mm_castsi128_ps(_mm_set1_epi32(0x4F000000))));
        qualifies = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(integral, _mm_cmplt_ps(fraction, limit)), tap_range));
    }
    const bool qx = qualifies & 1, qy = qualifies & 2;
    if (!qy) {
        per_group_path<Mode, T>(s, out);
        return 0;
    }
    // Start taps and weights (y always qualifies from here on).
    __m128 t0 = _mm_add_ps(o, minus_half());
    __m128 fl = floor_ps(t0);
    __m128i i0 = _mm_cvtps_epi32(fl);
    __m128 w = _mm_sub_ps(t0, fl);
    int single = _mm_movemask_ps(_mm_cmpeq_ps(fl, t0));
    int zero = _mm_movemask_ps(_mm_cmpeq_ps(step, _mm_setzero_ps()));
    const bool y_zero = zero & 2;
    __m128i M = load_max_index(d);
    Axis ay{lane<1>(i0), lane<1>(istep), (single & 2) ? 0 : 1, lane<1>(M), broadcast<1>(w)};

    if (!qx) {
        if (y_zero && ay.i0 >= 0 && ay.i0 + ay.e <= ay.max) {
            fractional_row<Mode, T>(s, out, static_cast<int32_t>(ay.i0), ay.e == 0, ay.w);
        } else {
            per_group_path<Mode, T>(s, out);
        }
        return 0;
    }
    Axis ax{lane<0>(i0), lane<0>(istep), (single & 1) ? 0 : 1, lane<0>(M), broadcast<0>(w)};

    if (ax.step == 0 && y_zero) {
        __m128 v;
        if constexpr (Edge) {
            if constexpr (T)
                v = MV_NAME1(__read_2d_ff_unnormalized_linear_clamp_edge_transposed_morvel_)(d, o);
            else
                v = MV_NAME1(__read_2d_ff_unnormalized_linear_clamp_edge_morvel_)(d, o);
        } else {
            if constexpr (T)
                v = MV_NAME1(__read_2d_ff_unnormalized_linear_clamp_transposed_morvel_)(d, start);
            else
                v = pixel_linear_clamp(d, start);
        }
        out.fill(0, groups, v);
        return 0;
    }
    // Runs address columns in 32-bit byte offsets and 32-bit tap indices
    // elsewhere: wider images and far-reaching spans go per group.
    if (ax.max >= (int64_t(1) << 27) || !taps_in_range(ax, first, groups) || !taps_in_range(ay, first, groups)) {
        per_group_path<Mode, T>(s, out);
        return 0;
    }
    if (!y_zero)
        sloped_span<Mode, T>(s, out, ax, ay);
    else
        horizontal_span<Mode, T>(s, out, ax, ay);
    return 0;
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

// Interleaved CLAMP_TO_EDGE span reads' own single-pixel read: the same
// steps as the transposed table's read of this sampler.
extern "C" __m128 MV_NAME1(__read_2d_ff_unnormalized_linear_clamp_edge_morvel_)(const ImageDescriptor* d,
                                                                                __m128 coord) {
    return MV_NS::pixel_linear_edge(d, coord);
}

#define MV_LINEAR_SPAN(part, mode)                                                                                    \
    extern "C" int32_t MV_NAME(__read_array_2d_ff_, part, _morvel_)(                                                  \
        const ImageDescriptor* d, int32_t first, uint64_t count, Pixel* out, __m128 start, __m128 step) {             \
        return MV_NS::read_span_linear<(mode), false>(                                                                \
            d, first, count, MV_NS::InterleavedOut{reinterpret_cast<float*>(out)}, start, step);                      \
    }                                                                                                                 \
    extern "C" int32_t MV_NAME(__read_array_2d_ff_, part, _transposed_morvel_)(                                       \
        const ImageDescriptor* d, int32_t first, uint64_t count, float* red, float* green, float* blue, float* alpha, \
        __m128 start, __m128 step) {                                                                                  \
        return MV_NS::read_span_linear<(mode), true>(                                                                 \
            d, first, count, MV_NS::TransposedOut{MV_NS::Channels{red, green, blue, alpha}}, start, step);            \
    }
MV_LINEAR_SPAN(unnormalized_linear_clamp, 17)
MV_LINEAR_SPAN(unnormalized_linear_clamp_edge, 18)
