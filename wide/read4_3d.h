// Four-lane 3D reads: four samples per call, lane i of x, y and z being
// sample i. Every lane follows the per-axis rules of the single-pixel 3D
// reads, and nothing is decided for the group: there is no block path, a
// nearest read gathers one pixel per lane, and a linear read gathers all
// eight taps of every lane and makes all seven blends, even along an axis
// whose two taps coincide. (So, unlike the single-pixel read, a lane on a
// pixel centre comes back with -0.0 as +0.0 and infinities as NaN, and a
// NaN or infinite coordinate under linear CLAMP gives NaN.)
//
// The work is arranged in units: one lane per 128-bit vector in the SSE
// builds, a pair of lanes per 256-bit vector in the AVX build. Blends run
// pixel-major in every layout; the transposed reads transpose the blended
// result, which moves values only and so returns the interleaved twin's
// bits rearranged.
#pragma once

#include "wide/read4_2d.h"

namespace MV_NS {
namespace {
// The helpers keep to a namespace of their own, apart from those of the
// 2D reads that this file includes.
namespace read4_3d_parts {

// ---- Gather addresses ----------------------------------------------------

// A per-lane byte offset or address as 64-bit numbers: lanes 0 and 1 in
// `lo`, lanes 2 and 3 in `hi`. On 32-bit x86 only the low half of each
// 64-bit number is used, which is the address modulo 2^32.
struct Words4 {
    __m128i lo, hi;
};

MV_INLINE Words4 add(const Words4& a, const Words4& b) {
    return Words4{_mm_add_epi64(a.lo, b.lo), _mm_add_epi64(a.hi, b.hi)};
}

// Word K (0 or 1) of a vector of two 64-bit numbers, as an address.
template <int K>
MV_INLINE uintptr_t word(__m128i v) {
#if defined(__x86_64__)
    if constexpr (K == 0) return static_cast<uintptr_t>(_mm_cvtsi128_si64(v));
#if MV_HAS_SSE41
    return static_cast<uintptr_t>(_mm_extract_epi64(v, 1));
#else
    return static_cast<uintptr_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
#endif
#else
    return static_cast<uintptr_t>(static_cast<uint32_t>(lane<2 * K>(v)));
#endif
}
// Lane i's word.
template <int I>
MV_INLINE uintptr_t lane_word(const Words4& w) {
    return word<I & 1>(I < 2 ? w.lo : w.hi);
}

// The descriptor's terms of the gather form of the pixel address.
struct Frame3 {
    __m128i base;        // `pixels` in both 64-bit numbers
    __m128i row, slice;  // the low 32 bits of each pitch, in the low half of both numbers
};

MV_INLINE Frame3 frame3(const ImageDescriptor* d) {
    // The two pitches lie side by side at a 16-byte boundary.
    __m128i pitches = _mm_load_si128(reinterpret_cast<const __m128i*>(&d->row_pitch));
#if defined(__x86_64__)
    __m128i base = _mm_cvtsi64_si128(reinterpret_cast<intptr_t>(d->pixels));
#else
    __m128i base = _mm_cvtsi32_si128(reinterpret_cast<intptr_t>(d->pixels));
#endif
    return Frame3{_mm_unpacklo_epi64(base, base), _mm_unpacklo_epi64(pitches, pitches),
                  _mm_unpackhi_epi64(pitches, pitches)};
}

// `pixels` + 16 x, the x index sign-extended.
MV_INLINE Words4 column_terms(const Frame3& f, __m128i x) {
    __m128i sign = _mm_srai_epi32(x, 31);
    return Words4{_mm_add_epi64(f.base, _mm_slli_epi64(_mm_unpacklo_epi32(x, sign), 4)),
                  _mm_add_epi64(f.base, _mm_slli_epi64(_mm_unpackhi_epi32(x, sign), 4))};
}
// An index taken as an unsigned 32-bit number times the low 32 bits of a
// pitch, as 64-bit products (the multiplication reads only the low half
// of each 64-bit number).
MV_INLINE Words4 pitch_terms(__m128i i, __m128i pitch) {
    return Words4{_mm_mul_epu32(_mm_unpacklo_epi32(i, i), pitch), _mm_mul_epu32(_mm_unpackhi_epi32(i, i), pitch)};
}

// ---- Units -----------------------------------------------------------------

#if MV_HAS_AVX
using Unit = __m256;
constexpr int kUnits = 2;
#else
using Unit = __m128;
constexpr int kUnits = 4;
#endif

MV_INLINE const char* at(uintptr_t a) { return reinterpret_cast<const char*>(a); }

// One lane's pixel at an address; with Border, a lane whose bit is set in
// `border` is the border colour and its memory is not touched.
template <bool Border>
MV_INLINE __m128 gather_lane(uintptr_t address, uint32_t border, uint32_t bit) {
    if (Border && (border & bit)) return _mm_setzero_ps();
    return load_pixel(at(address));
}

// Unit U's pixels at the addresses `first` + `second` of its lanes; lane
// i's border bit is bit Shift + i.
template <bool Border, int U, int Shift = 0>
MV_INLINE Unit gather_unit(const Words4& first, const Words4& second, uint32_t border) {
#if MV_HAS_AVX
    __m128 p0 = gather_lane<Border>(lane_word<2 * U>(first) + lane_word<2 * U>(second), border, 1u << (Shift + 2 * U));
    __m128 p1 =
        gather_lane<Border>(lane_word<2 * U + 1>(first) + lane_word<2 * U + 1>(second), border, 2u << (Shift + 2 * U));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(p0), p1, 1);
#else
    return gather_lane<Border>(lane_word<U>(first) + lane_word<U>(second), border, 1u << (Shift + U));
#endif
}

// The lanes' weights along one axis, and unit U's share of them: each
// lane's weight over its own pixel. In the AVX build the weights are held
// as (w0 w1 w2 w3 | w1 w1 w3 w3), so that one in-lane shuffle gives a
// unit's two halves.
#if MV_HAS_AVX
using Weights = __m256;
MV_INLINE Weights lane_weights(__m128 w) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(w), _mm_movehdup_ps(w), 1);
}
#else
using Weights = __m128;
MV_INLINE Weights lane_weights(__m128 w) { return w; }
#endif
template <int U>
MV_INLINE Unit unit_weights(Weights w) {
#if MV_HAS_AVX
    return _mm256_permute_ps(w, U == 0 ? 0x00 : 0xAA);
#else
    // pshufd leaves its source alone, so no copy of w per unit.
    return as_float(_mm_shuffle_epi32(as_int(w), _MM_SHUFFLE(U, U, U, U)));
#endif
}

MV_INLINE Quad quad_of_units(const Unit (&u)[kUnits]) {
#if MV_HAS_AVX
    return Quad{{u[0], u[1]}};
#else
    return Quad{{u[0], u[1], u[2], u[3]}};
#endif
}

// Lane K of an int32 vector in all four lanes.
template <int K>
MV_INLINE __m128i broadcast_int(__m128i v) {
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(K, K, K, K));
}

// ---- Nearest -----------------------------------------------------------------

template <bool Border>
MV_INLINE Quad nearest_gathers(const Words4& xy, const Words4& z, uint32_t border) {
#if MV_HAS_AVX
    const Unit u[kUnits] = {gather_unit<Border, 0>(xy, z, border), gather_unit<Border, 1>(xy, z, border)};
#else
    const Unit u[kUnits] = {gather_unit<Border, 0>(xy, z, border), gather_unit<Border, 1>(xy, z, border),
                            gather_unit<Border, 2>(xy, z, border), gather_unit<Border, 3>(xy, z, border)};
#endif
    return quad_of_units(u);
}

template <int A, bool Normalized>
MV_INLINE Quad read4_3d_nearest(const ImageDescriptor* d, __m128 x, __m128 y, __m128 z) {
    __m128 size = load_size(d);
    __m128 W = broadcast<0>(size), H = broadcast<1>(size), D = broadcast<2>(size);
    __m128 cx = scaled_coordinate<A, Normalized>(x, W);
    __m128 cy = scaled_coordinate<A, Normalized>(y, H);
    __m128 cz = scaled_coordinate<A, Normalized>(z, D);
    __m128i ix = nearest_index<A>(cx, W), iy = nearest_index<A>(cy, H), iz = nearest_index<A>(cz, D);
    uint32_t border = 0;
    if constexpr (A == kClamp) {
        // An axis outside the image sets every bit of its index; a lane is
        // a border lane when any index is negative (a NaN or a c of 2^31
        // and more truncates to -2^31).
        ix = _mm_or_si128(ix, as_int(nearest_outside(cx, W)));
        iy = _mm_or_si128(iy, as_int(nearest_outside(cy, H)));
        iz = _mm_or_si128(iz, as_int(nearest_outside(cz, D)));
        border = static_cast<uint32_t>(_mm_movemask_ps(as_float(_mm_or_si128(_mm_or_si128(ix, iy), iz))));
    }
    Frame3 f = frame3(d);
    Words4 xy = add(column_terms(f, ix), pitch_terms(iy, f.row));
    Words4 zt = pitch_terms(iz, f.slice);
    if (A == kClamp && border) return nearest_gathers<true>(xy, zt, border);
    return nearest_gathers<false>(xy, zt, 0);
}

// ---- Linear --------------------------------------------------------------------

// Every lane's eight taps: tap (j, k, l) of a lane lies at xy[j][k] + z[l]
// (first or second tap along x, y and z). Under CLAMP, bit 4 (j + 2k + 4l)
// + i of `border` is set when lane i's tap is a border tap (an index
// negative); one word, so that every test is of one register.
struct Cells {
    Words4 xy[2][2];
    Words4 z[2];
    uint32_t border;
    Weights wx, wy, wz;  // the lanes' weights along x, y and z
};

template <bool Border, int U, int J, int K, int L>
MV_INLINE Unit tap(const Cells& c) {
    return gather_unit<Border, U, 4 * (J + 2 * K + 4 * L)>(c.xy[J][K], c.z[L], c.border);
}

// The border word: the sign of the OR of each tap's three mapped indices,
// all four lanes at once.
MV_INLINE uint32_t border_word(const Taps& tx, const Taps& ty, const Taps& tz) {
    __m128i y0z0 = _mm_or_si128(ty.j0, tz.j0), y1z0 = _mm_or_si128(ty.j1, tz.j0);
    __m128i y0z1 = _mm_or_si128(ty.j0, tz.j1), y1z1 = _mm_or_si128(ty.j1, tz.j1);
    auto mask = [](__m128i x, __m128i yz) {
        return static_cast<uint32_t>(_mm_movemask_ps(as_float(_mm_or_si128(x, yz))));
    };
    return mask(tx.j0, y0z0) | mask(tx.j1, y0z0) << 4 | mask(tx.j0, y1z0) << 8 | mask(tx.j1, y1z0) << 12 |
           mask(tx.j0, y0z1) << 16 | mask(tx.j1, y0z1) << 20 | mask(tx.j0, y1z1) << 24 | mask(tx.j1, y1z1) << 28;
}

// One unit's sample: rows along x, slices along y, then z; no blend is
// skipped.
template <bool Border, int U>
MV_INLINE Unit linear_unit(const Cells& c) {
    Unit wx = unit_weights<U>(c.wx), wy = unit_weights<U>(c.wy), wz = unit_weights<U>(c.wz);
    Unit r00 = lerp(tap<Border, U, 0, 0, 0>(c), tap<Border, U, 1, 0, 0>(c), wx);
    Unit r10 = lerp(tap<Border, U, 0, 1, 0>(c), tap<Border, U, 1, 1, 0>(c), wx);
    Unit s0 = lerp(r00, r10, wy);
    Unit r01 = lerp(tap<Border, U, 0, 0, 1>(c), tap<Border, U, 1, 0, 1>(c), wx);
    Unit r11 = lerp(tap<Border, U, 0, 1, 1>(c), tap<Border, U, 1, 1, 1>(c), wx);
    Unit s1 = lerp(r01, r11, wy);
    return lerp(s0, s1, wz);
}

template <bool Border>
MV_INLINE Quad linear_samples(const Cells& c) {
#if MV_HAS_AVX
    const Unit u[kUnits] = {linear_unit<Border, 0>(c), linear_unit<Border, 1>(c)};
#else
    const Unit u[kUnits] = {linear_unit<Border, 0>(c), linear_unit<Border, 1>(c), linear_unit<Border, 2>(c),
                            linear_unit<Border, 3>(c)};
#endif
    return quad_of_units(u);
}

template <int A, bool Normalized>
MV_INLINE Quad read4_3d_linear(const ImageDescriptor* d, __m128 x, __m128 y, __m128 z) {
    __m128 cx = x, cy = y, cz = z;
    if constexpr (Normalized || A == kEdge) {
        __m128 size = load_size(d);
        cx = scaled_coordinate<A, Normalized>(x, broadcast<0>(size));
        cy = scaled_coordinate<A, Normalized>(y, broadcast<1>(size));
        cz = scaled_coordinate<A, Normalized>(z, broadcast<2>(size));
    }
    __m128i M = A == kNone ? _mm_setzero_si128() : load_max_index(d);
    Taps tx = linear_taps<A>(cx, broadcast_int<0>(M));
    Taps ty = linear_taps<A>(cy, broadcast_int<1>(M));
    Taps tz = linear_taps<A>(cz, broadcast_int<2>(M));

    Frame3 f = frame3(d);
    Cells c;
    const Words4 col[2] = {column_terms(f, tx.j0), column_terms(f, tx.j1)};
    const Words4 row[2] = {pitch_terms(ty.j0, f.row), pitch_terms(ty.j1, f.row)};
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) c.xy[j][k] = add(col[j], row[k]);
    c.z[0] = pitch_terms(tz.j0, f.slice);
    c.z[1] = pitch_terms(tz.j1, f.slice);
    c.wx = lane_weights(tx.w), c.wy = lane_weights(ty.w), c.wz = lane_weights(tz.w);
    if constexpr (A == kClamp) {
        // Every tap is tested by itself.
        c.border = border_word(tx, ty, tz);
        return linear_samples<true>(c);
    } else {
        c.border = 0;
        return linear_samples<false>(c);
    }
}

// The four-lane 3D read of one sampler (SamplerMode) and layout.
template <int Mode, bool Transposed>
MV_INLINE Quad read4_3d(const ImageDescriptor* d, __m128 x, __m128 y, __m128 z) {
    constexpr int A = Mode & 7;
    constexpr bool Normalized = (Mode >> 3) & 1, Linear = (Mode >> 4) & 1;
    Quad q;
    if constexpr (Linear)
        q = read4_3d_linear<A, Normalized>(d, x, y, z);
    else
        q = read4_3d_nearest<A, Normalized>(d, x, y, z);
    return Transposed ? transpose(q) : q;
}

}  // namespace read4_3d_parts
using read4_3d_parts::read4_3d;
}  // namespace
}  // namespace MV_NS
