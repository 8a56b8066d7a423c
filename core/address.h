// Pixel addresses, the one contract every read and write forms them by:
// pixel (x, y, z) lies at pixels + 16 x + row_pitch y + slice_pitch z, the
// indices sign-extended, the sum in address-width two's complement (on
// 32-bit x86 that takes the low 32 bits of the pitches). The gathers form
// the same address with the row index and the pitch's low 32 bits taken as
// unsigned 32-bit numbers, which agrees inside the image for pitches below
// 2^32.
#pragma once

#include <stdint.h>

#include "core/group.h"
#include "morvel/morvel.h"

namespace MV_NS {
namespace {

// Pixel (x, y, z) at pixels + 16x + row_pitch*y + slice_pitch*z, indices
// sign-extended, in address-width two's complement (on 32-bit x86 that
// uses the low 32 bits of the pitches).
MV_INLINE const char* pixel_address(const ImageDescriptor* d, int32_t x, int32_t y) {
    uintptr_t a = reinterpret_cast<uintptr_t>(d->pixels);
    a += static_cast<uintptr_t>(static_cast<intptr_t>(x)) * 16u;
    a += static_cast<uintptr_t>(d->row_pitch) * static_cast<uintptr_t>(static_cast<intptr_t>(y));
    return reinterpret_cast<const char*>(a);
}
MV_INLINE const char* pixel_address(const ImageDescriptor* d, int32_t x, int32_t y, int32_t z) {
    uintptr_t a = reinterpret_cast<uintptr_t>(pixel_address(d, x, y));
    a += static_cast<uintptr_t>(d->slice_pitch) * static_cast<uintptr_t>(static_cast<intptr_t>(z));
    return reinterpret_cast<const char*>(a);
}
MV_INLINE __m128 load_pixel(const char* p) { return _mm_load_ps(reinterpret_cast<const float*>(p)); }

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
    uintptr_t a = reinterpret_cast<uintptr_t>(lanes_address(d, i));
    a += static_cast<uintptr_t>(d->slice_pitch) * static_cast<uintptr_t>(static_cast<intptr_t>(lane<2>(i)));
    return reinterpret_cast<const char*>(a);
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
    uintptr_t a = reinterpret_cast<uintptr_t>(lanes_address(d, xy));
    a += static_cast<uintptr_t>(d->slice_pitch) * static_cast<uintptr_t>(static_cast<intptr_t>(layer));
    return reinterpret_cast<const char*>(a);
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

}  // namespace
}  // namespace MV_NS
