// The eight-lane 2D reads: two four-lane reads of the same sampler, layout
// and build (lanes 0-3, then 4-7), each deciding for its own four lanes,
// joined into the caller's 128-byte result buffer after both have run. The
// buffer travels as the hidden address of a 128-byte return value: first
// integer argument (first stack argument on 32-bit x86, popped by the
// callee there), returned in rax/eax.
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
// Both groups gathering pixels (transposed): lane k of both in one vector,
// and the channels from those.
MV_INLINE Result8 paired_channels(const ImageDescriptor* d, const Indices& n0, const Indices& n1) {
    Addresses a0 = gather_addresses(d, n0.x, n0.y), a1 = gather_addresses(d, n1.x, n1.y);
    auto pair = [&](int k) MV_LAMBDA_INLINE { return join(load_pixel(a0.at[k]), load_pixel(a1.at[k])); };
    return channels_of_pairs(pair(0), pair(1), pair(2), pair(3));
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

// The groups on an image that outgrows the cache, from both groups'
// decisions: both walk in one loop over the eight lanes (see read4_2d.h)
// when both gather from a walk (a linear read: with the same blends), else
// each is read by its four-lane rules, lanes 0-3 first.
template <int Mode, bool Transposed>
MV_INLINE Result8 large_image_groups(const ImageDescriptor* d, __m128 x0, __m128 y0, __m128 x1, __m128 y1) {
    using S = Sampler<Mode>;
    if constexpr (S::linear) {
        Group g0 = linear_group<S::address, S::normalized>(d, x0, y0),
              g1 = linear_group<S::address, S::normalized>(d, x1, y1);
        if (walkable<S::address>(g0) && walkable<S::address>(g1) && g0.blend_x == g1.blend_x &&
            g0.blend_y == g1.blend_y && walking_rows(g0.y.j0) && walking_rows(g1.y.j0)) {
            WalkCells<8> c;
            c.put(0, d, g0);
            c.put(4, d, g1);
            PixelBuffer p;
            walk_cells(p, c, pitch32(d), g0.blend_x, g0.blend_y);
            return walked<Transposed>(p);
        }
        Quad first = linear_result<S::address, Transposed, true>(d, g0);
        Quad second = linear_result<S::address, Transposed, true>(d, g1);
        return joined<Transposed>(first, second);
    } else {
        Indices n0 = nearest_indices<S::address, S::normalized>(d, x0, y0),
                n1 = nearest_indices<S::address, S::normalized>(d, x1, y1);
        bool run0 = one_row_run(n0.x, n0.y), run1 = one_row_run(n1.x, n1.y);
        bool walk0 = walking_rows(n0.y), walk1 = walking_rows(n1.y);
        bool gathers = n0.border == 0 && n1.border == 0 && !run0 && !run1;
        if (gathers && walk0 && walk1) {
            AddressQueue<8> a;
            a.put(0, d, n0.x, n0.y);
            a.put(4, d, n1.x, n1.y);
            PixelBuffer p;
            walk_pixels(p, a);
            return walked<Transposed>(p);
        }
#if MV_HAS_AVX
        if constexpr (Transposed) {
            if (gathers) return paired_channels(d, n0, n1);
        }
#endif
        Quad first = nearest_result<Transposed>(d, n0, run0, walk0);
        Quad second = nearest_result<Transposed>(d, n1, run1, walk1);
        return joined<Transposed>(first, second);
    }
}

// Linear reads: the cells of eight lanes at once (read4_2d.h), where both
// groups have them with the same blends and neither shares its rows (which
// its one-row runs may read), else each group by its four-lane rules.
#if MV_HAS_AVX
// Lane k of both groups in one vector, (sample k | sample k + 4).
template <int K>
MV_INLINE __m256 paired_cell(const OffsetTaps& first, const OffsetTaps& second, const CellLanes<8>& c, bool blend_x,
                             bool blend_y) {
    auto taps = [&](int r, int offset) MV_LAMBDA_INLINE {
        return join(load_pixel(first.at(K, r, offset)), load_pixel(second.at(K, r, offset)));
    };
    return cell_blend(taps, _mm256_permute_ps(c.wx, K * 0x55), _mm256_permute_ps(c.wy, K * 0x55), blend_x, blend_y);
}
template <bool Transposed>
MV_INLINE Result8 paired_cells(const ImageDescriptor* d, const CellLanes<8>& c, __m256 offsets, bool blend_x,
                               bool blend_y) {
    OffsetTaps first = offset_taps(d, _mm256_castps256_ps128(offsets)),
               second = offset_taps(d, _mm256_extractf128_ps(offsets, 1));
    __m256 p0 = paired_cell<0>(first, second, c, blend_x, blend_y),
           p1 = paired_cell<1>(first, second, c, blend_x, blend_y),
           p2 = paired_cell<2>(first, second, c, blend_x, blend_y),
           p3 = paired_cell<3>(first, second, c, blend_x, blend_y);
    if constexpr (Transposed) return channels_of_pairs(p0, p1, p2, p3);
    return Result8{{low_halves(p0, p1), low_halves(p2, p3), high_halves(p0, p1), high_halves(p2, p3)}};
}
// Each group's rows: lanes 1-3 against lane 0, lanes 5-7 against lane 4.
MV_INLINE bool both_rows_apart(__m256 rows) {
    int apart = _mm256_movemask_ps(_mm256_cmp_ps(rows, _mm256_permute_ps(rows, 0), _CMP_NEQ_UQ));
    return (apart & 0x0F) != 0 && (apart & 0xF0) != 0;
}
#endif

// The four-lane reads of lanes 0-3 and 4-7, as the buffer holds them.
template <int Mode, bool Transposed>
MV_INLINE Result8 read_groups(const ImageDescriptor* d, __m128 x0, __m128 y0, __m128 x1, __m128 y1) {
    if (outgrows_cache(d)) return large_image_groups<Mode, Transposed>(d, x0, y0, x1, y1);
#if MV_HAS_AVX
    using S = Sampler<Mode>;
    if constexpr (!S::linear && Transposed) {
        // Both groups gathering pixels: lane k of both in one vector, and
        // the channels from those.
        Indices n0 = nearest_indices<S::address, S::normalized>(d, x0, y0),
                n1 = nearest_indices<S::address, S::normalized>(d, x1, y1);
        if (plain_gather(n0) && plain_gather(n1)) return paired_channels(d, n0, n1);
        Quad first = nearest_result<true, false>(d, n0);
        Quad second = nearest_result<true, false>(d, n1);
        return joined<true>(first, second);
    }
#endif
    // Lanes 0-3 first (not as arguments, whose order is open): a walk's
    // loads then stay in address order, which a large image's prefetch needs.
    Quad first = read4_2d<Mode, Transposed>(d, x0, y0);
    Quad second = read4_2d<Mode, Transposed>(d, x1, y1);
    return joined<Transposed>(first, second);
}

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

// The eight lanes as x0, y0 (lanes 0-3) and x1, y1 (lanes 4-7).
#if MV_HAS_AVX
MV_INLINE __m128 first_half(__m256 v) { return _mm256_castps256_ps128(v); }
MV_INLINE __m128 second_half(__m256 v) { return _mm256_extractf128_ps(v, 1); }
#endif

#if MV_HAS_AVX
template <int Mode, bool Transposed>
MV_INLINE void read8_2d(float* out, const ImageDescriptor* d, __m256 x, __m256 y) {
    using S = Sampler<Mode>;
    if constexpr (S::linear) {
        if (cells_fit(d)) {
            CellFrame<8> f = cell_frame<8>(d);
            CellLanes<8> c = cell_lanes<S::address, S::normalized, 8>(f, x, y);
            auto cells = [&](auto bx, auto by) MV_LAMBDA_INLINE {
                __m256 rows = first_taps<by>(f, c.fy);
                if (!both_rows_apart(rows)) return false;
                put_result<Transposed>(out, paired_cells<Transposed>(d, c, first_offsets<bx, by>(f, c, rows), bx, by));
                return true;
            };
            if (with_cell_blends<S::address>(c.x, c.y, 0xFF, cells)) return;
        }
    }
    put_result<Transposed>(
        out, read_groups<Mode, Transposed>(d, first_half(x), first_half(y), second_half(x), second_half(y)));
}
#else
// x and y as they lie in the stack argument area: x[8], then y[8].
template <int Mode, bool Transposed>
MV_INLINE float* read8_2d(float* out, const ImageDescriptor* d, const float* xy) {
    using S = Sampler<Mode>;
    if constexpr (S::linear) {
        if (cells_fit(d)) {
            CellFrame<4> f = cell_frame<4>(d);
            CellLanes<4> c0 = cell_lanes<S::address, S::normalized, 4>(f, _mm_load_ps(xy), _mm_load_ps(xy + 8)),
                         c1 = cell_lanes<S::address, S::normalized, 4>(f, _mm_load_ps(xy + 4), _mm_load_ps(xy + 12));
            auto cells = [&](auto bx, auto by) MV_LAMBDA_INLINE {
                __m128 rows0 = first_taps<by>(f, c0.fy), rows1 = first_taps<by>(f, c1.fy);
                if (!rows_apart(rows0) || !rows_apart(rows1)) return false;
                put_result<Transposed>(
                    out, Result8{cells_result<Transposed, bx, by>(d, c0, first_offsets<bx, by>(f, c0, rows0)),
                                 cells_result<Transposed, bx, by>(d, c1, first_offsets<bx, by>(f, c1, rows1))});
                return true;
            };
            if (with_cell_blends<S::address>(c0.x | c1.x << 4, c0.y | c1.y << 4, 0xFF, cells)) return out;
        }
    }
    put_result<Transposed>(out, read_groups<Mode, Transposed>(d, _mm_load_ps(xy), _mm_load_ps(xy + 8),
                                                              _mm_load_ps(xy + 4), _mm_load_ps(xy + 12)));
    return out;
}
#endif

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#if MV_HAS_AVX
#define MV_READ8_ENTRY(part, mode, tail, transposed)                                                             \
    extern "C" MV_NS::forms::Read8Result MV_NAME(__read8_2d_ff_, part, tail)(const ImageDescriptor* d, __m256 x, \
                                                                             __m256 y) {                         \
        MV_NS::forms::Read8Result r;                                                                             \
        MV_NS::read8_2d<(mode), (transposed)>(r.f, d, x, y);                                                     \
        return r;                                                                                                \
    }
#else
#define MV_READ8_ENTRY(part, mode, tail, transposed)                                \
    MV_RESULT_BUFFER_ENTRY(MV_NAME(__read8_2d_ff_, part, tail), Read8Body,          \
                           (float* out, const ImageDescriptor* d, const float* xy), \
                           read8_2d<(mode), (transposed)>(out, d, xy))
#endif

MV_FF_SAMPLERS(MV_READ8_ENTRY, _morvel_, false)
MV_FF_SAMPLERS(MV_READ8_ENTRY, _transposed_morvel_, true)
