// Four-lane 2D reads: four samples per call, lane i of x and y being
// sample i. Every lane follows the sampling rules of the single-pixel
// reads; the group shares only the choice of loads (one-row blocks or one
// gather per pixel) and, with linear filtering, whether an axis is blended
// at all: an axis is skipped only when its taps coincide in every lane.
//
// The templates here are the bodies behind the table entries and are meant
// to be instantiated by other wide and span reads of the same build, which
// call them directly (the entry stubs exist only for the host's calling
// convention).
#pragma once

#include <type_traits>

#include "core/rules.h"

namespace MV_NS {
namespace {

// Sixteen floats: four pixels (interleaved) or four channel vectors R, G,
// B, A (transposed), in order. The AVX build holds them as two 256-bit
// halves, floats 0-7 and 8-15.
struct Quad {
#if MV_HAS_AVX
    __m256 v[2];
#else
    __m128 v[4];
#endif
};

// Four 16-byte vectors in order.
MV_INLINE Quad quad_of(__m128 a, __m128 b, __m128 c, __m128 d) {
#if MV_HAS_AVX
    return Quad{
        {_mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1), _mm256_insertf128_ps(_mm256_castps128_ps256(c), d, 1)}};
#else
    return Quad{{a, b, c, d}};
#endif
}

// A gather that feeds the transposed layout places its pixels in "split"
// order: in the AVX build (p0 | p2), (p1 | p3), from which the channels take
// six shuffles (transpose_split) where the pixel order takes eight and two
// blends. The SSE builds hold four registers either way and keep the pixel
// order. Only loads and element-wise operations on operands in the same
// order touch a split quad, so every float is the one of the pixel order.
template <bool Split>
MV_INLINE Quad quad_in(__m128 a, __m128 b, __m128 c, __m128 d) {
#if MV_HAS_AVX
    if constexpr (Split) return quad_of(a, c, b, d);
#endif
    return quad_of(a, b, c, d);
}

// Four consecutive pixels from any 16-byte boundary (the AVX build: two
// 32-byte loads).
MV_INLINE Quad load_block(const char* p) {
    const float* f = reinterpret_cast<const float*>(p);
#if MV_HAS_AVX
    return Quad{{_mm256_loadu_ps(f), _mm256_loadu_ps(f + 8)}};
#else
    return Quad{{_mm_loadu_ps(f), _mm_loadu_ps(f + 4), _mm_loadu_ps(f + 8), _mm_loadu_ps(f + 12)}};
#endif
}

// The transpose of a quad in split order.
MV_INLINE Quad transpose_split(const Quad& q) {
#if MV_HAS_AVX
    // (p0 | p2), (p1 | p3) -> (R | G), (B | A).
    __m256 t = _mm256_shuffle_ps(q.v[0], q.v[1], _MM_SHUFFLE(2, 0, 2, 0));  // r0 b0 r1 b1 | r2 b2 r3 b3
    __m256 u = _mm256_shuffle_ps(q.v[0], q.v[1], _MM_SHUFFLE(3, 1, 3, 1));  // g0 a0 g1 a1 | g2 a2 g3 a3
    __m256 lo = _mm256_permute2f128_ps(t, u, 0x20);                         // r0 b0 r1 b1 | g0 a0 g1 a1
    __m256 hi = _mm256_permute2f128_ps(t, u, 0x31);                         // r2 b2 r3 b3 | g2 a2 g3 a3
    return Quad{
        {_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))}};
#else
    __m128 t0 = _mm_unpacklo_ps(q.v[0], q.v[1]);  // r0 r1 g0 g1
    __m128 t1 = _mm_unpacklo_ps(q.v[2], q.v[3]);  // r2 r3 g2 g3
    __m128 t2 = _mm_unpackhi_ps(q.v[0], q.v[1]);  // b0 b1 a0 a1
    __m128 t3 = _mm_unpackhi_ps(q.v[2], q.v[3]);  // b2 b3 a2 a3
    return Quad{{_mm_movelh_ps(t0, t1), _mm_movehl_ps(t1, t0), _mm_movelh_ps(t2, t3), _mm_movehl_ps(t3, t2)}};
#endif
}

// The 4 x 4 transpose: pixels to channels (and back). Moves values only.
MV_INLINE Quad transpose(const Quad& q) {
#if MV_HAS_AVX
    // (p0 | p1), (p2 | p3) -> (R | G), (B | A): two lane-crossing moves, the
    // rest within lanes.
    __m256 t = _mm256_unpacklo_ps(q.v[0], q.v[1]);  // r0 r2 g0 g2 | r1 r3 g1 g3
    __m256 u = _mm256_unpackhi_ps(q.v[0], q.v[1]);  // b0 b2 a0 a2 | b1 b3 a1 a3
    __m256 ts = _mm256_permute2f128_ps(t, t, 0x01);
    __m256 us = _mm256_permute2f128_ps(u, u, 0x01);
    return Quad{{_mm256_blend_ps(_mm256_unpacklo_ps(t, ts), _mm256_unpackhi_ps(ts, t), 0xF0),
                 _mm256_blend_ps(_mm256_unpacklo_ps(u, us), _mm256_unpackhi_ps(us, u), 0xF0)}};
#else
    return transpose_split(q);
#endif
}

// Per element a + w * (b - a), each operation rounded by itself. (Written
// out: GCC keeps a quad in memory when a loop indexes it.)
#if MV_HAS_AVX
MV_INLINE __m256 lerp(__m256 a, __m256 b, __m256 w) { return _mm256_add_ps(a, _mm256_mul_ps(w, _mm256_sub_ps(b, a))); }
MV_INLINE Quad lerp(const Quad& a, const Quad& b, const Quad& w) {
    return Quad{{lerp(a.v[0], b.v[0], w.v[0]), lerp(a.v[1], b.v[1], w.v[1])}};
}
#else
MV_INLINE Quad lerp(const Quad& a, const Quad& b, const Quad& w) {
    return Quad{{lerp(a.v[0], b.v[0], w.v[0]), lerp(a.v[1], b.v[1], w.v[1]), lerp(a.v[2], b.v[2], w.v[2]),
                 lerp(a.v[3], b.v[3], w.v[3])}};
}
#endif

// Lane i's weight over all of pixel i.
template <int K>
MV_INLINE __m128 splat(__m128 w) {
#if MV_HAS_AVX
    return broadcast<K>(w);
#else
    // pshufd leaves its source alone: no register copy per weight.
    return as_float(_mm_shuffle_epi32(as_int(w), _MM_SHUFFLE(K, K, K, K)));
#endif
}
template <bool Split = false>
MV_INLINE Quad weights(__m128 w) {
#if MV_HAS_AVX
    // (w0 w1 w2 w3 | w1 w1 w3 w3) gives the pixel order's pairs by one
    // in-lane shuffle each, (w0 w1 w2 w3 | w2 w3 w2 w3) the split order's.
    __m128 upper = Split ? _mm_movehl_ps(w, w) : _mm_movehdup_ps(w);
    __m256 both = _mm256_insertf128_ps(_mm256_castps128_ps256(w), upper, 1);
    return Quad{{_mm256_permute_ps(both, 0x00), _mm256_permute_ps(both, Split ? 0x55 : 0xAA)}};
#else
    return quad_in<Split>(splat<0>(w), splat<1>(w), splat<2>(w), splat<3>(w));
#endif
}

MV_INLINE void store_result(float* out, const Quad& q) {
#if MV_HAS_AVX
    _mm256_store_ps(out, q.v[0]);
    _mm256_store_ps(out + 8, q.v[1]);
#else
    _mm_store_ps(out, q.v[0]);
    _mm_store_ps(out + 4, q.v[1]);
    _mm_store_ps(out + 8, q.v[2]);
    _mm_store_ps(out + 12, q.v[3]);
#endif
}

// The four lanes of an index vector as integers. On x86-64 two lanes come
// over per 64-bit move: moves from vector to integer registers are what the
// gathers are short of.
struct Lanes4 {
    int32_t at[4];
};
MV_INLINE Lanes4 lanes4(__m128i v) {
#if defined(__x86_64__)
    uint64_t lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
#if MV_HAS_SSE41
    uint64_t hi = static_cast<uint64_t>(_mm_extract_epi64(v, 1));
#else
    uint64_t hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
#endif
    return Lanes4{{static_cast<int32_t>(lo), static_cast<int32_t>(lo >> 32), static_cast<int32_t>(hi),
                   static_cast<int32_t>(hi >> 32)}};
#else
    return Lanes4{{lane<0>(v), lane<1>(v), lane<2>(v), lane<3>(v)}};
#endif
}

// The gather form of the pixel address, pixels + 16 x + y * pitch, with x
// sign-extended and the row index and the low 32 bits of the pitch taken as
// unsigned 32-bit numbers (equal to pixel_address inside the image for
// pitches below 2^32), kept as its two terms per lane: the column term
// pixels + 16 x and the row term y * pitch, which the loads add.
struct Terms {
    uintptr_t at[4];
};
// (Written out lane by lane: GCC keeps arrays in memory when a loop
// indexes them.)
MV_INLINE Terms column_terms(const ImageDescriptor* d, __m128i x) {
    Lanes4 l = lanes4(x);
    uintptr_t base = reinterpret_cast<uintptr_t>(d->pixels);
    auto term = [base](int32_t v) { return base + static_cast<uintptr_t>(static_cast<intptr_t>(v)) * 16u; };
    return Terms{{term(l.at[0]), term(l.at[1]), term(l.at[2]), term(l.at[3])}};
}
MV_INLINE uintptr_t pitch32(const ImageDescriptor* d) { return static_cast<uint32_t>(d->row_pitch); }
MV_INLINE Terms row_terms(const ImageDescriptor* d, __m128i y) {
    Lanes4 l = lanes4(y);
    uintptr_t pitch = pitch32(d);
    auto term = [pitch](int32_t v) { return static_cast<uintptr_t>(static_cast<uint32_t>(v)) * pitch; };
    return Terms{{term(l.at[0]), term(l.at[1]), term(l.at[2]), term(l.at[3])}};
}
MV_INLINE Terms plus(const Terms& t, uintptr_t k) {
    return Terms{{t.at[0] + k, t.at[1] + k, t.at[2] + k, t.at[3] + k}};
}

// One aligned load per lane at its gather address. With Border, the lanes
// whose bit is set in `border` are the border colour and their memory is
// not touched.
template <bool Border, bool Split = false>
MV_INLINE Quad load_terms(const Terms& cols, const Terms& rows, int border) {
    auto one = [&](int i) {
        if (Border && (border >> i) & 1) return _mm_setzero_ps();
        return load_pixel(reinterpret_cast<const char*>(cols.at[i] + rows.at[i]));
    };
    return quad_in<Split>(one(0), one(1), one(2), one(3));
}
// The lanes with a negative index in x or y.
MV_INLINE int negative_lanes(__m128i x, __m128i y) { return _mm_movemask_ps(as_float(_mm_or_si128(x, y))); }

// The gather addresses of pixels (x, y), one per lane. On x86-64 they are
// formed whole in vectors, two lanes per vector, and moved over one 64-bit
// word each: no address term is shared here, so that takes as many moves as
// the terms and fewer instructions.
struct Addresses {
    const char* at[4];
};
#if defined(__x86_64__)
template <int K>
MV_INLINE const char* address_word(__m128i lo, __m128i hi) {
    __m128i v = K < 2 ? lo : hi;
#if MV_HAS_SSE41
    int64_t w = K % 2 ? _mm_extract_epi64(v, 1) : _mm_cvtsi128_si64(v);
#else
    int64_t w = _mm_cvtsi128_si64(K % 2 ? _mm_unpackhi_epi64(v, v) : v);
#endif
    return reinterpret_cast<const char*>(w);
}
MV_INLINE Addresses gather_addresses(const ImageDescriptor* d, __m128i x, __m128i y) {
#if MV_HAS_SSE41
    __m128i xlo = _mm_cvtepi32_epi64(x), xhi = _mm_cvtepi32_epi64(_mm_unpackhi_epi64(x, x));
#else
    __m128i sign = _mm_srai_epi32(x, 31);
    __m128i xlo = _mm_unpacklo_epi32(x, sign), xhi = _mm_unpackhi_epi32(x, sign);
#endif
    // The multiplication reads the low 32 bits of each 64-bit number: the
    // pitch's low half, and y as an unsigned number.
    __m128i base = _mm_set1_epi64x(reinterpret_cast<intptr_t>(d->pixels));
    __m128i pitch = _mm_set1_epi64x(d->row_pitch);
    auto words = [&](__m128i x_pair, __m128i y_pair) MV_LAMBDA_INLINE {
        return _mm_add_epi64(_mm_add_epi64(_mm_slli_epi64(x_pair, 4), base), _mm_mul_epu32(y_pair, pitch));
    };
    __m128i lo = words(xlo, _mm_unpacklo_epi32(y, y)), hi = words(xhi, _mm_unpackhi_epi32(y, y));
    return Addresses{
        {address_word<0>(lo, hi), address_word<1>(lo, hi), address_word<2>(lo, hi), address_word<3>(lo, hi)}};
}
#else
MV_INLINE Addresses gather_addresses(const ImageDescriptor* d, __m128i x, __m128i y) {
    Terms c = column_terms(d, x), r = row_terms(d, y);
    auto at = [&](int k) { return reinterpret_cast<const char*>(c.at[k] + r.at[k]); };
    return Addresses{{at(0), at(1), at(2), at(3)}};
}
#endif

// One aligned load per lane at its address plus `offset`. With Border, the
// lanes whose bit is set in `border` are the border colour and their memory
// is not touched.
template <bool Border, bool Split = false>
MV_INLINE Quad load_lanes(const Addresses& a, uintptr_t offset, int border = 0) {
    auto one = [&](int i) MV_LAMBDA_INLINE {
        if (Border && (border >> i) & 1) return _mm_setzero_ps();
        return load_pixel(a.at[i] + offset);
    };
    return quad_in<Split>(one(0), one(1), one(2), one(3));
}

// One pixel per lane at (x, y), as the nearest reads gather.
template <bool Border, bool Split = false>
MV_INLINE Quad gather(const ImageDescriptor* d, __m128i x, __m128i y, int border) {
    return load_lanes<Border, Split>(gather_addresses(d, x, y), 0, border);
}

MV_INLINE bool all_lanes(__m128i mask) { return _mm_movemask_ps(as_float(mask)) == 0xF; }
MV_INLINE __m128i lane0_everywhere(__m128i v) { return _mm_shuffle_epi32(v, 0); }

// ---- Nearest ----------------------------------------------------------

// The result in the layout asked for, from pixels.
template <bool Transposed>
MV_INLINE Quad laid_out(const Quad& q) {
    if constexpr (Transposed) return transpose(q);
    return q;
}

template <bool Border, bool Transposed>
MV_INLINE Quad gathered_pixels(const ImageDescriptor* d, __m128i x, __m128i y, int border) {
    if constexpr (Transposed) return transpose_split(gather<Border, true>(d, x, y, border));
    return gather<Border>(d, x, y, border);
}

// Lanes 1-3 each one pixel right of the lane before, all in lane 0's row:
// the same test as x + (0, -1, -2, -3) == x[0], in wrapping arithmetic,
// without a constant.
MV_INLINE bool one_row_run(__m128i x, __m128i y) {
    __m128i same_row = _mm_cmpeq_epi32(y, lane0_everywhere(y));
    __m128i next = _mm_cmpeq_epi32(x, _mm_sub_epi32(_mm_slli_si128(x, 4), all_ones()));
    return (_mm_movemask_ps(as_float(_mm_and_si128(same_row, next))) | 1) == 0xF;
}

// A group's pixel indices.
struct Indices {
    __m128i x, y;
    int border;  // CLAMP: the lanes outside the image
};
template <int A, bool Normalized>
MV_INLINE Indices nearest_indices(const ImageDescriptor* d, __m128 x, __m128 y) {
    __m128 size = load_size(d);
    __m128 W = broadcast<0>(size), H = broadcast<1>(size);
    __m128 cx = scaled_coordinate<A, Normalized>(x, W);
    __m128 cy = scaled_coordinate<A, Normalized>(y, H);
    Indices n{nearest_index<A>(cx, W), nearest_index<A>(cy, H), 0};
    // A lane outside the image in either axis (NaN included) is a border
    // lane: the border colour, not loaded.
    if constexpr (A == kClamp) n.border = _mm_movemask_ps(_mm_or_ps(nearest_outside(cx, W), nearest_outside(cy, H)));
    return n;
}
// The group gathers one pixel per lane, none of them border.
MV_INLINE bool plain_gather(const Indices& n) { return n.border == 0 && !one_row_run(n.x, n.y); }

// The result in the layout asked for: a gather's pixels come in split
// order and take its transpose, the block's come in pixel order (the same
// loads in both layouts).
template <bool Transposed>
MV_INLINE Quad nearest_result(const ImageDescriptor* d, const Indices& n) {
    if (__builtin_expect(n.border != 0, 0)) return gathered_pixels<true, Transposed>(d, n.x, n.y, n.border);
    if (one_row_run(n.x, n.y)) return laid_out<Transposed>(load_block(pixel_address(d, lane<0>(n.x), lane<0>(n.y))));
    return gathered_pixels<false, Transposed>(d, n.x, n.y, 0);
}

template <int A, bool Normalized, bool Transposed>
MV_INLINE Quad read4_2d_nearest(const ImageDescriptor* d, __m128 x, __m128 y) {
    return nearest_result<Transposed>(d, nearest_indices<A, Normalized>(d, x, y));
}

// ---- Linear -----------------------------------------------------------

struct Group {
    Taps x, y;
    bool blend_x, blend_y;  // false when that axis has a single tap in every lane
    bool unit_steps;        // every second tap, where the group blends, one pixel right (one row down)
};

// The group decisions on the taps' steps j1 - j0, both axes in one vector of
// 16-bit steps (saturated, which keeps 0 and 1 apart from every other step):
// an axis blends unless every step is 0, and the unit test asks for steps of
// 1 along each axis that blends.
MV_INLINE void decide_steps(Group& g) {
    __m128i steps = _mm_packs_epi32(_mm_sub_epi32(g.x.j1, g.x.j0), _mm_sub_epi32(g.y.j1, g.y.j0));
    int zero = _mm_movemask_epi8(_mm_cmpeq_epi16(steps, _mm_setzero_si128()));
    int one = _mm_movemask_epi8(_mm_cmpeq_epi16(steps, _mm_srli_epi16(all_ones(), 15)));
    g.blend_x = (zero & 0xFF) != 0xFF;
    g.blend_y = (zero >> 8) != 0xFF;
    g.unit_steps = (!g.blend_x || (one & 0xFF) == 0xFF) && (!g.blend_y || (one >> 8) == 0xFF);
}

// Every tap of every lane from gathers: the first taps of each row,
// blended with the second taps when the group blends x; the second row when
// it blends y.
template <bool Border, bool Split = false>
MV_INLINE Quad gathered(const ImageDescriptor* d, const Group& g) {
    Quad wx = weights<Split>(g.x.w);
    auto taps = [&](__m128i x, __m128i y) MV_LAMBDA_INLINE {
        return load_lanes<Border, Split>(gather_addresses(d, x, y), 0, Border ? negative_lanes(x, y) : 0);
    };
    auto row = [&](__m128i y) MV_LAMBDA_INLINE {
        Quad a = taps(g.x.j0, y);
        if (!g.blend_x) return a;
        return lerp(a, taps(g.x.j1, y), wx);
    };
    Quad q0 = row(g.y.j0);
    if (!g.blend_y) return q0;
    return lerp(q0, row(g.y.j1), weights<Split>(g.y.w));
}

// The gathers of a group whose second taps, where it blends an axis, are
// one pixel right of (one row below) the first in every lane: each lane's
// taps lie at one address plus 16 and the pitch, and only the first taps'
// addresses are formed.
#if !MV_HAS_AVX
// Lane K's sample from its first tap's address: lane by lane, so that the
// weights do not take four registers per axis beside the taps.
template <int K>
MV_INLINE __m128 unit_cell(const char* a, uintptr_t pitch, const Group& g) {
    __m128 wx = splat<K>(g.x.w);
    auto row = [&](uintptr_t offset) MV_LAMBDA_INLINE {
        __m128 p = load_pixel(a + offset);
        if (!g.blend_x) return p;
        return lerp(p, load_pixel(a + offset + 16), wx);
    };
    __m128 r0 = row(0);
    if (!g.blend_y) return r0;
    return lerp(r0, row(pitch), splat<K>(g.y.w));
}
#endif
template <bool Split>
MV_INLINE Quad unit_cells(const ImageDescriptor* d, const Group& g) {
    Addresses a = gather_addresses(d, g.x.j0, g.y.j0);
#if !MV_HAS_AVX
    uintptr_t pitch = pitch32(d);
    return Quad{{unit_cell<0>(a.at[0], pitch, g), unit_cell<1>(a.at[1], pitch, g), unit_cell<2>(a.at[2], pitch, g),
                 unit_cell<3>(a.at[3], pitch, g)}};
#else
    Quad wx = weights<Split>(g.x.w);
    auto row = [&](uintptr_t offset) MV_LAMBDA_INLINE {
        Quad q = load_lanes<false, Split>(a, offset);
        if (!g.blend_x) return q;
        return lerp(q, load_lanes<false, Split>(a, offset + 16), wx);
    };
    Quad q0 = row(0);
    if (!g.blend_y) return q0;
    return lerp(q0, row(pitch32(d)), weights<Split>(g.y.w));
#endif
}

// The gathers of a read: transposed, in split order and transposed from it.
template <bool Border, bool Split>
MV_INLINE Quad gathers(const ImageDescriptor* d, const Group& g) {
    if (!Border && g.unit_steps) return unit_cells<Split>(d, g);
    return gathered<Border, Split>(d, g);
}
template <bool Border, bool Transposed>
MV_INLINE Quad gathered_result(const ImageDescriptor* d, const Group& g) {
    if constexpr (Transposed) return transpose_split(gathers<Border, true>(d, g));
    return gathers<Border, false>(d, g);
}

// Lane i's taps are pixels i and i + 1 of a run starting at the row's
// address; the second taps are one pixel further on.
MV_INLINE Quad consecutive_row(const char* row, const Group& g, const Quad& wx) {
    Quad a = load_block(row);
    if (!g.blend_x) return a;
    return lerp(a, load_block(row + 16), wx);
}

// Lane i blends pixels 2i and 2i + 1 of the row; every load is aligned.
MV_INLINE Quad every_second_row(const char* row, const Quad& wx) {
    auto at = [row](int k) { return load_pixel(row + 16 * k); };
    return lerp(quad_of(at(0), at(2), at(4), at(6)), quad_of(at(1), at(3), at(5), at(7)), wx);
}

// The result in the layout asked for: every path transposes its own (the
// gathers from split order, the one-row runs from pixels).
template <int A, bool Normalized, bool Transposed>
MV_INLINE Quad read4_2d_linear(const ImageDescriptor* d, __m128 x, __m128 y) {
    __m128 cx = x, cy = y;
    if constexpr (Normalized || A == kEdge) {
        __m128 size = load_size(d);
        cx = scaled_coordinate<A, Normalized>(x, broadcast<0>(size));
        cy = scaled_coordinate<A, Normalized>(y, broadcast<1>(size));
    }
    __m128i M = A == kNone ? _mm_setzero_si128() : load_max_index(d);
    Group g;
    g.x = linear_taps<A>(cx, lane0_everywhere(M));
    g.y = linear_taps<A>(cy, _mm_shuffle_epi32(M, 0x55));
    decide_steps(g);

    if constexpr (A == kClamp) {
        // A border tap anywhere: gathers of the taps inside the image only.
        __m128i any = _mm_or_si128(_mm_or_si128(g.x.j0, g.x.j1), _mm_or_si128(g.y.j0, g.y.j1));
        if (__builtin_expect(_mm_movemask_ps(as_float(any)) != 0, 0)) return gathered_result<true, Transposed>(d, g);
    }

    __m128i rows = _mm_and_si128(_mm_cmpeq_epi32(g.y.j0, lane0_everywhere(g.y.j0)),
                                 _mm_cmpeq_epi32(g.y.j1, lane0_everywhere(g.y.j1)));
    if (!all_lanes(rows)) return gathered_result<false, Transposed>(d, g);

    // The rows are shared: try the one-row runs, with the lane offsets the
    // host supplies.
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(d->runtime_constants->lane_index_vector));
    __m128i x0 = lane0_everywhere(g.x.j0), x1 = lane0_everywhere(g.x.j1);
    __m128i a0 = _mm_sub_epi32(g.x.j0, v), a1 = _mm_sub_epi32(g.x.j1, v);
    bool consecutive = all_lanes(_mm_and_si128(_mm_cmpeq_epi32(a0, x0), _mm_cmpeq_epi32(a1, x1)));
    if (!consecutive) {
        // Every second pixel: lane i's first tap 2i right of lane 0's, its
        // second tap next to it.
        __m128i b0 = _mm_sub_epi32(a0, v), b1 = _mm_sub_epi32(a1, v);
        bool every_second = all_lanes(_mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(b0, x0), _mm_cmpeq_epi32(b1, x1)),
                                                    _mm_cmpeq_epi32(_mm_sub_epi32(b1, int_one()), b0)));
        if (!every_second) return gathered_result<false, Transposed>(d, g);
    }

    // Row addresses in the single-pixel form; the second row is one pitch
    // further, or under REPEAT, when it wrapped to row 0, M rows back.
    int32_t y0 = lane<0>(g.y.j0);
    const char* row0 = pixel_address(d, lane<0>(g.x.j0), y0);
    uintptr_t step = static_cast<uintptr_t>(d->row_pitch);
    if constexpr (A == kRepeat) {
        if (y0 > lane<0>(g.y.j1)) {
            int32_t back = static_cast<int32_t>(0u - static_cast<uint32_t>(d->max_index[1]));
            step *= static_cast<uintptr_t>(static_cast<intptr_t>(back));
        }
    }
    const char* row1 = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(row0) + step);

    Quad wx = weights(g.x.w);
    Quad r0 = consecutive ? consecutive_row(row0, g, wx) : every_second_row(row0, wx);
    if (!g.blend_y) return laid_out<Transposed>(r0);
    Quad r1 = consecutive ? consecutive_row(row1, g, wx) : every_second_row(row1, wx);
    return laid_out<Transposed>(lerp(r0, r1, weights(g.y.w)));
}

// The four-lane 2D read of one sampler (SamplerMode) and layout. A
// transposed read makes the same loads and the same blends, element by
// element with the same operands, and rearranges the sixteen results: the
// values are those of blending channel vectors, bit for bit, at the cost of
// one transpose instead of one per block of taps (after a gather, the
// cheaper one of the split order).
template <int Mode, bool Transposed>
MV_INLINE Quad read4_2d(const ImageDescriptor* d, __m128 x, __m128 y) {
    constexpr int A = Mode & 7;
    constexpr bool Normalized = (Mode >> 3) & 1, Linear = (Mode >> 4) & 1;
    Quad q;
    if constexpr (Linear) {
        q = read4_2d_linear<A, Normalized, Transposed>(d, x, y);
    } else {
        q = read4_2d_nearest<A, Normalized, Transposed>(d, x, y);
    }
    return q;
}

}  // namespace
}  // namespace MV_NS
