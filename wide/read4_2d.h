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

MV_INLINE Quad quad_zero() {
#if MV_HAS_AVX
    return Quad{{_mm256_setzero_ps(), _mm256_setzero_ps()}};
#else
    return Quad{{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()}};
#endif
}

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

// The four lanes' weights laid out like the values they blend: lane i's
// weight over pixel i (interleaved), or the weight vector itself over each
// channel vector (transposed).
template <bool Transposed>
MV_INLINE Quad weights(__m128 w) {
    if constexpr (Transposed) return quad_of(w, w, w, w);
    else return quad_of(broadcast<0>(w), broadcast<1>(w), broadcast<2>(w), broadcast<3>(w));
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

// The gather form of the pixel address: x sign-extended, the row index and
// the low 32 bits of the pitch as unsigned 32-bit numbers. Equal to
// pixel_address inside the image for pitches below 2^32.
MV_INLINE const char* gather_address(const ImageDescriptor* d, int32_t x, int32_t y) {
    uintptr_t a = reinterpret_cast<uintptr_t>(d->pixels);
    a += static_cast<uintptr_t>(static_cast<intptr_t>(x)) * 16u;
    a += static_cast<uintptr_t>(static_cast<uint32_t>(y)) * static_cast<uintptr_t>(static_cast<uint32_t>(d->row_pitch));
    return reinterpret_cast<const char*>(a);
}

// One aligned load per lane; with Border, a lane with a negative index is
// the border colour and its memory is not touched.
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

template <int A, bool Normalized, bool Transposed>
MV_INLINE Quad read4_2d_nearest(const ImageDescriptor* d, __m128 x, __m128 y) {
    __m128 size = load_size(d);
    __m128 W = broadcast<0>(size), H = broadcast<1>(size);
    __m128 cx = scaled_coordinate<A, Normalized>(x, W);
    __m128 cy = scaled_coordinate<A, Normalized>(y, H);
    __m128i ix = nearest_index<A>(cx, W);
    __m128i iy = nearest_index<A>(cy, H);
    Quad q;
    if constexpr (A == kClamp) {
        // An axis outside the image sets all bits of its index; a lane is a
        // border lane when either index is negative (NaN truncates to -2^31).
        ix = _mm_or_si128(ix, as_int(nearest_outside(cx, W)));
        iy = _mm_or_si128(iy, as_int(nearest_outside(cy, H)));
        if (_mm_movemask_ps(as_float(_mm_or_si128(ix, iy)))) {
            q = gather<true>(d, ix, iy);
            return Transposed ? transpose(q) : q;
        }
    }
    if (one_row_run(ix, iy))
        q = load_block(pixel_address(d, lane<0>(ix), lane<0>(iy)));
    else
        q = gather<false>(d, ix, iy);
    return Transposed ? transpose(q) : q;
}

// ---- Linear -----------------------------------------------------------

struct Group {
    Taps x, y;
    bool blend_x, blend_y;  // false when that axis has a single tap in every lane
};

// One tap row of every lane from gathers: its first taps, blended with its
// second taps when the group blends x. Transposed reads turn the taps into
// channels right after loading.
template <bool Transposed, bool Border>
MV_INLINE Quad gathered_row(const ImageDescriptor* d, const Group& g, __m128i row, const Quad& wx) {
    Quad a = gather<Border>(d, g.x.j0, row);
    if (Transposed) a = transpose(a);
    if (!g.blend_x) return a;
    Quad b = gather<Border>(d, g.x.j1, row);
    if (Transposed) b = transpose(b);
    return lerp(a, b, wx);
}

template <bool Transposed, bool Border>
MV_INLINE Quad gathered(const ImageDescriptor* d, const Group& g) {
    Quad wx = weights<Transposed>(g.x.w);
    Quad r0 = gathered_row<Transposed, Border>(d, g, g.y.j0, wx);
    if (!g.blend_y) return r0;
    Quad r1 = gathered_row<Transposed, Border>(d, g, g.y.j1, wx);
    return lerp(r0, r1, weights<Transposed>(g.y.w));
}

// Lane i's taps are pixels i and i + 1 of a run starting at the row's
// address; the second taps are one pixel further on.
template <bool Transposed>
MV_INLINE Quad consecutive_row(const char* row, const Group& g, const Quad& wx) {
    Quad a = load_block(row);
    if (Transposed) a = transpose(a);
    if (!g.blend_x) return a;
    Quad b = load_block(row + 16);
    if (Transposed) b = transpose(b);
    return lerp(a, b, wx);
}

// Lane i blends pixels 2i and 2i + 1 of the row; every load is aligned.
// Transposed reads rearrange the blended row values.
template <bool Transposed>
MV_INLINE Quad every_second_row(const char* row, const Quad& lane_wx) {
    auto at = [row](int k) { return load_pixel(row + 16 * k); };
    Quad a = quad_of(at(0), at(2), at(4), at(6));
    Quad b = quad_of(at(1), at(3), at(5), at(7));
    Quad r = lerp(a, b, lane_wx);
    return Transposed ? transpose(r) : r;
}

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
    g.blend_x = !all_lanes(g.x.single);
    g.blend_y = !all_lanes(g.y.single);

    if constexpr (A == kClamp) {
        // A border tap anywhere: gathers of the taps inside the image only.
        __m128i any = _mm_or_si128(_mm_or_si128(g.x.j0, g.x.j1), _mm_or_si128(g.y.j0, g.y.j1));
        if (_mm_movemask_ps(as_float(any))) return gathered<Transposed, true>(d, g);
    }

    __m128i rows = _mm_and_si128(_mm_cmpeq_epi32(g.y.j0, lane0_everywhere(g.y.j0)),
                                 _mm_cmpeq_epi32(g.y.j1, lane0_everywhere(g.y.j1)));
    if (!all_lanes(rows)) return gathered<Transposed, false>(d, g);

    // The rows are shared: try the one-row runs, with the lane offsets the
    // host supplies.
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(d->runtime_constants->lane_index_vector));
    __m128i x0 = lane0_everywhere(g.x.j0), x1 = lane0_everywhere(g.x.j1);
    __m128i a0 = _mm_sub_epi32(g.x.j0, v), a1 = _mm_sub_epi32(g.x.j1, v);
    bool consecutive = all_lanes(_mm_and_si128(_mm_cmpeq_epi32(a0, x0), _mm_cmpeq_epi32(a1, x1)));
    bool every_second = false;
    if (!consecutive) {
        __m128i b0 = _mm_sub_epi32(a0, v), b1 = _mm_sub_epi32(a1, v);
        every_second = all_lanes(_mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(b0, x0), _mm_cmpeq_epi32(b1, x1)),
                                               _mm_cmpeq_epi32(_mm_sub_epi32(b1, int_one()), b0)));
        if (!every_second) return gathered<Transposed, false>(d, g);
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

    Quad r0, r1;
    if (consecutive) {
        Quad wx = weights<Transposed>(g.x.w);
        r0 = consecutive_row<Transposed>(row0, g, wx);
        if (!g.blend_y) return r0;
        r1 = consecutive_row<Transposed>(row1, g, wx);
    } else {
        Quad wx = weights<false>(g.x.w);
        r0 = every_second_row<Transposed>(row0, wx);
        if (!g.blend_y) return r0;
        r1 = every_second_row<Transposed>(row1, wx);
    }
    return lerp(r0, r1, weights<Transposed>(g.y.w));
}

// The four-lane 2D read of one sampler (SamplerMode) and layout.
template <int Mode, bool Transposed>
MV_INLINE Quad read4_2d(const ImageDescriptor* d, __m128 x, __m128 y) {
    constexpr int A = Mode & 7;
    constexpr bool Normalized = (Mode >> 3) & 1, Linear = (Mode >> 4) & 1;
    if constexpr (Linear)
        return read4_2d_linear<A, Normalized, Transposed>(d, x, y);
    else
        return read4_2d_nearest<A, Normalized, Transposed>(d, x, y);
}

}  // namespace
}  // namespace MV_NS
