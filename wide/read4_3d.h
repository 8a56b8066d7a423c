// Four-lane 3D reads: four samples per call, lane i of x, y and z being
// sample i. Every lane follows the per-axis rules of the single-pixel 3D
// reads, and nothing is decided for the group: there is no block path, a
// nearest read gathers one pixel per lane, and a linear read gathers all
// eight taps of every lane and makes all seven blends, even along an axis
// whose two taps coincide. (So, unlike the single-pixel read, a lane on a
// pixel centre comes back with -0.0 as +0.0 and infinities as NaN, and a
// NaN or infinite coordinate under linear CLAMP gives NaN.) From the
// cache, a linear group between pixel centres forms its taps' addresses
// another way (cells, below): the same loads and blends.
//
// The work is arranged in units: one lane per 128-bit vector in the SSE
// builds, a pair of lanes per 256-bit vector in the AVX build (lanes 0 and
// 1, 2 and 3; the linear reads pair 0 with 2 and 1 with 3, as their address
// words come). Blends run pixel-major in every layout; the transposed reads
// transpose the blended result, which moves values only and so returns the
// interleaved twin's bits rearranged.
#pragma once

#include "wide/read4_2d.h"

namespace MV_NS {
namespace {
// The helpers keep to a namespace of their own, apart from those of the
// 2D reads that this file includes.
namespace read4_3d_parts {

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
    return unit_of_lanes<U>([&](auto i) MV_LAMBDA_INLINE {
        return gather_lane<Border>(lane_word<i>(first) + lane_word<i>(second), border, 1u << (Shift + i));
    });
}

// ---- Nearest -----------------------------------------------------------------

template <bool Border>
MV_INLINE Quad nearest_gathers(const Words4& xy, const Words4& z, uint32_t border) {
    return quad_of_units([&](auto u) MV_LAMBDA_INLINE { return gather_unit<Border, u>(xy, z, border); });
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
    GatherFrame f = gather_frame(d);
    Words4 xy = pixel_words(f, ix, iy);
    Words4 zt = pitch_words(iz, f.slice);
    if (A == kClamp && border) return nearest_gathers<true>(xy, zt, border);
    return nearest_gathers<false>(xy, zt, 0);
}

// ---- Linear --------------------------------------------------------------------

// The gather form of the linear reads, lanes paired as the 32 x 32 -> 64
// multiplications take them: lanes 0 and 2 in `even`, 1 and 3 in `odd`, one
// 64-bit word per lane (on 32-bit x86 its low half). Each term then costs
// one multiplication per pair and one shuffle for the odd lanes, where the
// pairing of lanes 0-1 and 2-3 needs two unpacks.
struct Pairs {
    __m128i even, odd;
};
MV_INLINE Pairs add(const Pairs& a, const Pairs& b) {
    return Pairs{_mm_add_epi64(a.even, b.even), _mm_add_epi64(a.odd, b.odd)};
}
// Lanes 1 and 3 where the multiplications read lanes 0 and 2.
MV_INLINE __m128i odd_lanes(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 1, 1)); }
// Lane I's word.
template <int I>
MV_INLINE uintptr_t pair_word(const Pairs& p) {
    __m128i v = I % 2 ? p.odd : p.even;
#if defined(__x86_64__)
    return static_cast<uintptr_t>(word<I / 2>(v));
#else
    return static_cast<uint32_t>(lane<2 * (I / 2)>(v));
#endif
}
// The row or slice terms: index times the pitch's low 32 bits (in lanes 0
// and 2 of `pitch`), both unsigned.
MV_INLINE Pairs pitch_pairs(__m128i i, __m128i pitch) {
    return Pairs{_mm_mul_epu32(i, pitch), _mm_mul_epu32(odd_lanes(i), pitch)};
}
// The column terms 16 x, x sign-extended: `sixteen` holds 16 in lanes 0
// and 2 for the signed multiplication.
MV_INLINE Pairs column_pairs(__m128i x, [[maybe_unused]] __m128i sixteen) {
#if MV_HAS_SSE41
    return Pairs{_mm_mul_epi32(x, sixteen), _mm_mul_epi32(odd_lanes(x), sixteen)};
#else
    __m128i t = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 1, 2, 0));  // x0 x2 x1 x3
    __m128i sign = _mm_srai_epi32(t, 31);
    return Pairs{_mm_slli_epi64(_mm_unpacklo_epi32(t, sign), 4), _mm_slli_epi64(_mm_unpackhi_epi32(t, sign), 4)};
#endif
}

// Every lane's eight taps: tap (j, k, l) of a lane lies at xy[j][k] + z[l]
// (first or second tap along x, y and z; the column and row terms, and
// pixels with the slice term). Under CLAMP, bit 4 (j + 2k + 4l) + i of
// `border` is set when lane i's tap is a border tap (an index negative);
// one word, so that every test is of one register.
struct Cells {
    Pairs xy[2][2];
    Pairs z[2];
    uint32_t border;
    __m128 wx, wy, wz;  // the lanes' weights along x, y and z
};

// The linear reads' units hold their lanes in split order (core/group.h):
// in the AVX build unit 0 holds lanes 0 and 2, of the even words, and unit
// 1 lanes 1 and 3, of the odd words.
template <int U, typename PixelOf>
MV_INLINE Unit split_unit_of_lanes(PixelOf&& pixel) {
#if MV_HAS_AVX
    return join(pixel(Index<U>{}), pixel(Index<U + 2>{}));
#else
    return pixel(Index<U>{});
#endif
}

template <bool Border, int U, int J, int K, int L>
MV_INLINE Unit tap(const Cells& c) {
    constexpr int Shift = 4 * (J + 2 * K + 4 * L);
    return split_unit_of_lanes<U>([&](auto i) MV_LAMBDA_INLINE {
        return gather_lane<Border>(pair_word<i>(c.xy[J][K]) + pair_word<i>(c.z[L]), c.border, 1u << (Shift + i));
    });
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

// Unit U's sample from tap(j, k, l), its tap j along x, k along y and l
// along z (0 first, 1 second; Index constants), and the lanes' weights in
// a form unit_weights takes: rows along x, slices along y, then z; no
// blend is skipped.
template <int U, typename Tap, typename W, typename Wz>
MV_INLINE Unit linear_unit(Tap tap, const W& weights_x, const W& weights_y, const Wz& weights_z) {
    Unit wx = unit_weights<U, true>(weights_x), wy = unit_weights<U, true>(weights_y),
         wz = unit_weights<U, true>(weights_z);
    Index<0> _0;
    Index<1> _1;
    auto row = [&](auto k, auto l) MV_LAMBDA_INLINE { return lerp(tap(_0, k, l), tap(_1, k, l), wx); };
#if MV_HAS_AVX
    // Both slices of a row before the next row: the slice words stay and
    // each row's words serve four loads in a row, which spares the AVX
    // build (two lanes' words at a time) a spill.
    Unit r00 = row(_0, _0), r01 = row(_0, _1), r10 = row(_1, _0), r11 = row(_1, _1);
    return lerp(lerp(r00, r10, wy), lerp(r01, r11, wy), wz);
#else
    // The rows in the order of their blends: fewer spills in the SSE
    // builds, one lane per unit.
    Unit r00 = row(_0, _0), r10 = row(_1, _0);
    Unit s0 = lerp(r00, r10, wy);
    Unit r01 = row(_0, _1), r11 = row(_1, _1);
    return lerp(s0, lerp(r01, r11, wy), wz);
#endif
}

// The four samples in split order, from unit(Index<U>) unit U's sample.
// The SSE builds, one lane per unit, sample the lanes of the even words
// first, then those of the odd words.
template <typename UnitOf>
MV_INLINE Quad linear_samples(UnitOf unit) {
#if MV_HAS_AVX
    Unit u0 = unit(Index<0>{});
    return Quad{{u0, unit(Index<1>{})}};
#else
    Unit u0 = unit(Index<0>{}), u2 = unit(Index<2>{});
    Unit u1 = unit(Index<1>{}), u3 = unit(Index<3>{});
    return Quad{{u0, u1, u2, u3}};
#endif
}
// The gathers' samples.
template <bool Border>
MV_INLINE Quad linear_samples(const Cells& c) {
    return linear_samples([&](auto u) MV_LAMBDA_INLINE {
        return linear_unit<u>([&](auto j, auto k, auto l) MV_LAMBDA_INLINE { return tap<Border, u, j, k, l>(c); }, c.wx,
                              c.wy, c.wz);
    });
}

// ---- Linear: cells inside a small image ----------------------------------------
// As in the 2D reads (read4_2d.h): a group whose lanes all have two taps
// one apart along every axis, in an image that stays in the cache, takes
// its first taps' addresses from one float sum per lane, and the other
// seven taps of a lane lie 16 bytes, a row pitch and a slice pitch on. The
// loads and blends are the gathers', and so are the values.

// A footprint, slices included, within 1 MiB: every pixel lies within 1
// MiB of pixel (0, 0, 0), so that the float sums are exact, and so are
// both pitches wherever the cells take them (only along an axis of two
// taps, where a second row or slice exists). Without an extent the lanes'
// taps are asked the same (taps_in_reach).
template <Extents E>
MV_INLINE bool cells_fit_3d(const ImageDescriptor* d) {
    if constexpr (E == Extents::None) {
        return (void)d, true;
    } else {
        uint64_t slices = uint64_t(static_cast<uint32_t>(d->slice_pitch)) * largest_index<E, 2>(d);
        return footprint<E>(d) + slices <= kCachedImageBytes;
    }
}

// x and y as the 2D cells take them, and z beside them.
struct CellFrame3 {
    CellFrame<4> xy;
    __m128 D, Mz;    // z's extent and largest index
    __m128 slice16;  // the slice pitch in pixels
};
template <int A, bool Normalized>
MV_INLINE CellFrame3 cell_frame_3d(const ImageDescriptor* d) {
    CellFrame3 f{cell_frame<4, A, Normalized>(d), _mm_setzero_ps(), _mm_setzero_ps(),
                 pitch_in_pixels(static_cast<uint32_t>(d->slice_pitch))};
    if constexpr (linear_takes_size<A, Normalized>()) f.D = field_lane<2>(d->size);
    if constexpr (linear_takes_max_index<A>()) f.Mz = _mm_cvtepi32_ps(_mm_castps_si128(field_lane<2>(d->max_index)));
    return f;
}

// Lane i's tap j along x, k along y and l along z.
struct CellTaps3 {
    const char* base[2][2];  // pixel (0, 0, 0) moved on by k rows and l slices
    LaneOffsets first;       // each lane's first tap
    MV_INLINE const char* at(int i, int j, int k, int l) const { return base[k][l] + 16 * j + first.at(i); }
};

// The group's samples as cells, or false (q untouched) for any other group.
template <int A, bool Normalized>
MV_INLINE bool linear_cells(Quad& q, const ImageDescriptor* d, __m128 x, __m128 y, __m128 z) {
    CellFrame3 f = cell_frame_3d<A, Normalized>(d);
    CellLanes<4> c = cell_lanes<A, Normalized, 4>(f.xy, x, y);
    AxisLanes<4> cz =
        axis_lanes<A, Normalized, 4>(RuleConstants<4>{f.xy.zero(), f.xy.half(), f.xy.one()}, z, f.D, f.Mz);
    if ((c.x() & c.y() & cz.lanes) != 0xF) return false;
    __m128 first = c.fx() + f.xy.pitch16 * c.fy() + f.slice16 * cz.f0;
    if constexpr (extents_of<A, Normalized, true>() == Extents::None) {
        if (!taps_in_reach<4>(first + f.xy.pitch16 + f.slice16 + f.xy.one())) return false;
    }
    const char* p = static_cast<const char*>(d->pixels);
    const uintptr_t row = pitch32(d), slice = static_cast<uint32_t>(d->slice_pitch);
    CellTaps3 t{{{p, p + slice}, {p + row, p + row + slice}}, lane_offsets(first)};
    UnitBlends b = c.template unit_blends<true>(true, true);
    q = linear_samples([&](auto u) MV_LAMBDA_INLINE {
        auto tap = [&](auto j, auto k, auto l) MV_LAMBDA_INLINE {
            return split_unit_of_lanes<u>([&](auto i) MV_LAMBDA_INLINE { return load_pixel(t.at(i, j, k, l)); });
        };
        return linear_unit<u>(tap, b.wx, b.wy, cz.w);
    });
    return true;
}

// A quad in split order in either layout.
template <bool Transposed>
MV_INLINE Quad from_split(const Quad& q) {
    if constexpr (Transposed) return transpose_split(q);
#if MV_HAS_AVX
    return Quad{{low_halves(q.v[0], q.v[1]), high_halves(q.v[0], q.v[1])}};
#else
    return q;
#endif
}

template <int A, bool Normalized>
MV_INLINE Quad read4_3d_linear(const ImageDescriptor* d, __m128 x, __m128 y, __m128 z) {
    if (cells_fit_3d<extents_of<A, Normalized, true>()>(d)) {
        Quad q;
        if (linear_cells<A, Normalized>(q, d, x, y, z)) return q;
    }
    __m128 cx = x, cy = y, cz = z;
    if constexpr (linear_takes_size<A, Normalized>()) {
        cx = scaled_coordinate<A, Normalized>(x, field_lane<0>(d->size));
        cy = scaled_coordinate<A, Normalized>(y, field_lane<1>(d->size));
        cz = scaled_coordinate<A, Normalized>(z, field_lane<2>(d->size));
    }
    auto M = [d](auto k) MV_LAMBDA_INLINE {
        return linear_takes_max_index<A>() ? as_int(field_lane<k>(d->max_index)) : _mm_setzero_si128();
    };
    Taps tx = linear_taps<A>(cx, M(Index<0>{}));
    Taps ty = linear_taps<A>(cy, M(Index<1>{}));
    Taps tz = linear_taps<A>(cz, M(Index<2>{}));

    GatherFrame f = gather_frame(d);
    __m128i sixteen = _mm_slli_epi64(_mm_srli_epi64(all_ones(), 63), 4);
    Pairs col[2] = {column_pairs(tx.j0, sixteen), column_pairs(tx.j1, sixteen)};
    const Pairs row[2] = {pitch_pairs(ty.j0, f.row), pitch_pairs(ty.j1, f.row)};
    Cells c;
    // pixels joins the slice terms: four additions, as many as the columns
    // would take.
    c.z[0] = add(pitch_pairs(tz.j0, f.slice), Pairs{f.base, f.base});
    c.z[1] = add(pitch_pairs(tz.j1, f.slice), Pairs{f.base, f.base});
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) c.xy[j][k] = add(col[j], row[k]);
    c.wx = tx.w, c.wy = ty.w, c.wz = tz.w;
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
    using S = Sampler<Mode>;
    if constexpr (S::linear) {
        return from_split<Transposed>(read4_3d_linear<S::address, S::normalized>(d, x, y, z));
    } else {
        Quad q = read4_3d_nearest<S::address, S::normalized>(d, x, y, z);
        return Transposed ? transpose(q) : q;
    }
}

}  // namespace read4_3d_parts
using read4_3d_parts::read4_3d;
}  // namespace
}  // namespace MV_NS
