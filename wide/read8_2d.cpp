// The eight-lane 2D reads: lanes 0-3 and 4-7 are two groups of the
// four-lane reads of the same sampler, layout and build (each group's
// values are its four-lane read's), joined into the caller's 128-byte
// result buffer after both are read; the choices that only pick the loads
// are made once for both groups where that saves work. The
// buffer travels as the hidden address of a 128-byte return value: first
// integer argument (first stack argument on 32-bit x86, popped by the
// callee there), returned in rax/eax.
#include "core/entry.h"
#include "wide/read4_2d.h"

namespace MV_NS {
namespace {

// Both results are complete before the first store: the buffer may overlap
// the image.
MV_INLINE void keep_loads_before_stores() { __asm__ volatile("" ::: "memory"); }

#if MV_HAS_AVX
// The buffer's 32 floats in order, as four 256-bit vectors.
struct Result8 {
    __m256 v[4];
};
template <bool Transposed>
MV_INLINE Result8 joined(const Quad& first, const Quad& second) {
    // Transposed: (R | G), (B | A) of each result -> R8, G8, B8, A8.
    if constexpr (Transposed)
        return Result8{{low_halves(first.v[0], second.v[0]), high_halves(first.v[0], second.v[0]),
                        low_halves(first.v[1], second.v[1]), high_halves(first.v[1], second.v[1])}};
    return Result8{{first.v[0], first.v[1], second.v[0], second.v[1]}};
}

// Lane k's pixel of both groups in p_k = (pixel k | pixel k + 4) -> R8, G8,
// B8, A8: one transpose within halves.
MV_INLINE Result8 channels_of_pairs(__m256 p0, __m256 p1, __m256 p2, __m256 p3) {
    transpose4_halves(p0, p1, p2, p3);
    return Result8{{p0, p1, p2, p3}};
}
#else
// The two four-lane results, as returned.
struct Result8 {
    Quad first, second;
};
template <bool Transposed>
MV_INLINE Result8 joined(const Quad& first, const Quad& second) {
    return Result8{first, second};
}
#endif

// Both groups' pixels by offsets (on an image where they fit); in the AVX
// build's transposed layout lane k of both groups in one vector, and the
// channels from those.
template <bool Transposed>
MV_INLINE Result8 offset_gathers(const ImageDescriptor* d, const Indices& n0, const Indices& n1) {
#if MV_HAS_AVX
    if constexpr (Transposed) {
        Offsets4 o0 = pixel_offsets(d, n0.x, n0.y), o1 = pixel_offsets(d, n1.x, n1.y);
        auto pair = [&](auto k) MV_LAMBDA_INLINE {
            return join(load_pixel(offset_address<k>(o0)), load_pixel(offset_address<k>(o1)));
        };
        return channels_of_pairs(pair(Index<0>{}), pair(Index<1>{}), pair(Index<2>{}), pair(Index<3>{}));
    }
#endif
    Quad first = offset_gather_result<Transposed>(d, n0);
    Quad second = offset_gather_result<Transposed>(d, n1);
    return joined<Transposed>(first, second);
}

// The caller's buffer lies wholly apart from the image (the bytes from
// pixel (0, 0) to the end of the last pixel): a walk may pass its pixels
// through it. (A buffer on the stack would cost every call of the AVX
// build a realigned frame, which GCC sets up for any stack object of a
// function with 256-bit arguments.)
template <Extents E>
MV_INLINE bool apart_from_image(const float* out, const ImageDescriptor* d) {
    uintptr_t end = reinterpret_cast<uintptr_t>(out) + 128 - reinterpret_cast<uintptr_t>(d->pixels);
    return end - 1 >= static_cast<uintptr_t>(footprint<E>(d)) + 16 + 128 - 1;
}

// A walk's eight pixels, as the buffer holds them.
template <bool Transposed>
MV_INLINE Result8 walked(const PixelBuffer& p) {
#if MV_HAS_AVX
    if constexpr (Transposed) {
        auto pair = [&](int k) MV_LAMBDA_INLINE { return join(p.pixel(k), p.pixel(k + 4)); };
        return channels_of_pairs(pair(0), pair(1), pair(2), pair(3));
    }
#endif
    return joined<Transposed>(laid_out<Transposed>(p.group(0)), laid_out<Transposed>(p.group(4)));
}

// Both linear groups walk in one loop where both go along their rows, or
// both straight down their columns (every lane in the column of the lane
// two on): there the loop over all eight lanes ran 1.1 times faster than
// two unrolled gathers in the AVX build (where four lanes gather faster
// than they walk).
MV_INLINE bool one_column(__m128i x) {
    return _mm_movemask_ps(as_float(_mm_cmpeq_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2))))) == 0xF;
}
// (Cheapest test first: group 0's column, then group 1's walk.)
MV_INLINE bool walk_cells_together(const Group& g0, const Group& g1) {
    int w = walk_of(g0.x.j0, g0.y.j0);
    if (w == kDownColumns) return one_column(g0.x.j0) && walk_of(g1.x.j0, g1.y.j0) == w && one_column(g1.x.j0);
    return w == kAlongRows && walk_of(g1.x.j0, g1.y.j0) == w;
}

// Linear groups on an image that outgrows the cache, from both groups'
// decisions: both walk in one loop over the eight lanes (see read4_2d.h)
// when both gather from a walk with the same blends and the caller's
// buffer lies apart from the image, else each is read by its four-lane
// rules, lanes 0-3 first. How lanes 0-3 go is tested first: it turns away
// most groups that gather (a column's lanes, a diagonal's) at once, where
// testing first whether both could walk made eight-lane column groups 1.1
// times slower.
template <int Mode, bool Transposed>
MV_INLINE Result8 large_image_groups(float* out, const ImageDescriptor* d, __m128 x0, __m128 y0, __m128 x1, __m128 y1) {
    using S = Sampler<Mode>;
    Group g0 = linear_group<S::address, S::normalized>(d, x0, y0),
          g1 = linear_group<S::address, S::normalized>(d, x1, y1);
    if (walk_cells_together(g0, g1) && walkable<S::address>(g0) && walkable<S::address>(g1) &&
        g0.blend_x == g1.blend_x && g0.blend_y == g1.blend_y &&
        apart_from_image<extents_of<S::address, S::normalized, true>()>(out, d)) {
        WalkCells<8> c;
        c.put(0, d, g0);
        c.put(4, d, g1);
        PixelBuffer p{out};
        walk_cells(p, c, pitch32(d), g0.blend_x, g0.blend_y);
        return walked<Transposed>(p);
    }
    Quad first = linear_result<S::address, S::normalized, Transposed, true>(d, g0);
    Quad second = linear_result<S::address, S::normalized, Transposed, true>(d, g1);
    return joined<Transposed>(first, second);
}

// Nearest: both groups' indices, decided on once.
struct Indices8 {
    Indices n0, n1;
    // Both groups' lanes inside the image (bit i: lane i); in the SSE4.1
    // build from their border lanes, the form its test gives.
    MV_INLINE int inside() const {
#if MV_HAS_SSE41 && !MV_HAS_AVX
        return (n0.border() | n1.border() << 4) ^ 0xFF;
#else
        return n0.inside | n1.inside << 4;
#endif
    }
};
// On an image that stays in the cache both groups gather by offsets (as
// the four-lane reads do); both wholly outside the image are the border
// colour.
template <bool Transposed>
MV_INLINE Result8 cached_groups(const ImageDescriptor* d, const Indices8& n) {
    const int inside = n.inside();
    if (__builtin_expect(inside != 0xFF, 0)) {
        if (inside == 0) return joined<Transposed>(Quad{}, Quad{});
        return joined<Transposed>(cached_result<Transposed>(d, n.n0), cached_result<Transposed>(d, n.n1));
    }
    return offset_gathers<Transposed>(d, n.n0, n.n1);
}
// On a large image, groups with no border lane and no one-row run walk all
// eight lanes in one loop where both walk (the pixels through the caller's
// buffer where it lies apart from the image), or gather by offsets where
// they fit; else each group is read by its four-lane rules, lanes 0-3
// first.
template <bool Transposed>
MV_INLINE Result8 large_groups(float* out, const ImageDescriptor* d, const Indices8& n) {
    const Indices &n0 = n.n0, &n1 = n.n1;
    bool run0 = one_row_run(n0.x, n0.y), run1 = one_row_run(n1.x, n1.y);
    if (__builtin_expect(n.inside() == 0xFF, 1) && !run0 && !run1) {
        if (walks_along_rows(n0.x, n0.y) && walks_along_rows(n1.x, n1.y) && apart_from_image<Extents::Size>(out, d)) {
            AddressQueue<8> a;
            a.put(0, d, n0.x, n0.y);
            a.put(4, d, n1.x, n1.y);
            PixelBuffer p{out};
            walk_pixels(p, a);
            return walked<Transposed>(p);
        }
        if (offsets_fit<Extents::Size>(d)) return offset_gathers<Transposed>(d, n0, n1);
    }
    Quad first = nearest_result<Transposed>(d, n0, run0, walks_along_rows(n0.x, n0.y));
    Quad second = nearest_result<Transposed>(d, n1, run1, walks_along_rows(n1.x, n1.y));
    return joined<Transposed>(first, second);
}

// Linear reads: the cells of eight lanes at once (read4_2d.h), where both
// groups have them with the same blends, else each group by its four-lane
// rules.
#if MV_HAS_AVX
// Lane k of both groups in one vector, (sample k | sample k + 4).
template <int K, typename Taps>
MV_INLINE __m256 paired_cell(const Taps& first, const Taps& second, const CellLanes<8>& c, bool blend_x, bool blend_y) {
    auto taps = [&](int r, int offset) MV_LAMBDA_INLINE {
        return join(load_pixel(first.at(K, r, offset)), load_pixel(second.at(K, r, offset)));
    };
    return cell_blend(taps, _mm256_permute_ps(c.wx(), K * 0x55), _mm256_permute_ps(c.wy(), K * 0x55), blend_x, blend_y);
}
// Lanes 0-3 (H = 0) or 4-7 of eight lanes' offsets.
template <int H>
MV_INLINE TapOffsets<4> half_offsets(const TapOffsets<8>& t) {
    auto half = [](__m256 v) MV_LAMBDA_INLINE { return H ? _mm256_extractf128_ps(v, 1) : _mm256_castps256_ps128(v); };
    return TapOffsets<4>{{{half(t.o[0][0]), half(t.o[0][1])}, {half(t.o[1][0]), half(t.o[1][1])}}};
}
template <bool Transposed, int X, int Y>
MV_INLINE Result8 paired_cells(const ImageDescriptor* d, const CellLanes<8>& c, const TapOffsets<8>& pixels) {
    OffsetTaps<X, Y> first = offset_taps<X, Y>(d, half_offsets<0>(pixels)),
                     second = offset_taps<X, Y>(d, half_offsets<1>(pixels));
    constexpr bool bx = blends(X), by = blends(Y);
    __m256 p0 = paired_cell<0>(first, second, c, bx, by), p1 = paired_cell<1>(first, second, c, bx, by),
           p2 = paired_cell<2>(first, second, c, bx, by), p3 = paired_cell<3>(first, second, c, bx, by);
    if constexpr (Transposed) return channels_of_pairs(p0, p1, p2, p3);
    return Result8{{low_halves(p0, p1), low_halves(p2, p3), high_halves(p0, p1), high_halves(p2, p3)}};
}
#endif

// The four-lane reads of lanes 0-3 and 4-7, as the buffer holds them (from
// the cache each group tries its own cells first).
// (A read that takes no extent from its descriptor cannot tell a large
// image: each group keeps its four-lane rules.)
template <int Mode, bool Transposed>
MV_INLINE Result8 read_groups(float* out, const ImageDescriptor* d, __m128 x0, __m128 y0, __m128 x1, __m128 y1) {
    using S = Sampler<Mode>;
    constexpr Extents E = extents_of<S::address, S::normalized, true>();
    if constexpr (E != Extents::None) {
        if (outgrows_cache<E>(d)) return large_image_groups<Mode, Transposed>(out, d, x0, y0, x1, y1);
    }
    // Lanes 0-3 first (not as arguments, whose order is open).
    Quad first = read4_2d<Mode, Transposed, false, true>(d, x0, y0);
    Quad second = read4_2d<Mode, Transposed, false, true>(d, x1, y1);
    return joined<Transposed>(first, second);
}

#if MV_HAS_AVX
// CLAMP: both groups' indices and inside lanes from all eight lanes at once
// (the float rules on 256-bit vectors; the same operations lane by lane).
template <bool Normalized>
MV_INLINE Indices8 clamp_indices8(const ImageDescriptor* d, __m256 x, __m256 y) {
    __m256 W = _mm256_broadcast_ss(&d->size[0]), H = _mm256_broadcast_ss(&d->size[1]);
    __m256 cx = Normalized ? _mm256_mul_ps(x, W) : x, cy = Normalized ? _mm256_mul_ps(y, H) : y;
    auto inside = [](__m256 c, __m256 w) MV_LAMBDA_INLINE {
        return _mm256_and_ps(_mm256_cmp_ps(c, _mm256_setzero_ps(), _CMP_GE_OS), _mm256_cmp_ps(c, w, _CMP_LT_OS));
    };
    int lanes = _mm256_movemask_ps(_mm256_and_ps(inside(cx, W), inside(cy, H)));
    __m256i ix = _mm256_cvttps_epi32(cx), iy = _mm256_cvttps_epi32(cy);
    return Indices8{{_mm256_castsi256_si128(ix), _mm256_castsi256_si128(iy), lanes & 0xF},
                    {_mm256_extractf128_si256(ix, 1), _mm256_extractf128_si256(iy, 1), lanes >> 4}};
}

#endif

// The buffer from both groups' results, after both have run.
template <bool Transposed>
MV_INLINE void put_result(float* out, const Result8& r) {
    keep_loads_before_stores();
#if MV_HAS_AVX
    _mm256_store_ps(out, r.v[0]);
    _mm256_store_ps(out + 8, r.v[1]);
    _mm256_store_ps(out + 16, r.v[2]);
    _mm256_store_ps(out + 24, r.v[3]);
#else
    // Interleaved: each result as returned. Transposed: channel k of both
    // results side by side. (Written out: GCC keeps a quad in memory when a
    // loop indexes it, and copies it to the buffer through the stack.)
    auto put = [&](int k) MV_LAMBDA_INLINE {
        _mm_store_ps(out + (Transposed ? 8 * k : 4 * k), r.first.v[k]);
        _mm_store_ps(out + (Transposed ? 8 * k + 4 : 16 + 4 * k), r.second.v[k]);
    };
    put(0);
    put(1);
    put(2);
    put(3);
#endif
}

// An eight-lane read is its entry's body: the paths that serve an image
// in the cache (the cells of a linear read, the gathers of a nearest one)
// inline, every other path in an out-of-line rest that the body jumps on
// to, so that the registers and frame of those paths cost only the calls
// that take them. The rest makes its decisions again from the coordinates
// (a nearest read's rest serves only large images).
#if MV_HAS_AVX
// Nearest: both groups' indices, in the one vector form CLAMP has.
template <int Mode>
MV_INLINE Indices8 nearest_indices8(const ImageDescriptor* d, __m256 x, __m256 y) {
    using S = Sampler<Mode>;
    if constexpr (S::address == kClamp) {
        return clamp_indices8<S::normalized>(d, x, y);
    } else {
        Indices n0 = nearest_indices<S::address, S::normalized>(d, first_half(x), first_half(y)),
                n1 = nearest_indices<S::address, S::normalized>(d, second_half(x), second_half(y));
        return Indices8{n0, n1};
    }
}

// Linear: the eight lanes' cells where no axis has two taps in only some
// lanes; false for any other group. (Those are left to the rest, whose
// four-lane reads take them as cells: their second offsets would give the
// body a stack frame.)
template <int Mode, bool Transposed>
MV_INLINE bool eight_cells(float* out, const ImageDescriptor* d, __m256 x, __m256 y) {
    using S = Sampler<Mode>;
    constexpr Extents E = extents_of<S::address, S::normalized, true>();
    if (!cells_fit<E>(d)) return false;
    CellFrame<8> f = cell_frame<8, S::address, S::normalized>(d);
    CellLanes<8> c = cell_lanes<S::address, S::normalized, 8>(f, x, y);
    auto cells = [&](auto ax, auto ay) MV_LAMBDA_INLINE {
        put_result<Transposed>(out, paired_cells<Transposed, ax, ay>(d, c, cell_offsets<ax, ay>(f, c)));
    };
    return cells_in_reach<E>(f, c) && with_cell_blends<S::address, false>(c.x(), c.y(), 0xFF, cells);
}

template <int Mode, bool Transposed>
MV_BODY_ATTRS MV_REGPARM(2) float* read8_rest(float* out, const ImageDescriptor* d, __m256 x, __m256 y) {
    using S = Sampler<Mode>;
    if constexpr (S::linear) {
        put_result<Transposed>(
            out, read_groups<Mode, Transposed>(out, d, first_half(x), first_half(y), second_half(x), second_half(y)));
    } else {
        Indices8 n = nearest_indices8<Mode>(d, x, y);
        put_result<Transposed>(out, large_groups<Transposed>(out, d, n));
    }
    return out;
}

template <int Mode, bool Transposed>
MV_INLINE float* read8_2d(float* out, const ImageDescriptor* d, __m256 x, __m256 y) {
    using S = Sampler<Mode>;
    if constexpr (S::linear) {
        if (eight_cells<Mode, Transposed>(out, d, x, y)) return out;
    } else {
        if (!outgrows_cache<Extents::Size>(d)) {
            Indices8 n = nearest_indices8<Mode>(d, x, y);
            put_result<Transposed>(out, cached_groups<Transposed>(d, n));
            return out;
        }
    }
    return read8_rest<Mode, Transposed>(out, d, x, y);
}
#else
// x and y as they lie in the stack argument area: x[8], then y[8].
template <int Mode>
MV_INLINE Indices8 nearest_indices8(const ImageDescriptor* d, const float* xy) {
    using S = Sampler<Mode>;
    Indices n0 = nearest_indices<S::address, S::normalized>(d, _mm_load_ps(xy), _mm_load_ps(xy + 8)),
            n1 = nearest_indices<S::address, S::normalized>(d, _mm_load_ps(xy + 4), _mm_load_ps(xy + 12));
    return Indices8{n0, n1};
}

template <int Mode, bool Transposed>
MV_BODY_ATTRS MV_REGPARM(3) float* read8_rest(float* out, const ImageDescriptor* d, const float* xy) {
    using S = Sampler<Mode>;
    if constexpr (S::linear) {
        put_result<Transposed>(out, read_groups<Mode, Transposed>(out, d, _mm_load_ps(xy), _mm_load_ps(xy + 8),
                                                                  _mm_load_ps(xy + 4), _mm_load_ps(xy + 12)));
    } else {
        Indices8 n = nearest_indices8<Mode>(d, xy);
        put_result<Transposed>(out, large_groups<Transposed>(out, d, n));
    }
    return out;
}

template <int Mode, bool Transposed>
MV_INLINE float* read8_2d(float* out, const ImageDescriptor* d, const float* xy) {
    using S = Sampler<Mode>;
    if constexpr (S::linear) {
        constexpr Extents E = extents_of<S::address, S::normalized, true>();
        if (cells_fit<E>(d)) {
            CellFrame<4> f = cell_frame<4, S::address, S::normalized>(d);
            CellLanes<4> c0 = cell_lanes<S::address, S::normalized, 4>(f, _mm_load_ps(xy), _mm_load_ps(xy + 8)),
                         c1 = cell_lanes<S::address, S::normalized, 4>(f, _mm_load_ps(xy + 4), _mm_load_ps(xy + 12));
            auto cells = [&](auto ax, auto ay) MV_LAMBDA_INLINE {
                put_result<Transposed>(out,
                                       Result8{cells_result<Transposed, ax, ay>(d, c0, cell_offsets<ax, ay>(f, c0)),
                                               cells_result<Transposed, ax, ay>(d, c1, cell_offsets<ax, ay>(f, c1))});
            };
            if (cells_in_reach<E>(f, c0) && cells_in_reach<E>(f, c1) &&
                with_cell_blends<S::address>(c0.x() | c1.x() << 4, c0.y() | c1.y() << 4, 0xFF, cells))
                return out;
        }
    } else {
        if (!outgrows_cache<Extents::Size>(d)) {
            Indices8 n = nearest_indices8<Mode>(d, xy);
            put_result<Transposed>(out, cached_groups<Transposed>(d, n));
            return out;
        }
    }
    return read8_rest<Mode, Transposed>(out, d, xy);
}
#endif

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#if MV_HAS_AVX
#define MV_READ8_ENTRY(part, mode, tail, transposed)                                       \
    MV_YMM_RESULT_BUFFER_ENTRY(MV_NAME(__read8_2d_ff_, part, tail), Read8Body,             \
                               (float* out, const ImageDescriptor* d, __m256 x, __m256 y), \
                               read8_2d<(mode), (transposed)>(out, d, x, y))
#else
#define MV_READ8_ENTRY(part, mode, tail, transposed)                                \
    MV_RESULT_BUFFER_ENTRY(MV_NAME(__read8_2d_ff_, part, tail), Read8Body,          \
                           (float* out, const ImageDescriptor* d, const float* xy), \
                           read8_2d<(mode), (transposed)>(out, d, xy))
#endif

MV_FF_SAMPLERS(MV_READ8_ENTRY, _morvel_, false)
MV_FF_SAMPLERS(MV_READ8_ENTRY, _transposed_morvel_, true)
