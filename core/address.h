// Pixel addresses: the one contract every read and write forms them by.
//
// Pixel (x, y, z) lies at pixels + 16 x + row_pitch y + slice_pitch z:
// - each index is an int32, sign-extended to the address width (the row
//   writes take int64 indices, which are already that wide on x86-64);
// - the sum wraps at the address width (two's complement), which on 32-bit
//   x86 leaves only the low 32 bits of the pitches;
// - the reads and writes of one pixel form it for every index, inside the
//   image or not (the caller answers for the ones it stores to).
// The gathers (one address per lane, below) take the row and slice indices
// and the low 32 bits of the pitches as unsigned 32-bit numbers, their
// product 64 bits wide. On 32-bit x86 that is the same sum; on x86-64 it
// agrees for every index from 0 up, since the pitches lie below 2^32. The
// gathers load only such lanes: a lane with a negative index (a border tap
// or lane under CLAMP) is never loaded.
#pragma once

#include <stdint.h>

#include "core/group.h"
#include "morvel/morvel.h"

namespace MV_NS {
namespace {

// An index at the address width: an int32 sign-extended, an int64 as it is
// on x86-64 and its low 32 bits on 32-bit x86.
template <typename Index>
MV_INLINE uintptr_t widened(Index i) {
    return static_cast<uintptr_t>(static_cast<intptr_t>(i));
}

// p moved by a byte count that may stand for a negative step, in address
// arithmetic (wrapping) as pixel_address forms its sums: a step may pass
// through addresses outside the image (border taps, the wrap step).
MV_INLINE const char* step_by(const char* p, uintptr_t bytes) {
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + bytes);
}
// n times a step of `unit` bytes, n sign-extended.
MV_INLINE uintptr_t bytes_of(int32_t n, uintptr_t unit) { return widened(n) * unit; }

// pixels + 16 x + row_pitch y, from the descriptor or from a copy of those
// two fields kept in registers.
template <typename Frame, typename Index>
MV_INLINE const char* address_sum(const Frame* f, Index x, Index y) {
    uintptr_t a = reinterpret_cast<uintptr_t>(f->pixels);
    a += widened(x) * 16u;
    a += static_cast<uintptr_t>(f->row_pitch) * widened(y);
    return reinterpret_cast<const char*>(a);
}
// p moved on by z slices.
MV_INLINE const char* slice_address(const ImageDescriptor* d, const char* p, int32_t z) {
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) +
                                         static_cast<uintptr_t>(d->slice_pitch) * widened(z));
}

MV_INLINE const char* pixel_address(const ImageDescriptor* d, int32_t x, int32_t y) { return address_sum(d, x, y); }
MV_INLINE const char* pixel_address(const ImageDescriptor* d, int32_t x, int32_t y, int32_t z) {
    return slice_address(d, pixel_address(d, x, y), z);
}
MV_INLINE __m128 load_pixel(const char* p) { return _mm_load_ps(reinterpret_cast<const float*>(p)); }
// The same address to store to: the descriptor's pixels are const to the
// reads only.
MV_INLINE float* writable(const char* p) { return reinterpret_cast<float*>(const_cast<char*>(p)); }

// The lane masks of the reads: x and y, or x, y and z.
constexpr int kLanesXY = 3, kLanesXYZ = 7;

// Pixel address from the int32 lanes of an index vector: lanes 0 and 1
// (and 2 with the slice term), each sign-extended. On x86-64 x and y come
// out of the low 64 bits in one move.
MV_INLINE const char* lanes_address(const ImageDescriptor* d, __m128i i) {
#if defined(__x86_64__)
    int64_t xy = _mm_cvtsi128_si64(i);
    return pixel_address(d, static_cast<int32_t>(xy), static_cast<int32_t>(xy >> 32));
#else
    return pixel_address(d, lane<0>(i), lane<1>(i));
#endif
}
MV_INLINE const char* lanes_address_3d(const ImageDescriptor* d, __m128i i) {
    const char* p = lanes_address(d, i);
    return slice_address(d, p, lane<2>(i));
}
// The address of the pixel the used lanes (kLanesXY or kLanesXYZ) name.
template <int Lanes>
MV_INLINE const char* lanes_pixel(const ImageDescriptor* d, __m128i i) {
    if constexpr (Lanes == kLanesXYZ)
        return lanes_address_3d(d, i);
    else
        return lanes_address(d, i);
}

// Pixel (x, y) of a layer, x and y in lanes 0 and 1 of an index vector.
MV_INLINE const char* array_address(const ImageDescriptor* d, __m128i xy, int32_t layer) {
    return slice_address(d, lanes_address(d, xy), layer);
}

// ---- Gathers: one address per lane ----------------------------------------

// The four lanes of an index vector as integers. On x86-64 two lanes come
// over per 64-bit move: moves from vector to integer registers are what the
// gathers are short of.
struct Lanes4 {
    int32_t at[4];
};
MV_INLINE Lanes4 lanes4(__m128i v) {
#if defined(__x86_64__)
    uint64_t lo = static_cast<uint64_t>(word<0>(v)), hi = static_cast<uint64_t>(word<1>(v));
    return Lanes4{{static_cast<int32_t>(lo), static_cast<int32_t>(lo >> 32), static_cast<int32_t>(hi),
                   static_cast<int32_t>(hi >> 32)}};
#else
    return Lanes4{{lane<0>(v), lane<1>(v), lane<2>(v), lane<3>(v)}};
#endif
}

// The gather form in vectors: per lane an address, or a term of one, as a
// 64-bit word; lanes 0 and 1 in `lo`, 2 and 3 in `hi`. On 32-bit x86 only
// the low half of each word is used, which is the sum modulo 2^32.
struct Words4 {
    __m128i lo, hi;
};
MV_INLINE Words4 add(const Words4& a, const Words4& b) {
    return Words4{_mm_add_epi64(a.lo, b.lo), _mm_add_epi64(a.hi, b.hi)};
}
// Lane I's word.
template <int I>
MV_INLINE uintptr_t lane_word(const Words4& w) {
    __m128i v = I < 2 ? w.lo : w.hi;
#if defined(__x86_64__)
    return static_cast<uintptr_t>(word<I & 1>(v));
#else
    return static_cast<uint32_t>(lane<2 * (I & 1)>(v));
#endif
}

// The descriptor's words: `pixels` in both, and each pitch's low 32 bits
// in the low half of both (the multiplication reads only that half).
struct GatherFrame {
    __m128i base, row, slice;
};
MV_INLINE GatherFrame gather_frame(const ImageDescriptor* d) {
#if defined(__x86_64__)
    __m128i base = _mm_set1_epi64x(reinterpret_cast<intptr_t>(d->pixels));
#else
    __m128i base = _mm_cvtsi32_si128(reinterpret_cast<intptr_t>(d->pixels));
    base = _mm_unpacklo_epi64(base, base);
#endif
    return GatherFrame{base, _mm_set1_epi64x(d->row_pitch), _mm_set1_epi64x(d->slice_pitch)};
}
// The column terms pixels + 16 x, x sign-extended.
MV_INLINE Words4 column_words(const GatherFrame& f, __m128i x) {
#if MV_HAS_SSE41
    __m128i lo = _mm_cvtepi32_epi64(x), hi = _mm_cvtepi32_epi64(_mm_unpackhi_epi64(x, x));
#else
    __m128i sign = _mm_srai_epi32(x, 31);
    __m128i lo = _mm_unpacklo_epi32(x, sign), hi = _mm_unpackhi_epi32(x, sign);
#endif
    return Words4{_mm_add_epi64(_mm_slli_epi64(lo, 4), f.base), _mm_add_epi64(_mm_slli_epi64(hi, 4), f.base)};
}
// The row or slice terms: index times pitch, both unsigned 32-bit.
MV_INLINE Words4 pitch_words(__m128i i, __m128i pitch) {
    return Words4{_mm_mul_epu32(_mm_unpacklo_epi32(i, i), pitch), _mm_mul_epu32(_mm_unpackhi_epi32(i, i), pitch)};
}
// The addresses of pixels (x, y) of a slice's start, one word per lane.
MV_INLINE Words4 pixel_words(const GatherFrame& f, __m128i x, __m128i y) {
    return add(column_words(f, x), pitch_words(y, f.row));
}

// The same form in integer registers, kept as its two terms per lane (the
// column term and the row term, which the loads add): for reads whose taps
// share terms, and the 32-bit gathers.
struct Terms {
    uintptr_t at[4];
};
// (Written out lane by lane: GCC keeps arrays in memory when a loop
// indexes them.)
MV_INLINE Terms column_terms(const ImageDescriptor* d, __m128i x) {
    Lanes4 l = lanes4(x);
    uintptr_t base = reinterpret_cast<uintptr_t>(d->pixels);
    auto term = [base](int32_t v) { return base + widened(v) * 16u; };
    return Terms{{term(l.at[0]), term(l.at[1]), term(l.at[2]), term(l.at[3])}};
}
MV_INLINE uintptr_t pitch32(const ImageDescriptor* d) { return static_cast<uint32_t>(d->row_pitch); }
MV_INLINE Terms row_terms(const ImageDescriptor* d, __m128i y) {
    Lanes4 l = lanes4(y);
    uintptr_t pitch = pitch32(d);
    auto term = [pitch](int32_t v) { return static_cast<uintptr_t>(static_cast<uint32_t>(v)) * pitch; };
    return Terms{{term(l.at[0]), term(l.at[1]), term(l.at[2]), term(l.at[3])}};
}

// Which of the descriptor's extents a read takes, and so the only ones it
// may look at to learn the image's size: the largest indices (max_index),
// the float extents (size, whose used lanes are max_index + 1), or neither
// (the unnormalized linear NONE reads, which trust their coordinates).
enum class Extents { MaxIndex, Size, None };

// Lane K of size as an unsigned number. (A float extent is integral and at
// most 2^31: the conversion is exact, in 64 bits; in 32 bits 2^31 comes out
// as 0x80000000, its value as an unsigned number.)
template <int K>
MV_INLINE uintptr_t integer_extent(const ImageDescriptor* d) {
    __m128 extent = _mm_load_ss(&d->size[K]);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(_mm_cvttss_si64(extent));
#else
    return static_cast<uint32_t>(_mm_cvttss_si32(extent));
#endif
}
// The largest index along axis K as an unsigned number, from the extents E
// names.
template <Extents E, int K>
MV_INLINE uintptr_t largest_index(const ImageDescriptor* d) {
    static_assert(E != Extents::None, "the read knows no extent");
    if constexpr (E == Extents::MaxIndex)
        return static_cast<uint32_t>(d->max_index[K]);
    else
        return integer_extent<K>(d) - 1u;
}

// The bytes from pixel (0, 0) to the start of the last pixel, pitch
// (height - 1) + 16 (width - 1), widened so that it cannot wrap; from size,
// pitch height + 16 width, one row and one pixel more, which every test on
// it takes as safely (a few images less count as cached) and which spares
// two subtractions.
template <Extents E>
MV_INLINE uint64_t footprint(const ImageDescriptor* d) {
    uintptr_t mx, my;
    if constexpr (E == Extents::Size) {
        mx = integer_extent<0>(d), my = integer_extent<1>(d);
    } else {
        mx = largest_index<E, 0>(d), my = largest_index<E, 1>(d);
    }
#if defined(__x86_64__)
    return static_cast<uint64_t>(d->row_pitch) * my + mx * 16u;
#else
    // (No image of 4 GiB fits the address space: the 32-bit sum is exact.)
    return pitch32(d) * my + mx * 16u;
#endif
}
// An image that outgrows the cache: a footprint above 1 MiB. Only speed
// depends on it, and where the reads gather by 32-bit offsets (below),
// which an image that stays in the cache admits.
constexpr uint64_t kCachedImageBytes = uint64_t(1) << 20;
template <Extents E>
MV_INLINE bool outgrows_cache(const ImageDescriptor* d) {
    return footprint<E>(d) > kCachedImageBytes;
}

// The gather addresses of pixels (x, y), one per lane.
struct Addresses {
    const char* at[4];
};
// Formed in integer registers, lane by lane: for reads whose vector units
// are already their bottleneck (a linear read's unit-step gathers, beside
// its taps and blends), where the vector form's dozen operations delay
// every group while the integer units idle, and on 32-bit x86. Each sum is held as formed, so that the
// compiler does not keep its terms apart to fold them into the loads,
// which takes callee-saved registers.
MV_INLINE Addresses lane_addresses(const ImageDescriptor* d, __m128i x, __m128i y) {
    Terms c = column_terms(d, x), r = row_terms(d, y);
    auto at = [&](int k) MV_LAMBDA_INLINE {
        const char* a = reinterpret_cast<const char*>(c.at[k] + r.at[k]);
#if defined(__x86_64__)
        __asm__("" : "+r"(a));
#endif
        return a;
    };
    return Addresses{{at(0), at(1), at(2), at(3)}};
}
// Formed whole in vectors on x86-64 and moved over one word each: no term
// is shared here, so that takes as many moves as the terms and fewer
// instructions.
MV_INLINE Addresses gather_addresses(const ImageDescriptor* d, __m128i x, __m128i y) {
#if defined(__x86_64__)
    Words4 w = pixel_words(gather_frame(d), x, y);
    auto at = [&](auto k) MV_LAMBDA_INLINE { return reinterpret_cast<const char*>(lane_word<k>(w)); };
    return Addresses{{at(Index<0>{}), at(Index<1>{}), at(Index<2>{}), at(Index<3>{})}};
#else
    return lane_addresses(d, x, y);
#endif
}

#if MV_HAS_SSE41
// ---- Gathers by 32-bit offsets --------------------------------------------
// On an image whose footprint lies below 4 GiB (every image that stays in
// the cache), a pixel inside it lies 16 x + pitch y bytes from `pixels`,
// below 2^32: four lanes' offsets take one multiplication, each lane one
// move to an integer register (which zero-extends it), and `pixels` is
// added in the load's addressing. For every lane inside the image, the
// only lanes loaded, that is the address of the 64-bit form; on 32-bit x86
// both are the same sum. (SSE3 has neither the 32-bit multiplication nor
// the lane moves: it keeps the 64-bit form.)
struct Offsets4 {
    const char* base;
    __m128i v;
};
MV_INLINE __m128i pitch_vector(const ImageDescriptor* d) {
#if MV_HAS_AVX
    return _mm_castps_si128(_mm_broadcast_ss(reinterpret_cast<const float*>(&d->row_pitch)));
#else
    return _mm_set1_epi32(static_cast<int32_t>(d->row_pitch));
#endif
}
MV_INLINE Offsets4 pixel_offsets(const ImageDescriptor* d, __m128i x, __m128i y) {
    return Offsets4{static_cast<const char*>(d->pixels),
                    _mm_add_epi32(_mm_slli_epi32(x, 4), _mm_mullo_epi32(y, pitch_vector(d)))};
}
template <int K>
MV_INLINE const char* offset_address(const Offsets4& o) {
    return o.base + static_cast<uint32_t>(lane<K>(o.v));
}
#endif
// Whether the gathers take the offsets: a footprint below 4 GiB, where
// the build has them.
template <Extents E>
MV_INLINE bool offsets_fit(const ImageDescriptor* d) {
#if !MV_HAS_SSE41
    return (void)d, false;
#elif defined(__x86_64__)
    return footprint<E>(d) >> 32 == 0;
#else
    return (void)d, true;
#endif
}

}  // namespace
}  // namespace MV_NS
