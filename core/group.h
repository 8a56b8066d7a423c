// The 16-float group: four pixels (interleaved) or four channel vectors
// (transposed), as every multi-pixel read and span read carries one, and its
// operations.
#pragma once

#include <type_traits>
#include <utility>

#include "core/simd.h"

namespace MV_NS {
namespace {

// A group's registers are its units: four 16-byte vectors in the SSE
// builds, two 32-byte vectors in the AVX build.
#if MV_HAS_AVX
using Unit = __m256;
#else
using Unit = __m128;
#endif
constexpr int kUnits = static_cast<int>(64 / sizeof(Unit));

// Sixteen floats: four pixels (interleaved) or four channel vectors R, G,
// B, A (transposed), in order, unit by unit (the AVX build: floats 0-7 and
// 8-15).
struct Quad {
    Unit v[kUnits];
};

// A compile-time index, as the unit and lane generators pass it.
template <int K>
using Index = std::integral_constant<int, K>;

// A quad from its units, unit(Index<U>{}) giving unit U, made in order.
template <typename UnitOf, int... U>
MV_INLINE Quad quad_of_units(UnitOf& unit, std::integer_sequence<int, U...>) {
    return Quad{{unit(Index<U>{})...}};
}
template <typename UnitOf>
MV_INLINE Quad quad_of_units(UnitOf&& unit) {
    return quad_of_units(unit, std::make_integer_sequence<int, kUnits>{});
}

// Unit U of a group from its lanes' pixels, pixel(Index<i>{}) giving lane
// i's: lane U in the SSE builds, lanes 2U and 2U + 1 in the AVX build.
template <int U, typename PixelOf>
MV_INLINE Unit unit_of_lanes(PixelOf&& pixel) {
#if MV_HAS_AVX
    return join(pixel(Index<2 * U>{}), pixel(Index<2 * U + 1>{}));
#else
    return pixel(Index<U>{});
#endif
}

// Four 16-byte vectors in order.
MV_INLINE Quad quad_of(__m128 a, __m128 b, __m128 c, __m128 d) {
#if MV_HAS_AVX
    return Quad{{join(a, b), join(c, d)}};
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
    Quad t = q;
    transpose4(t.v[0], t.v[1], t.v[2], t.v[3]);
    return t;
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

// Per element a + w * (b - a), each operation rounded by itself.
MV_INLINE Quad lerp(const Quad& a, const Quad& b, const Quad& w) {
    return quad_of_units([&](auto u) MV_LAMBDA_INLINE { return lerp(a.v[u], b.v[u], w.v[u]); });
}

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
#if MV_HAS_AVX
// The lanes' weights w paired: (w0 w1 w2 w3 | w1 w1 w3 w3) gives the pixel
// order's pairs by one in-lane shuffle each, (w0 w1 w2 w3 | w2 w3 w2 w3)
// the split order's.
template <bool Split>
MV_INLINE __m256 paired_weights(__m128 w) {
    return join(w, Split ? _mm_movehl_ps(w, w) : _mm_movehdup_ps(w));
}
// Both of (wx | wy) paired, with one shuffle of the whole vector.
template <bool Split>
MV_INLINE void paired_weights(__m256 w, __m256& wx, __m256& wy) {
    __m256 hi = Split ? _mm256_permute_ps(w, _MM_SHUFFLE(3, 2, 3, 2)) : _mm256_movehdup_ps(w);
    wx = low_halves(w, hi);
    wy = high_halves(w, hi);
}
// Unit U's share of paired weights, and both units'.
template <int U, bool Split>
MV_INLINE Unit unit_weights(__m256 paired) {
    return _mm256_permute_ps(paired, U == 0 ? 0x00 : Split ? 0x55 : 0xAA);
}
template <bool Split>
MV_INLINE Quad weights(__m256 paired) {
    return Quad{{unit_weights<0, Split>(paired), unit_weights<1, Split>(paired)}};
}
#endif
// Unit U's share of the lanes' weights w (in pixel or split order).
template <int U, bool Split = false>
MV_INLINE Unit unit_weights(__m128 w) {
#if MV_HAS_AVX
    return unit_weights<U, Split>(paired_weights<Split>(w));
#else
    return splat<U>(w);
#endif
}
// (The SSE builds' four as arguments: GCC, which evaluates those last to
// first, then schedules the linear reads' gathers better.)
template <bool Split = false>
MV_INLINE Quad weights(__m128 w) {
#if MV_HAS_AVX
    return weights<Split>(paired_weights<Split>(w));
#else
    return quad_of(splat<0>(w), splat<1>(w), splat<2>(w), splat<3>(w));
#endif
}

// The four channel arrays of the transposed layout in memory: a span's
// output, or a row write's source.
template <typename Float>
struct ChannelArrays {
    Float *r, *g, *b, *a;
};
using Channels = ChannelArrays<float>;
using SourceChannels = ChannelArrays<const float>;

// The four 16-byte parts of a group, in order.
template <int K>
MV_INLINE __m128 quad_part(const Quad& q) {
#if MV_HAS_AVX
    return K % 2 ? _mm256_extractf128_ps(q.v[K / 2], 1) : _mm256_castps256_ps128(q.v[K / 2]);
#else
    return q.v[K];
#endif
}

}  // namespace
}  // namespace MV_NS
