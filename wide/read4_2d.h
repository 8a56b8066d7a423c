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

#include "../frame/rules.h"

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
    return Quad{{_mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1),
                 _mm256_insertf128_ps(_mm256_castps128_ps256(c), d, 1)}};
#else
    return Quad{{a, b, c, d}};
#endif
}

// Four consecutive pixels from any 16-byte boundary.
MV_INLINE Quad load_block(const char* p) {
    const float* f = reinterpret_cast<const float*>(p);
#if MV_HAS_AVX
    return Quad{{_mm256_loadu_ps(f), _mm256_loadu_ps(f + 8)}};
#else
    return Quad{{_mm_loadu_ps(f), _mm_loadu_ps(f + 4), _mm_loadu_ps(f + 8), _mm_loadu_ps(f + 12)}};
#endif
}

// The 4 x 4 transpose: pixels to channels (and back). Moves values only.
MV_INLINE Quad transpose(const Quad& q) {
#if MV_HAS_AVX
    // (p0 | p1), (p2 | p3) -> (R | G), (B | A).
    __m256 t = _mm256_unpacklo_ps(q.v[0], q.v[1]);  // r0 r2 g0 g2 | r1 r3 g1 g3
    __m256 u = _mm256_unpackhi_ps(q.v[0], q.v[1]);  // b0 b2 a0 a2 | b1 b3 a1 a3
    __m256 ts = _mm256_permute2f128_ps(t, t, 0x01);
    __m256 us = _mm256_permute2f128_ps(u, u, 0x01);
    return Quad{{_mm256_blend_ps(_mm256_unpacklo_ps(t, ts), _mm256_unpackhi_ps(ts, t), 0xF0),
                 _mm256_blend_ps(_mm256_unpacklo_ps(u, us), _mm256_unpackhi_ps(us, u), 0xF0)}};
#else
    __m128 t0 = _mm_unpacklo_ps(q.v[0], q.v[1]);  // r0 r1 g0 g1
    __m128 t1 = _mm_unpacklo_ps(q.v[2], q.v[3]);  // r2 r3 g2 g3
    __m128 t2 = _mm_unpackhi_ps(q.v[0], q.v[1]);  // b0 b1 a0 a1
    __m128 t3 = _mm_unpackhi_ps(q.v[2], q.v[3]);  // b2 b3 a2 a3
    return Quad{{_mm_movelh_ps(t0, t1), _mm_movehl_ps(t1, t0), _mm_movelh_ps(t2, t3), _mm_movehl_ps(t3, t2)}};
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
MV_INLINE Quad weights(__m128 w) { return quad_of(splat<0>(w), splat<1>(w), splat<2>(w), splat<3>(w)); }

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

// The gather form of the pixel address: x sign-extended, the row index and
// the low 32 bits of the pitch as unsigned 32-bit numbers. Equal to
// pixel_address inside the image for pitches below 2^32.
MV_INLINE const char* gather_address(const ImageDescriptor* d, int32_t x, int32_t y) {
    uintptr_t a = reinterpret_cast<uintptr_t>(d->pixels);
    a += static_cast<uintptr_t>(static_cast<intptr_t>(x)) * 16u;
    a += static_cast<uintptr_t>(static_cast<uint32_t>(y)) * static_cast<uintptr_t>(static_cast<uint32_t>(d->row_pitch));
    return reinterpret_cast<const char*>(a);
}

// gather: one aligned load per lane at its gather address; with Border, a
// lane with a negative index is the border colour and its memory is not
// touched.
#if defined(__x86_64__)
// Each lane's address is formed in vectors, two lanes per vector, and moved
// over as a 64-bit word right before its load: moves from vector to integer
// registers and integer multiplies are what the gathers are short of, and
// few addresses stay live in integer registers.
struct Pairs {
    __m128i lo, hi;  // lanes 0 and 1, lanes 2 and 3
};
// pixels + 16 x, x sign-extended.
MV_INLINE Pairs column_terms(const ImageDescriptor* d, __m128i x) {
#if MV_HAS_SSE41
    __m128i lo = _mm_cvtepi32_epi64(x), hi = _mm_cvtepi32_epi64(_mm_unpackhi_epi64(x, x));
#else
    __m128i sign = _mm_srai_epi32(x, 31);
    __m128i lo = _mm_unpacklo_epi32(x, sign), hi = _mm_unpackhi_epi32(x, sign);
#endif
    __m128i base = _mm_set1_epi64x(reinterpret_cast<intptr_t>(d->pixels));
    return Pairs{_mm_add_epi64(_mm_slli_epi64(lo, 4), base), _mm_add_epi64(_mm_slli_epi64(hi, 4), base)};
}
// The row index and the low 32 bits of the pitch, both unsigned, multiplied
// to 64 bits.
MV_INLINE Pairs row_terms(const ImageDescriptor* d, __m128i y) {
    __m128i pitch = _mm_cvtsi32_si128(static_cast<int>(static_cast<uint32_t>(d->row_pitch)));
    pitch = _mm_shuffle_epi32(pitch, _MM_SHUFFLE(1, 0, 1, 0));
    return Pairs{_mm_mul_epu32(_mm_unpacklo_epi32(y, y), pitch), _mm_mul_epu32(_mm_unpackhi_epi32(y, y), pitch)};
}
template <int K>
MV_INLINE const char* address_word(const Pairs& a) {
    __m128i v = K < 2 ? a.lo : a.hi;
#if MV_HAS_SSE41
    int64_t w = K % 2 ? _mm_extract_epi64(v, 1) : _mm_cvtsi128_si64(v);
#else
    int64_t w = _mm_cvtsi128_si64(K % 2 ? _mm_unpackhi_epi64(v, v) : v);
#endif
    return reinterpret_cast<const char*>(w);
}
template <bool Border>
MV_INLINE Quad gather(const ImageDescriptor* d, __m128i x, __m128i y) {
    Pairs cols = column_terms(d, x), rows = row_terms(d, y);
    Pairs a{_mm_add_epi64(cols.lo, rows.lo), _mm_add_epi64(cols.hi, rows.hi)};
    int border = Border ? _mm_movemask_ps(as_float(_mm_or_si128(x, y))) : 0;
    auto one = [&](auto k) {
        if (Border && (border >> k.value) & 1) return _mm_setzero_ps();
        return load_pixel(address_word<k.value>(a));
    };
    return quad_of(one(std::integral_constant<int, 0>{}), one(std::integral_constant<int, 1>{}),
                   one(std::integral_constant<int, 2>{}), one(std::integral_constant<int, 3>{}));
}
#else
template <bool Border>
MV_INLINE __m128 gather_one(const ImageDescriptor* d, int32_t x, int32_t y) {
    if (Border && (x | y) < 0) return _mm_setzero_ps();
    return load_pixel(gather_address(d, x, y));
}
template <bool Border>
MV_INLINE Quad gather(const ImageDescriptor* d, __m128i x, __m128i y) {
    return quad_of(gather_one<Border>(d, lane<0>(x), lane<0>(y)), gather_one<Border>(d, lane<1>(x), lane<1>(y)),
                   gather_one<Border>(d, lane<2>(x), lane<2>(y)), gather_one<Border>(d, lane<3>(x), lane<3>(y)));
}
#endif

MV_INLINE bool all_lanes(__m128i mask) { return _mm_movemask_ps(as_float(mask)) == 0xF; }
MV_INLINE __m128i lane0_everywhere(__m128i v) { return _mm_shuffle_epi32(v, 0); }

// ---- Nearest ----------------------------------------------------------

// Lanes 1-3 each one pixel right of the lane before, all in lane 0's row:
// the same test as x + (0, -1, -2, -3) == x[0], in wrapping arithmetic,
// without a constant.
MV_INLINE bool one_row_run(__m128i x, __m128i y) {
    __m128i same_row = _mm_cmpeq_epi32(y, lane0_everywhere(y));
    __m128i next = _mm_cmpeq_epi32(x, _mm_sub_epi32(_mm_slli_si128(x, 4), all_ones()));
    return (_mm_movemask_ps(as_float(_mm_and_si128(same_row, next))) | 1) == 0xF;
}

template <int A, bool Normalized>
MV_INLINE Quad read4_2d_nearest(const ImageDescriptor* d, __m128 x, __m128 y) {
    __m128 size = load_size(d);
    __m128 W = broadcast<0>(size), H = broadcast<1>(size);
    __m128 cx = scaled_coordinate<A, Normalized>(x, W);
    __m128 cy = scaled_coordinate<A, Normalized>(y, H);
    __m128i ix = nearest_index<A>(cx, W);
    __m128i iy = nearest_index<A>(cy, H);
    if constexpr (A == kClamp) {
        // An axis outside the image sets all bits of its index; a lane is a
        // border lane when either index is negative (NaN truncates to -2^31).
        ix = _mm_or_si128(ix, as_int(nearest_outside(cx, W)));
        iy = _mm_or_si128(iy, as_int(nearest_outside(cy, H)));
        if (_mm_movemask_ps(as_float(_mm_or_si128(ix, iy)))) return gather<true>(d, ix, iy);
    }
    if (one_row_run(ix, iy)) return load_block(pixel_address(d, lane<0>(ix), lane<0>(iy)));
    return gather<false>(d, ix, iy);
}

// ---- Linear -----------------------------------------------------------

struct Group {
    Taps x, y;
    bool blend_x, blend_y;  // false when that axis has a single tap in every lane
};

// One tap row of every lane from gathers: its first taps, blended with its
// second taps when the group blends x.
template <bool Border>
MV_INLINE Quad gathered_row(const ImageDescriptor* d, const Group& g, __m128i row, const Quad& wx) {
    Quad a = gather<Border>(d, g.x.j0, row);
    if (!g.blend_x) return a;
    return lerp(a, gather<Border>(d, g.x.j1, row), wx);
}

template <bool Border>
MV_INLINE Quad gathered(const ImageDescriptor* d, const Group& g) {
    Quad wx = weights(g.x.w);
    Quad r0 = gathered_row<Border>(d, g, g.y.j0, wx);
    if (!g.blend_y) return r0;
    return lerp(r0, gathered_row<Border>(d, g, g.y.j1, wx), weights(g.y.w));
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

template <int A, bool Normalized>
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
    g.blend_x = !all_lanes(g.x.single);
    g.blend_y = !all_lanes(g.y.single);

    if constexpr (A == kClamp) {
        // A border tap anywhere: gathers of the taps inside the image only.
        __m128i any = _mm_or_si128(_mm_or_si128(g.x.j0, g.x.j1), _mm_or_si128(g.y.j0, g.y.j1));
        if (_mm_movemask_ps(as_float(any))) return gathered<true>(d, g);
    }

    __m128i rows = _mm_and_si128(_mm_cmpeq_epi32(g.y.j0, lane0_everywhere(g.y.j0)),
                                 _mm_cmpeq_epi32(g.y.j1, lane0_everywhere(g.y.j1)));
    if (!all_lanes(rows)) return gathered<false>(d, g);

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
        if (!every_second) return gathered<false>(d, g);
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
    if (!g.blend_y) return r0;
    Quad r1 = consecutive ? consecutive_row(row1, g, wx) : every_second_row(row1, wx);
    return lerp(r0, r1, weights(g.y.w));
}

// The four-lane 2D read of one sampler (SamplerMode) and layout. A
// transposed read makes the same loads and the same blends, element by
// element with the same operands, and rearranges the sixteen results: the
// values are those of blending channel vectors, bit for bit, at the cost of
// one transpose instead of one per block of taps.
template <int Mode, bool Transposed>
MV_INLINE Quad read4_2d(const ImageDescriptor* d, __m128 x, __m128 y) {
    constexpr int A = Mode & 7;
    constexpr bool Normalized = (Mode >> 3) & 1, Linear = (Mode >> 4) & 1;
    Quad q;
    if constexpr (Linear)
        q = read4_2d_linear<A, Normalized>(d, x, y);
    else
        q = read4_2d_nearest<A, Normalized>(d, x, y);
    return Transposed ? transpose(q) : q;
}

}  // namespace
}  // namespace MV_NS
