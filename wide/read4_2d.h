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

#include <bit>
#include <type_traits>

#include "core/group.h"
#include "core/rules.h"

namespace MV_NS {
namespace {

// The lanes with a negative index in x or y.
MV_INLINE int negative_lanes(__m128i x, __m128i y) { return _mm_movemask_ps(as_float(_mm_or_si128(x, y))); }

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

// ---- Walks over large images ------------------------------------------
// The processor's prefetcher follows a walk across the rows of a large
// image (a warp, a rotation) only where one load instruction makes all of
// a tap's loads: the same addresses loaded through one instruction per
// lane ran two to three times slower than through one instruction for all
// lanes, and equally fast from the cache. On an image that outgrows the
// cache the gathers of a read therefore run as one loop over its lanes,
// each tap loaded by one instruction in lane order; an image that stays
// in the cache keeps the unrolled gathers, which take fewer instructions.
// Both make the same loads and blends, so the values are the same.

// The walk keeps its lanes in registers, as queues that move on by one lane
// per turn of the loop: a load whose address came from a store to the stack
// was as slow as the unrolled gather.

// The first-tap addresses of N lanes (four or eight): the gather words, two
// lanes per register (on 32-bit x86 their low halves).
template <int N>
struct AddressQueue {
    __m128i w[N / 2];

    MV_INLINE void put(int first, const ImageDescriptor* d, __m128i x, __m128i y) {
        Words4 a = pixel_words(gather_frame(d), x, y);
        w[first / 2] = a.lo;
        w[first / 2 + 1] = a.hi;
    }
    MV_INLINE const char* front() const {
#if defined(__x86_64__)
        return reinterpret_cast<const char*>(_mm_cvtsi128_si64(w[0]));
#else
        return reinterpret_cast<const char*>(_mm_cvtsi128_si32(w[0]));
#endif
    }
    MV_INLINE void pop() {
        auto next = [](__m128i a, __m128i b) MV_LAMBDA_INLINE {
            return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
        };
        w[0] = next(w[0], w[1]);
        if constexpr (N == 8) {
            w[1] = next(w[1], w[2]);
            w[2] = next(w[2], w[3]);
        }
        w[N / 2 - 1] = _mm_unpackhi_epi64(w[N / 2 - 1], w[N / 2 - 1]);
    }
};

// One float per lane (a weight), four lanes per register.
template <int N>
struct FloatQueue {
    __m128 v[N / 4];

    MV_INLINE __m128 front() const { return splat<0>(v[0]); }
    MV_INLINE void pop() {
        if constexpr (N == 8) v[0] = _mm_move_ss(v[0], v[1]);
        v[0] = _mm_shuffle_ps(v[0], v[0], _MM_SHUFFLE(0, 3, 2, 1));
        if constexpr (N == 8) v[1] = _mm_shuffle_ps(v[1], v[1], _MM_SHUFFLE(0, 3, 2, 1));
    }
};

// The pixels of four lanes, in registers: each turn's at the back.
struct PixelQueue {
    __m128 p[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};

    MV_INLINE void put(int, __m128 v) {
        p[0] = p[1];
        p[1] = p[2];
        p[2] = p[3];
        p[3] = v;
    }
    MV_INLINE Quad group() const { return quad_of(p[0], p[1], p[2], p[3]); }
};
// The pixels of eight lanes in 32 floats of memory (eight registers more
// than the SSE builds have), the last lane first: in lane order GCC merges
// two neighbours' 16-byte loads into one 32-byte load, which forwards from
// neither store.
struct PixelBuffer {
    float* f;

    MV_INLINE void put(int i, __m128 v) { _mm_storeu_ps(f + 4 * (7 - i), v); }
    MV_INLINE __m128 pixel(int i) const { return _mm_loadu_ps(f + 4 * (7 - i)); }
    // Lanes first to first + 3.
    MV_INLINE Quad group(int first) const {
        return quad_of(pixel(first), pixel(first + 1), pixel(first + 2), pixel(first + 3));
    }
};

// How a group's lanes go, from their steps from lane 0 to lane 3 and from
// lane 1 to lane 3: along its rows (both x steps at least 2 pixels right,
// both y steps within one row), or down its columns (both y steps at least
// 2 rows down, both x steps within one pixel), or neither (0); a diagonal
// group (45 degrees) is neither. On an image that outgrows the cache a loop
// over the lanes through one load instruction keeps up with the prefetch of
// a walk along the rows, where each lane's own load instruction (the
// unrolled gather) ran 1.6 to 3 times slower; down the columns, across rows
// at steeper angles and on diagonals the unrolled gather was as fast or
// faster (1.3 to 1.9 times down the columns of a 16 MiB image, whose lanes
// lie a row pitch apart), and so it is for scattered lanes.
enum Walk { kAlongRows = 0x0088, kDownColumns = 0x0022 };
MV_INLINE int walk_of(__m128i x, __m128i y) {
    // (x3 - x0, y3 - y0, x3 - x1, y3 - y1), and the signs of each step - 2
    // and each step + 1 in one mask of their 16-bit saturations (each sign
    // in a high byte): along the rows sx - 2 >= 0 > sy - 2 and sy + 1 >= 0,
    // down the columns sy - 2 >= 0 > sx - 2 and sx + 1 >= 0.
    __m128i hi = _mm_unpackhi_epi32(x, y);
    __m128i steps = _mm_sub_epi32(_mm_unpackhi_epi64(hi, hi), _mm_unpacklo_epi32(x, y));
#if defined(__x86_64__)
    // The steps saturated to 16 bits twice over, and both sums at once (also
    // saturated) with a constant of the library's read-only data as operand.
    __m128i sums = _mm_adds_epi16(_mm_packs_epi32(steps, steps), _mm_setr_epi16(-2, -2, -2, -2, 1, 1, 1, 1));
#else
    // (Constants in registers, where the library's data takes the GOT
    // pointer.)
    __m128i ones = all_ones();
    __m128i sums = _mm_packs_epi32(_mm_add_epi32(steps, _mm_slli_epi32(ones, 1)), _mm_sub_epi32(steps, ones));
#endif
    return _mm_movemask_epi8(sums) & 0xAAAA;
}
MV_INLINE bool walks_along_rows(__m128i x, __m128i y) { return walk_of(x, y) == kAlongRows; }

// One pixel per lane (nearest).
template <int N, typename Out>
MV_INLINE void walk_pixels(Out& out, AddressQueue<N> a) {
#pragma GCC unroll 1
    for (int i = 0; i < N; ++i) {
        out.put(i, load_pixel(a.front()));
        a.pop();
    }
}

// ---- Nearest ----------------------------------------------------------

// The result in the layout asked for, from pixels.
template <bool Transposed>
MV_INLINE Quad laid_out(const Quad& q) {
    if constexpr (Transposed) return transpose(q);
    return q;
}

#if !MV_HAS_AVX
// The channels of four pixels in memory, loaded by halves: (r g) of pixels
// 0 and 1 in one register, of 2 and 3 in another, then (b a) alike, which
// leaves one shuffle per channel. (Loading whole pixels takes a transpose
// of eight shuffles and the register copies of its non-VEX forms.)
MV_INLINE Quad channels_at(const char* p0, const char* p1, const char* p2, const char* p3) {
    auto pair = [](const char* a, const char* b, int half) MV_LAMBDA_INLINE {
        __m128 lo = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(a + 8 * half)));
        return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(b + 8 * half));
    };
    __m128 rg01 = pair(p0, p1, 0), rg23 = pair(p2, p3, 0), ba01 = pair(p0, p1, 1), ba23 = pair(p2, p3, 1);
    return quad_of(
        _mm_shuffle_ps(rg01, rg23, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(rg01, rg23, _MM_SHUFFLE(3, 1, 3, 1)),
        _mm_shuffle_ps(ba01, ba23, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(ba01, ba23, _MM_SHUFFLE(3, 1, 3, 1)));
}
#endif

template <bool Border, bool Transposed>
MV_INLINE Quad gathered_pixels(const ImageDescriptor* d, __m128i x, __m128i y, int border) {
#if !MV_HAS_AVX
    if constexpr (Transposed && !Border) {
        Addresses a = gather_addresses(d, x, y);
        return channels_at(a.at[0], a.at[1], a.at[2], a.at[3]);
    }
#endif
    if constexpr (Transposed) return transpose_split(gather<Border, true>(d, x, y, border));
    return gather<Border>(d, x, y, border);
}

// Lanes 1-3 each one pixel right of the lane before, all in lane 0's row:
// the same test as x + (0, -1, -2, -3) == x[0], in wrapping arithmetic,
// without a constant.
MV_INLINE bool one_row_run(__m128i x, __m128i y) {
    __m128i same_row = _mm_cmpeq_epi32(y, broadcast<0>(y));
    __m128i next = _mm_cmpeq_epi32(x, _mm_sub_epi32(_mm_slli_si128(x, 4), all_ones()));
    return (_mm_movemask_ps(as_float(_mm_and_si128(same_row, next))) | 1) == 0xF;
}

// A group's pixel indices.
struct Indices {
    __m128i x, y;
    int inside;  // CLAMP: the lanes inside the image (bit i: lane i); else 0xF

    // The lanes outside (border lanes), computed only where a path takes
    // them, after the test of `inside` that leads there.
    MV_INLINE int border() const { return inside ^ 0xF; }
};
#if MV_HAS_SSE41 && !MV_HAS_AVX
// CLAMP in the SSE4.1 build: the index of floor(c) tells the lanes inside
// the image, index < S as unsigned numbers with S the extent converted
// from size (integral, so exactly; c in (-1, 0) gives -1, a NaN or
// c >= 2^31 gives 2^31, which no extent exceeds), and inside it is the
// index of trunc(c). Fewer instructions than the float compares, which
// copy their operand.
template <bool Normalized>
MV_INLINE Indices clamp_indices(const ImageDescriptor* d, __m128 x, __m128 y) {
    __m128 size = load_size(d);
    if constexpr (Normalized) {
        x = _mm_mul_ps(x, broadcast<0>(size));
        y = _mm_mul_ps(y, broadcast<1>(size));
    }
    __m128i S = _mm_cvttps_epi32(size);  // lanes 2 and 3, whatever they hold, go unused
    __m128i ix = _mm_cvttps_epi32(_mm_floor_ps(x)), iy = _mm_cvttps_epi32(_mm_floor_ps(y));
    __m128i outside = _mm_or_si128(_mm_cmpeq_epi32(_mm_max_epu32(ix, broadcast<0>(S)), ix),
                                   _mm_cmpeq_epi32(_mm_max_epu32(iy, broadcast<1>(S)), iy));
    return Indices{ix, iy, _mm_movemask_ps(as_float(outside)) ^ 0xF};
}
#endif
template <int A, bool Normalized>
MV_INLINE Indices nearest_indices(const ImageDescriptor* d, __m128 x, __m128 y) {
#if MV_HAS_SSE41 && !MV_HAS_AVX
    if constexpr (A == kClamp) return clamp_indices<Normalized>(d, x, y);
#endif
    __m128 size = load_size(d);
    __m128 W = broadcast<0>(size), H = broadcast<1>(size);
    __m128 cx = scaled_coordinate<A, Normalized>(x, W);
    __m128 cy = scaled_coordinate<A, Normalized>(y, H);
    Indices n{nearest_index<A>(cx, W), nearest_index<A>(cy, H), 0xF};
    // A lane outside the image in either axis (NaN included) is a border
    // lane: the border colour, not loaded.
    if constexpr (A == kClamp) n.inside = _mm_movemask_ps(_mm_and_ps(nearest_inside(cx, W), nearest_inside(cy, H)));
    return n;
}

// A gather's result by 32-bit offsets, on an image where they fit (the
// border lanes as load_lanes leaves them).
template <bool Transposed, bool Border = false>
MV_INLINE Quad offset_gather_result(const ImageDescriptor* d, const Indices& n) {
#if MV_HAS_SSE41
    Offsets4 o = pixel_offsets(d, n.x, n.y);
#if !MV_HAS_AVX
    if constexpr (Transposed && !Border)
        return channels_at(offset_address<0>(o), offset_address<1>(o), offset_address<2>(o), offset_address<3>(o));
#endif
    auto one = [&](auto k) MV_LAMBDA_INLINE {
        if (Border && !((n.inside >> k) & 1)) return _mm_setzero_ps();
        return load_pixel(offset_address<k>(o));
    };
    Quad q = quad_in<Transposed>(one(Index<0>{}), one(Index<1>{}), one(Index<2>{}), one(Index<3>{}));
    if constexpr (Transposed) return transpose_split(q);
    return q;
#else
    return gathered_pixels<Border, Transposed>(d, n.x, n.y, n.border());
#endif
}
// A plain gather's result, by the walk's loop where `walk`, else by
// offsets where they fit the image.
template <bool Transposed>
MV_INLINE Quad plain_gather_result(const ImageDescriptor* d, const Indices& n, bool walk) {
    if (walk) {
        AddressQueue<4> a;
        a.put(0, d, n.x, n.y);
        PixelQueue p;
        walk_pixels(p, a);
        return laid_out<Transposed>(p.group());
    }
    if (offsets_fit<Extents::Size>(d)) return offset_gather_result<Transposed>(d, n);
    return gathered_pixels<false, Transposed>(d, n.x, n.y, 0);
}
// The result in the layout asked for: a gather's pixels come in split
// order and take its transpose, the block's come in pixel order (the same
// loads in both layouts). From the group's decisions: its lanes are a
// one-row run, or it walks (on an image that outgrows the cache).
template <bool Transposed>
MV_INLINE Quad run_result(const ImageDescriptor* d, const Indices& n) {
    return laid_out<Transposed>(load_block(pixel_address(d, lane<0>(n.x), lane<0>(n.y))));
}
template <bool Transposed>
MV_INLINE Quad nearest_result(const ImageDescriptor* d, const Indices& n, bool run, bool walk) {
    if (__builtin_expect(n.inside != 0xF, 0)) return gathered_pixels<true, Transposed>(d, n.x, n.y, n.border());
    if (run) return run_result<Transposed>(d, n);
    return plain_gather_result<Transposed>(d, n, walk);
}
// A group's result from the cached gathers: wholly outside the image the
// border colour, else the gathers with or without border lanes. (From the
// cache a one-row run takes fewer instructions this way than by its test
// and a block load: the same loads.)
template <bool Transposed>
MV_INLINE Quad cached_result(const ImageDescriptor* d, const Indices& n) {
    if (__builtin_expect(n.inside != 0xF, 0)) {
        if (n.inside == 0) return Quad{};
        return offset_gather_result<Transposed, true>(d, n);
    }
    return offset_gather_result<Transposed>(d, n);
}
// The same, each decision made only where the one before leaves it open.
// With Walks the image's size is asked: one that stays in the cache
// gathers by offsets, a large one walks where its lanes do (a one-row run
// among them); without, the gathers take the form that serves every image.
template <bool Transposed, bool Walks>
MV_INLINE Quad nearest_result(const ImageDescriptor* d, const Indices& n) {
    if (Walks && !outgrows_cache<Extents::Size>(d)) return cached_result<Transposed>(d, n);
    if (__builtin_expect(n.inside != 0xF, 0)) return gathered_pixels<true, Transposed>(d, n.x, n.y, n.border());
    if (Walks) return plain_gather_result<Transposed>(d, n, walks_along_rows(n.x, n.y));
    if (one_row_run(n.x, n.y)) return run_result<Transposed>(d, n);
    return plain_gather_result<Transposed>(d, n, false);
}

template <int A, bool Normalized, bool Transposed, bool Walks>
MV_INLINE Quad read4_2d_nearest(const ImageDescriptor* d, __m128 x, __m128 y) {
    return nearest_result<Transposed, Walks>(d, nearest_indices<A, Normalized>(d, x, y));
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
struct UnitBlends {
#if MV_HAS_AVX
    __m256 wx, wy;  // the lanes' weights, paired (paired_weights)
#else
    __m128 wx, wy;  // the lanes' weights
#endif
    bool blend_x, blend_y;
};
template <bool Split>
MV_INLINE UnitBlends unit_blends(__m128 wx, __m128 wy, bool blend_x, bool blend_y) {
#if MV_HAS_AVX
    return UnitBlends{paired_weights<Split>(wx), paired_weights<Split>(wy), blend_x, blend_y};
#else
    return UnitBlends{wx, wy, blend_x, blend_y};
#endif
}
// The samples of such cells, from taps(r, offset): the first taps of row r
// (0 or 1), offset 16 the second ones; a pixel, a pair of pixels or a quad.
// x within each row, then y.
template <typename Taps, typename W>
MV_INLINE auto cell_blend(Taps taps, const W& wx, const W& wy, bool blend_x, bool blend_y) {
    auto row = [&](int r) MV_LAMBDA_INLINE {
        auto p = taps(r, 0);
        if (!blend_x) return p;
        return lerp(p, taps(r, 16), wx);
    };
    auto r0 = row(0);
    if (!blend_y) return r0;
    return lerp(r0, row(1), wy);
}
// The taps' addresses: at(i, r, offset) is lane i's first tap in its row r
// (0 or 1), plus offset bytes.
struct LaneTaps {
    Addresses a;
    uintptr_t pitch;
    MV_INLINE const char* at(int i, int r, int offset) const { return a.at[i] + (r ? pitch : 0) + offset; }
};
// (The SSE builds blend lane by lane, so that the weights do not take four
// registers per axis beside the taps; the AVX build pairs of lanes at once.)
template <bool Split, typename Taps>
MV_INLINE Quad unit_cells(const Taps& t, const UnitBlends& b) {
#if !MV_HAS_AVX
    auto lane = [&](auto k) MV_LAMBDA_INLINE {
        return cell_blend([&](int r, int offset) MV_LAMBDA_INLINE { return load_pixel(t.at(k, r, offset)); },
                          splat<k>(b.wx), splat<k>(b.wy), b.blend_x, b.blend_y);
    };
    return Quad{{lane(Index<0>{}), lane(Index<1>{}), lane(Index<2>{}), lane(Index<3>{})}};
#else
    auto taps = [&](int r, int offset) MV_LAMBDA_INLINE {
        auto one = [&](int i) MV_LAMBDA_INLINE { return load_pixel(t.at(i, r, offset)); };
        return quad_in<Split>(one(0), one(1), one(2), one(3));
    };
    return cell_blend(taps, weights<Split>(b.wx), weights<Split>(b.wy), b.blend_x, b.blend_y);
#endif
}

// A walk's unit cells: lanes first to first + 3 of the loop from a group
// with unit steps.
template <int N>
struct WalkCells {
    AddressQueue<N> a;
    FloatQueue<N> wx, wy;

    MV_INLINE void put(int first, const ImageDescriptor* d, const Group& g) {
        a.put(first, d, g.x.j0, g.y.j0);
        wx.v[first / 4] = g.x.w;
        wy.v[first / 4] = g.y.w;
    }
};
// Each lane's sample from its first tap's address, as unit_cells blends it.
template <int N, typename Out>
MV_INLINE void walk_cells(Out& out, WalkCells<N> c, uintptr_t pitch, bool blend_x, bool blend_y) {
#pragma GCC unroll 1
    for (int i = 0; i < N; ++i) {
        const char* a = c.a.front();
        auto taps = [&](int r, int offset) MV_LAMBDA_INLINE { return load_pixel(a + (r ? pitch : 0) + offset); };
        out.put(i, cell_blend(taps, c.wx.front(), c.wy.front(), blend_x, blend_y));
        c.a.pop();
        c.wx.pop();
        c.wy.pop();
    }
}
// CLAMP: a tap outside the image (index -1) in some lane.
MV_INLINE bool border_taps(const Group& g) {
    __m128i any = _mm_or_si128(_mm_or_si128(g.x.j0, g.x.j1), _mm_or_si128(g.y.j0, g.y.j1));
    return _mm_movemask_ps(as_float(any)) != 0;
}
// A group the walk's loop can read: unit steps and no border tap.
template <int A>
MV_INLINE bool walkable(const Group& g) {
    return g.unit_steps && (A != kClamp || !border_taps(g));
}

// The gathers of a read: transposed, in split order and transposed from it.
template <bool Border, bool Split>
MV_INLINE Quad gathers(const ImageDescriptor* d, const Group& g) {
    if (!Border && g.unit_steps)
        return unit_cells<Split>(LaneTaps{lane_addresses(d, g.x.j0, g.y.j0), pitch32(d)},
                                 unit_blends<Split>(g.x.w, g.y.w, g.blend_x, g.blend_y));
    return gathered<Border, Split>(d, g);
}
// (A read that takes no extent from its descriptor cannot tell a large
// image: it keeps the gathers, which serve every image.)
template <bool Border, bool Transposed, bool Walks, Extents E>
MV_INLINE Quad gathered_result(const ImageDescriptor* d, const Group& g) {
    if constexpr (Walks && !Border && E != Extents::None) {
        if (g.unit_steps && outgrows_cache<E>(d) && walks_along_rows(g.x.j0, g.y.j0)) {
            WalkCells<4> c;
            c.put(0, d, g);
            PixelQueue p;
            walk_cells(p, c, pitch32(d), g.blend_x, g.blend_y);
            return laid_out<Transposed>(p.group());
        }
    }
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

// A group's taps and decisions.
template <int A, bool Normalized>
MV_INLINE Group linear_group(const ImageDescriptor* d, __m128 x, __m128 y) {
    __m128 cx = x, cy = y;
    if constexpr (linear_takes_size<A, Normalized>()) {
        __m128 size = load_size(d);
        cx = scaled_coordinate<A, Normalized>(x, broadcast<0>(size));
        cy = scaled_coordinate<A, Normalized>(y, broadcast<1>(size));
    }
    __m128i M = linear_takes_max_index<A>() ? load_max_index(d) : _mm_setzero_si128();
    Group g;
    g.x = linear_taps<A>(cx, broadcast<0>(M));
    g.y = linear_taps<A>(cy, broadcast<1>(M));
    decide_steps(g);
    return g;
}

// The result in the layout asked for: every path transposes its own (the
// gathers from split order, the one-row runs from pixels).
template <int A, bool Normalized, bool Transposed, bool Walks>
MV_INLINE Quad linear_result(const ImageDescriptor* d, const Group& g) {
    constexpr Extents E = extents_of<A, Normalized, true>();
    if constexpr (A == kClamp) {
        // A border tap anywhere: gathers of the taps inside the image only.
        if (__builtin_expect(border_taps(g), 0)) return gathered_result<true, Transposed, Walks, E>(d, g);
    }

    __m128i rows =
        _mm_and_si128(_mm_cmpeq_epi32(g.y.j0, broadcast<0>(g.y.j0)), _mm_cmpeq_epi32(g.y.j1, broadcast<0>(g.y.j1)));
    if (!all_lanes(rows)) return gathered_result<false, Transposed, Walks, E>(d, g);

    // The rows are shared: try the one-row runs, with the lane offsets the
    // host supplies.
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(d->runtime_constants->lane_index_vector));
    __m128i x0 = broadcast<0>(g.x.j0), x1 = broadcast<0>(g.x.j1);
    __m128i a0 = _mm_sub_epi32(g.x.j0, v), a1 = _mm_sub_epi32(g.x.j1, v);
    bool consecutive = all_lanes(_mm_and_si128(_mm_cmpeq_epi32(a0, x0), _mm_cmpeq_epi32(a1, x1)));
    if (!consecutive) {
        // Every second pixel: lane i's first tap 2i right of lane 0's, its
        // second tap next to it.
        __m128i b0 = _mm_sub_epi32(a0, v), b1 = _mm_sub_epi32(a1, v);
        bool every_second = all_lanes(_mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(b0, x0), _mm_cmpeq_epi32(b1, x1)),
                                                    _mm_cmpeq_epi32(_mm_sub_epi32(b1, int_one()), b0)));
        if (!every_second) return gathered_result<false, Transposed, Walks, E>(d, g);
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

// ---- Linear: cells inside a small image -------------------------------
// Most groups of a warp or a rotation have every lane between pixel
// centres and away from the edges: each lane then has two taps along each
// axis, the second one pixel right of (one row below) the first, none of
// them clamped, wrapped or outside the image. Such groups are found on the
// float taps directly, before any integer index is formed, four or (in the
// eight-lane reads) eight lanes at once, and their first taps' addresses
// come from one float sum per lane. Under CLAMP_TO_EDGE so are groups
// whose lanes have one tap along an axis, clamped to the edge, in some
// lanes or all. Every other group takes the rules above. Both make the
// same loads and blends, so the values are the same (and from the cache
// the cells cost fewer instructions than a one-row run's block loads).

// Vectors of lanes: __m128 (four lanes), or __m256 (eight, the AVX build).
MV_INLINE __m128 vmin(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
MV_INLINE __m128 vmax(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
MV_INLINE __m128 vfloor(__m128 v) { return floor_ps(v); }
MV_INLINE __m128 vrint(__m128 v) { return rint_ps(v); }
MV_INLINE __m128 vless(__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); }
MV_INLINE __m128 vnot_less_equal(__m128 a, __m128 b) { return _mm_cmpnle_ps(a, b); }
MV_INLINE __m128 vand(__m128 a, __m128 b) { return _mm_and_ps(a, b); }
MV_INLINE __m128 vandnot(__m128 a, __m128 b) { return _mm_andnot_ps(a, b); }
MV_INLINE int signs(__m128 v) { return _mm_movemask_ps(v); }
#if MV_HAS_AVX
MV_INLINE __m256 vmin(__m256 a, __m256 b) { return _mm256_min_ps(a, b); }
MV_INLINE __m256 vmax(__m256 a, __m256 b) { return _mm256_max_ps(a, b); }
MV_INLINE __m256 vfloor(__m256 v) { return _mm256_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
MV_INLINE __m256 vrint(__m256 v) { return _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
MV_INLINE __m256 vless(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
MV_INLINE __m256 vnot_less_equal(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_NLE_UQ); }
MV_INLINE __m256 vand(__m256 a, __m256 b) { return _mm256_and_ps(a, b); }
MV_INLINE __m256 vandnot(__m256 a, __m256 b) { return _mm256_andnot_ps(a, b); }
MV_INLINE int signs(__m256 v) { return _mm256_movemask_ps(v); }
#endif
// Field lane K of a descriptor's size or max_index in all four lanes: one
// load that spreads it in the AVX build, a non-destructive shuffle of the
// whole field in the SSE builds.
template <int K>
MV_INLINE __m128 field_lane(const void* field) {
    const float* f = static_cast<const float*>(field);
#if MV_HAS_AVX
    return _mm_broadcast_ss(f + K);
#else
    return splat<K>(_mm_load_ps(f));
#endif
}

// The vector of N lanes (4, or 8 in the AVX build): a vector spread to
// them, a constant in every lane (made in registers), N floats from memory,
// and a descriptor field's lane K in every lane (a float, or an int32 as a
// float).
template <int N>
struct LaneVector;
template <>
struct LaneVector<4> {
    using type = __m128;
    static MV_INLINE __m128 spread(__m128 c) { return c; }
    static MV_INLINE __m128 zero() { return _mm_setzero_ps(); }
    static MV_INLINE __m128 constant(float c) { return float_constant(std::bit_cast<uint32_t>(c)); }
    static MV_INLINE __m128 load(const float* p) { return _mm_load_ps(p); }
    template <int K>
    static MV_INLINE __m128 field(const void* f) {
        return field_lane<K>(f);
    }
    template <int K>
    static MV_INLINE __m128 int_field(const void* f) {
        return _mm_cvtepi32_ps(_mm_castps_si128(field<K>(f)));
    }
};
#if MV_HAS_AVX
template <>
struct LaneVector<8> {
    using type = __m256;
    static MV_INLINE __m256 spread(__m128 c) { return join(c, c); }
    static MV_INLINE __m256 zero() { return _mm256_setzero_ps(); }
    static MV_INLINE __m256 constant(float c) { return spread(LaneVector<4>::constant(c)); }
    static MV_INLINE __m256 load(const float* p) { return _mm256_load_ps(p); }
    template <int K>
    static MV_INLINE __m256 field(const void* f) {
        return _mm256_broadcast_ss(static_cast<const float*>(f) + K);
    }
    template <int K>
    static MV_INLINE __m256 int_field(const void* f) {
        return _mm256_cvtepi32_ps(_mm256_castps_si256(field<K>(f)));
    }
};
#endif
template <int N>
using Vec = typename LaneVector<N>::type;

// A cached image: a footprint within 1 MiB puts every pixel within 1 MiB
// of pixel (0, 0), so that the cells' float sums are exact, and so is the
// pitch wherever a second row is read (an image of one row reads row 0
// only, whatever its pitch; a pitch of 0 makes every row row 0, whatever
// the height). A read that takes no extent from its descriptor asks the
// same of its lanes' taps instead (taps_in_reach).
template <Extents E>
MV_INLINE bool cells_fit(const ImageDescriptor* d) {
    if constexpr (E == Extents::None)
        return (void)d, true;
    else
        return !outgrows_cache<E>(d);
}
// The bytes of a cached image in pixels, the reach of the cells' taps.
constexpr float kCachedImagePixels = float(kCachedImageBytes / 16);

// The constants of the float rules, in vectors of lanes: the rules' own.
// (On 32-bit x86, where the library's data takes the GOT pointer, they are
// made in registers.)
template <int N>
struct RuleConstants {
    Vec<N> zero, half, one;
};
#if defined(__x86_64__)
// On x86-64 from the library's read-only data, through one address that
// the compiler may not see through: every use is then a memory operand,
// where a known value costs a load and a shuffle of its own.
struct alignas(32) RuleConstantData {
    float half[8], one[8];
};
inline constexpr RuleConstantData kRuleConstantData = {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
                                                       {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}};
#endif
template <int N>
MV_INLINE RuleConstants<N> rule_constants() {
    using L = LaneVector<N>;
#if defined(__x86_64__)
    const RuleConstantData* k = &kRuleConstantData;
    __asm__("" : "+r"(k));
    return RuleConstants<N>{L::zero(), L::load(k->half), L::load(k->one)};
#else
    return RuleConstants<N>{L::zero(), L::spread(float_half()), L::spread(float_one())};
#endif
}

// The float extents W and largest indices M of the lanes' axes: x and y
// each in N lanes; in the four-lane reads of the AVX build both in one
// vector (x | y), so that one set of operations takes both axes' rules.
template <int N>
struct CellAxes {
    Vec<N> W, H, Mx, My;
    RuleConstants<N> k;
};
#if MV_HAS_AVX
template <>
struct CellAxes<4> {
    __m256 W, M;
    RuleConstants<8> k;
};
#endif
// Only the fields the rules of address mode A take are read (the extents W
// and the largest indices M, core/rules.h); the others stay zero.
template <int N, int A, bool Normalized>
MV_INLINE CellAxes<N> cell_axes(const ImageDescriptor* d) {
    using L = LaneVector<N>;
    CellAxes<N> a{};
#if MV_HAS_AVX
    if constexpr (N == 4) {
        if constexpr (linear_takes_size<A, Normalized>()) a.W = join(field_lane<0>(d->size), field_lane<1>(d->size));
        if constexpr (linear_takes_max_index<A>())
            a.M =
                _mm256_cvtepi32_ps(_mm256_castps_si256(join(field_lane<0>(d->max_index), field_lane<1>(d->max_index))));
        a.k = rule_constants<8>();
    } else
#endif
    {
        if constexpr (linear_takes_size<A, Normalized>()) {
            a.W = L::template field<0>(d->size);
            a.H = L::template field<1>(d->size);
        }
        if constexpr (linear_takes_max_index<A>()) {
            a.Mx = L::template int_field<0>(d->max_index);
            a.My = L::template int_field<1>(d->max_index);
        }
        a.k = rule_constants<N>();
    }
    return a;
}

// A pitch in pixels (a multiple of 16 bytes below 2^32) as a float in every
// lane, exact below 2^24 pixels.
MV_INLINE __m128 pitch_in_pixels(uint32_t bytes) {
    return broadcast<0>(_mm_cvtsi32_ss(_mm_setzero_ps(), static_cast<int32_t>(bytes >> 4)));
}

// What the lanes of one call share.
template <int N>
struct CellFrame {
    using V = Vec<N>;
    CellAxes<N> axes;
    V pitch16;  // the row pitch in pixels
    // The rules' constants in the offsets' lanes.
    MV_INLINE V zero() const { return offset_lanes(axes.k.zero); }
    MV_INLINE V half() const { return offset_lanes(axes.k.half); }
    MV_INLINE V one() const { return offset_lanes(axes.k.one); }

   private:
    template <typename K>
    static MV_INLINE V offset_lanes(K v) {
        if constexpr (sizeof(K) == sizeof(V)) return v;
#if MV_HAS_AVX
        else
            return first_half(v);  // (x | y): lanes 0-3
#endif
    }
};
template <int N, int A, bool Normalized>
MV_INLINE CellFrame<N> cell_frame(const ImageDescriptor* d) {
    CellFrame<N> f;
    f.axes = cell_axes<N, A, Normalized>(d);
    f.pitch16 = LaneVector<N>::spread(pitch_in_pixels(static_cast<uint32_t>(pitch32(d))));
    return f;
}

// The coordinate c of linear_taps, as scaled_coordinate forms it.
template <int A, bool Normalized, int N, typename V = Vec<N>>
MV_INLINE V cell_coordinate(const RuleConstants<N>& k, V u, V W) {
    if constexpr (A == kNone || A == kClamp) {
        return Normalized ? u * W : u;
    } else if constexpr (A == kEdge) {
        if constexpr (Normalized) return vmax(vmin(u, k.one), k.zero) * W;
        return vmax(vmin(u, W), k.zero);
    } else if constexpr (A == kRepeat) {
        return (u - vfloor(u)) * W;
    } else {
        V r = vrint(k.half * u);
        return vand(u - (r + r), LaneVector<N>::spread(abs_mask())) * W;
    }
}

// The rules of one vector of lanes along its axes (extents W, largest
// indices M): the weights w, the floors f0 of t and the lanes with two taps
// one apart (sign masks and bits).
template <int N>
struct AxisLanes {
    Vec<N> w, f0, two;
    int lanes;
};
template <int A, bool Normalized, int N, typename V = Vec<N>>
MV_INLINE AxisLanes<N> axis_lanes(const RuleConstants<N>& k, V u, V W, V M) {
    // f0 = floor(t), w = t - f0; two taps one apart, both inside the image,
    // where 0 <= f0 < t < M (which NaN fails): then the first index is f0
    // and the second f0 + 1 under every address mode. (Tested as f0 < t,
    // M > t unless unordered, and t's sign, which is f0's: forms that
    // copy no operand in the SSE builds.)
    // (Under NONE the caller keeps t within [0, M]: f0 < t is enough.)
    AxisLanes<N> a;
    V t = cell_coordinate<A, Normalized, N>(k, u, W) - k.half;
    a.f0 = vfloor(t);
    if constexpr (A == kNone)
        a.two = vandnot(t, vless(a.f0, t));
    else
        a.two = vandnot(t, vand(vless(a.f0, t), vnot_less_equal(M, t)));
    a.w = t - a.f0;
    a.lanes = signs(a.two);
    return a;
}

// One call's lanes along x and along y, each part taken where it is used.
template <int N>
struct CellLanes {
    AxisLanes<N> ax, ay;
    MV_INLINE Vec<N> fx() const { return ax.f0; }
    MV_INLINE Vec<N> fy() const { return ay.f0; }
    MV_INLINE Vec<N> tx() const { return ax.two; }
    MV_INLINE Vec<N> ty() const { return ay.two; }
    MV_INLINE Vec<N> wx() const { return ax.w; }
    MV_INLINE Vec<N> wy() const { return ay.w; }
    MV_INLINE int x() const { return ax.lanes; }
    MV_INLINE int y() const { return ay.lanes; }
    template <bool Split>
    MV_INLINE UnitBlends unit_blends(bool blend_x, bool blend_y) const {
        static_assert(N == 4, "four lanes");
        return MV_NS::unit_blends<Split>(ax.w, ay.w, blend_x, blend_y);
    }
};
#if MV_HAS_AVX
// (x | y)
template <>
struct CellLanes<4> {
    AxisLanes<8> a;
    MV_INLINE __m128 fx() const { return first_half(a.f0); }
    MV_INLINE __m128 fy() const { return second_half(a.f0); }
    MV_INLINE __m128 tx() const { return first_half(a.two); }
    MV_INLINE __m128 ty() const { return second_half(a.two); }
    MV_INLINE int x() const { return a.lanes & 0xF; }
    MV_INLINE int y() const { return a.lanes >> 4; }
    // The weights paired (UnitBlends).
    template <bool Split>
    MV_INLINE UnitBlends unit_blends(bool blend_x, bool blend_y) const {
        UnitBlends b{_mm256_setzero_ps(), _mm256_setzero_ps(), blend_x, blend_y};
        paired_weights<Split>(a.w, b.wx, b.wy);
        return b;
    }
};
#endif
template <int A, bool Normalized, int N, typename V = Vec<N>>
MV_INLINE CellLanes<N> cell_lanes(const CellFrame<N>& f, V x, V y) {
    const CellAxes<N>& e = f.axes;
#if MV_HAS_AVX
    if constexpr (N == 4)
        return CellLanes<4>{axis_lanes<A, Normalized, 8>(e.k, join(x, y), e.W, e.M)};
    else
#endif
        return CellLanes<N>{axis_lanes<A, Normalized, N>(e.k, x, e.W, e.Mx),
                            axis_lanes<A, Normalized, N>(e.k, y, e.H, e.My)};
}

// What the lanes of a group have along an axis: every lane two taps one
// apart; every lane one tap (CLAMP_TO_EDGE: the axis is skipped); or, under
// CLAMP_TO_EDGE, two in some lanes of every four-lane group and one in the
// others, where the group's rules blend the axis in every lane, a lane of
// one tap with itself (its second tap is its first).
enum CellAxis { kTwoTaps, kOneTap, kSomeTwoTaps };
template <int X>
using AxisTaps = std::integral_constant<int, X>;
constexpr bool blends(int axis) { return axis != kOneTap; }

// a in the lanes whose sign bit v has, else 0.
MV_INLINE __m128 where_signed(__m128 v, __m128 a) {
#if MV_HAS_SSE41
    return _mm_blendv_ps(_mm_setzero_ps(), a, v);
#else
    return _mm_and_ps(as_float(_mm_srai_epi32(as_int(v), 31)), a);
#endif
}
#if MV_HAS_AVX
MV_INLINE __m256 where_signed(__m256 v, __m256 a) { return _mm256_blendv_ps(_mm256_setzero_ps(), a, v); }
#endif

// The first taps along an axis: f0, or where some lanes have one tap
// (clamped to the edge) max(f0, 0), which is f0 in the others.
template <int Axis, int N>
MV_INLINE Vec<N> first_taps(const CellFrame<N>& f, Vec<N> f0) {
    if constexpr (Axis == kTwoTaps) return f0;
    return vmax(f0, f.zero());
}
// The taps' offsets from pixel (0, 0) in pixels (exact under cells_fit):
// o[r][s] row r's tap s (0 first, 1 second), one vector of lanes each.
// Only an axis with some two-tap lanes has a step of its own per lane;
// along the others the taps lie a constant 16 bytes or a pitch apart, and
// their entries repeat o[0][0].
template <int N>
struct TapOffsets {
    Vec<N> o[2][2];
};
template <int X, int Y, int N>
MV_INLINE TapOffsets<N> cell_offsets(const CellFrame<N>& f, const CellLanes<N>& c) {
    Vec<N> first = first_taps<X>(f, c.fx()) + f.pitch16 * first_taps<Y>(f, c.fy());
    TapOffsets<N> t{{{first, first}, {first, first}}};
    if constexpr (X == kSomeTwoTaps) t.o[0][1] = t.o[1][1] = first + where_signed(c.tx(), f.one());
    if constexpr (Y == kSomeTwoTaps) {
        Vec<N> down = where_signed(c.ty(), f.pitch16);
        t.o[1][0] = first + down;
        t.o[1][1] = t.o[0][1] + down;
    }
    return t;
}

// f(x, y), each an AxisTaps constant, for cells whose lanes (`all`: a mask of
// every lane, 0xF or 0xFF for two four-lane groups) have one of those
// along each axis; every combination its own code, with no flag to test
// at each tap. False, f not called, for any other group. (Only
// CLAMP_TO_EDGE can be sure of one tap from the floats alone.) Without
// SomeTwoTaps an axis of some two-tap lanes is left to the other paths.
template <int A, bool SomeTwoTaps = true, typename F>
MV_INLINE bool with_cell_blends(int x, int y, int all, F f) {
    auto axis = [&](int lanes, auto next) MV_LAMBDA_INLINE {
        if (lanes == all) return next(AxisTaps<kTwoTaps>{});
        if constexpr (A == kEdge) {
            if (lanes == 0) return next(AxisTaps<kOneTap>{});
            if constexpr (SomeTwoTaps) {
                if ((lanes & 0xF) != 0 && (all == 0xF || lanes >> 4 != 0)) return next(AxisTaps<kSomeTwoTaps>{});
            }
        }
        return false;
    };
    return axis(x, [&](auto ax) MV_LAMBDA_INLINE {
        return axis(y, [&](auto ay) MV_LAMBDA_INLINE {
            f(ax, ay);
            return true;
        });
    });
}

// Four lanes' byte offsets from pixel (0, 0), from offsets in pixels
// (exact integers). Where the build moves a lane to an integer register in
// one instruction, each lane's offset is taken where its taps are loaded,
// so that only a few are live at once (eight lanes' offsets, both rows and
// the result buffer would take callee-saved registers); SSE3 takes the
// vector through memory at once.
struct LaneOffsets {
#if MV_HAS_SSE41
    __m128i v;
    MV_INLINE uintptr_t at(int i) const {
        auto zero_extended = [](int32_t k) { return static_cast<uintptr_t>(static_cast<uint32_t>(k)); };
        switch (i) {
            case 0: return zero_extended(lane<0>(v));
            case 1: return zero_extended(lane<1>(v));
            case 2: return zero_extended(lane<2>(v));
            default: return zero_extended(lane<3>(v));
        }
    }
#else
    uintptr_t k[4];
    MV_INLINE uintptr_t at(int i) const { return k[i]; }
#endif
};
MV_INLINE LaneOffsets lane_offsets(__m128 pixels) {
    __m128i o = _mm_slli_epi32(_mm_cvttps_epi32(pixels), 4);
#if MV_HAS_SSE41
    return LaneOffsets{o};
#else
    Lanes4 l = lanes4(o);
    LaneOffsets t;
    for (int i = 0; i < 4; ++i) t.k[i] = static_cast<uintptr_t>(static_cast<uint32_t>(l.at[i]));
    return t;
#endif
}

// The taps at byte offsets from pixel (0, 0) (TapOffsets); rows 0 and 1
// start at pixel (0, 0) and one pitch further.
template <int X, int Y>
struct OffsetTaps {
    const char* row[2];
    LaneOffsets o[2][2];
    // Lane i's tap in row r (0 or 1), the second one for offset 16.
    MV_INLINE const char* at(int i, int r, int offset) const {
        int s = X == kSomeTwoTaps && offset != 0, down = Y == kSomeTwoTaps ? r : 0;
        return row[down ? 0 : r] + (s ? 0 : offset) + o[down][s].at(i);
    }
};
template <int X, int Y>
MV_INLINE OffsetTaps<X, Y> offset_taps(const ImageDescriptor* d, const TapOffsets<4>& pixels) {
    const char* p = static_cast<const char*>(d->pixels);
    OffsetTaps<X, Y> t;
    t.row[0] = p;
    t.row[1] = p + pitch32(d);
    auto bytes = [&](int r, int s) MV_LAMBDA_INLINE { t.o[r][s] = lane_offsets(pixels.o[r][s]); };
    bytes(0, 0);
    if constexpr (X == kSomeTwoTaps) bytes(0, 1);
    if constexpr (Y == kSomeTwoTaps) bytes(1, 0);
    if constexpr (X == kSomeTwoTaps && Y == kSomeTwoTaps) bytes(1, 1);
    return t;
}
// Four lanes' cells, in the layout asked for.
template <bool Transposed, int X, int Y>
MV_INLINE Quad cells_result(const ImageDescriptor* d, const CellLanes<4>& c, const TapOffsets<4>& pixels) {
    OffsetTaps<X, Y> t = offset_taps<X, Y>(d, pixels);
    UnitBlends b = c.template unit_blends<Transposed>(blends(X), blends(Y));
    if constexpr (Transposed) return transpose_split(unit_cells<true>(t, b));
    return unit_cells<false>(t, b);
}

// Without an extent (unnormalized NONE) the cells' taps must lie within
// the reach of a cached image's pixels, the last one `last` pixels from
// pixel (0, 0) in every lane (a NaN lane is no cell).
template <int N>
MV_INLINE bool taps_in_reach(Vec<N> last) {
    return signs(vless(LaneVector<N>::constant(kCachedImagePixels), last)) == 0;
}
// The farthest tap of every lane's cell, NONE's: one row and one pixel on.
template <int N>
MV_INLINE Vec<N> last_taps(const CellFrame<N>& f, const CellLanes<N>& c) {
    return c.fx() + f.pitch16 * c.fy() + f.pitch16 + f.one();
}
// The lanes' cells where the image, or under Extents::None the group's
// taps, admit them.
template <Extents E, int N>
MV_INLINE bool cells_in_reach(const CellFrame<N>& f, const CellLanes<N>& c) {
    if constexpr (E == Extents::None) return taps_in_reach<N>(last_taps(f, c));
    return true;
}

template <int A, bool Normalized, bool Transposed, bool Walks, bool Cells>
MV_INLINE Quad read4_2d_linear(const ImageDescriptor* d, __m128 x, __m128 y) {
    constexpr Extents E = extents_of<A, Normalized, true>();
    if (Cells && cells_fit<E>(d)) {
        CellFrame<4> f = cell_frame<4, A, Normalized>(d);
        CellLanes<4> c = cell_lanes<A, Normalized, 4>(f, x, y);
        Quad q;
        auto cells = [&](auto ax, auto ay)
                         MV_LAMBDA_INLINE { q = cells_result<Transposed, ax, ay>(d, c, cell_offsets<ax, ay>(f, c)); };
        if (cells_in_reach<E>(f, c) && with_cell_blends<A>(c.x(), c.y(), 0xF, cells)) return q;
    }
    return linear_result<A, Normalized, Transposed, Walks>(d, linear_group<A, Normalized>(d, x, y));
}

// The four-lane 2D read of one sampler (SamplerMode) and layout. A
// transposed read makes the same loads and the same blends, element by
// element with the same operands, and rearranges the sixteen results: the
// values are those of blending channel vectors, bit for bit, at the cost of
// one transpose instead of one per block of taps (after a gather, the
// cheaper one of the split order).
//
// Walks: on an image that outgrows the cache, the gathers walk their lanes
// in one loop (the tables' reads, and the spans' groups along a line).
// Cells: a linear group inside a small image is first tried as cells (the
// tables' reads; a span's loop keeps to the rules, whose constants it holds
// across its groups).
template <int Mode, bool Transposed, bool Walks = false, bool Cells = false>
MV_INLINE Quad read4_2d(const ImageDescriptor* d, __m128 x, __m128 y) {
    using S = Sampler<Mode>;
    Quad q;
    if constexpr (S::linear) {
        q = read4_2d_linear<S::address, S::normalized, Transposed, Walks, Cells>(d, x, y);
    } else {
        q = read4_2d_nearest<S::address, S::normalized, Transposed, Walks>(d, x, y);
    }
    return q;
}

}  // namespace
}  // namespace MV_NS
