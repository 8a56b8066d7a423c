// Row writes: a run of count pixels of one row, from one Pixel array or
// from four channel arrays, stored bit for bit. The plain row writes move
// groups of four pixels and then single pixels; the eight-pixel row write
// peels at most one pixel so that its groups of eight land on 32-byte
// boundaries, then moves one group of four and single pixels.
#include "core/rules.h"

namespace MV_NS {
namespace {

// The run's first pixel; the int64 indices at the address width (on 32-bit
// x86 their low 32 bits).
MV_INLINE float* run_start(const ImageDescriptor* d, int64_t x, int64_t y) { return writable(address_sum(d, x, y)); }

// Pixel i of a channel run, from one 4-byte load per array.
MV_INLINE void store_single(float* dst, const SourceChannels& c, uintptr_t i) {
    __m128 rg = _mm_unpacklo_ps(_mm_load_ss(c.r + i), _mm_load_ss(c.g + i));
    __m128 ba = _mm_unpacklo_ps(_mm_load_ss(c.b + i), _mm_load_ss(c.a + i));
    _mm_store_ps(dst + 4 * i, _mm_movelh_ps(rg, ba));
}

template <bool Aligned>
MV_INLINE __m128 load4(const float* p) {
    return Aligned ? _mm_load_ps(p) : _mm_loadu_ps(p);
}

// Pixels i to i + 3 of a channel run as 64 bytes; `Aligned` says whether
// the channel entries may be loaded with aligned loads. The destination is
// 16-byte aligned; the AVX build stores pixel pairs with 32-byte stores.
template <bool Aligned>
MV_INLINE void store_group4(float* dst, const SourceChannels& c, uintptr_t i) {
    __m128 p0 = load4<Aligned>(c.r + i), p1 = load4<Aligned>(c.g + i);
    __m128 p2 = load4<Aligned>(c.b + i), p3 = load4<Aligned>(c.a + i);
    transpose4(p0, p1, p2, p3);
    store4<true>(dst + 4 * i, p0, p1, p2, p3);
}

// Pixels i to i + 7 as 128 bytes at a 32-byte-aligned destination.
template <bool Aligned>
MV_INLINE void store_group8(float* dst, const SourceChannels& c, uintptr_t i) {
    float* q = dst + 4 * i;
#if MV_HAS_AVX
    __m256 r = Aligned ? _mm256_load_ps(c.r + i) : _mm256_loadu_ps(c.r + i);
    __m256 g = Aligned ? _mm256_load_ps(c.g + i) : _mm256_loadu_ps(c.g + i);
    __m256 b = Aligned ? _mm256_load_ps(c.b + i) : _mm256_loadu_ps(c.b + i);
    __m256 a = Aligned ? _mm256_load_ps(c.a + i) : _mm256_loadu_ps(c.a + i);
    // Transposing each 128-bit half gives vector k = (pixel k | pixel k + 4).
    transpose4_halves(r, g, b, a);
    _mm256_store_ps(q, low_halves(r, g));
    _mm256_store_ps(q + 8, low_halves(b, a));
    _mm256_store_ps(q + 16, high_halves(r, g));
    _mm256_store_ps(q + 24, high_halves(b, a));
#else
    for (int half = 0; half < 8; half += 4) {
        __m128 p0 = load4<Aligned>(c.r + i + half), p1 = load4<Aligned>(c.g + i + half);
        __m128 p2 = load4<Aligned>(c.b + i + half), p3 = load4<Aligned>(c.a + i + half);
        transpose4(p0, p1, p2, p3);
        _mm_store_ps(q + 4 * half, p0);
        _mm_store_ps(q + 4 * half + 4, p1);
        _mm_store_ps(q + 4 * half + 8, p2);
        _mm_store_ps(q + 4 * half + 12, p3);
    }
#endif
}

// A count beyond the address space cannot describe a run inside an image,
// so on 32-bit x86 its low 32 bits serve.
MV_INLINE uintptr_t run_length(uint64_t count) { return static_cast<uintptr_t>(count); }

MV_INLINE void write_row(float* dst, const Pixel* src, uintptr_t n) {
    const float* s = reinterpret_cast<const float*>(src);
    uintptr_t i = 0;
    for (; i + 4 <= n; i += 4) {
#if MV_HAS_AVX
        _mm256_storeu_ps(dst + 4 * i, _mm256_loadu_ps(s + 4 * i));
        _mm256_storeu_ps(dst + 4 * i + 8, _mm256_loadu_ps(s + 4 * i + 8));
#else
        _mm_store_ps(dst + 4 * i, _mm_load_ps(s + 4 * i));
        _mm_store_ps(dst + 4 * i + 4, _mm_load_ps(s + 4 * i + 4));
        _mm_store_ps(dst + 4 * i + 8, _mm_load_ps(s + 4 * i + 8));
        _mm_store_ps(dst + 4 * i + 12, _mm_load_ps(s + 4 * i + 12));
#endif
    }
    for (; i < n; ++i) _mm_store_ps(dst + 4 * i, _mm_load_ps(s + 4 * i));
}

MV_INLINE void write_row_channels(float* dst, const SourceChannels& c, uintptr_t n) {
    uintptr_t i = 0;
    for (; i + 4 <= n; i += 4) store_group4<true>(dst, c, i);
    for (; i < n; ++i) store_single(dst, c, i);
}

// Groups of eight only at 32-byte-aligned destinations. A destination 16
// bytes off peels pixel 0; its groups then start at channel entry 1, which
// no alignment promise covers, so they load unaligned.
MV_INLINE void write8_row_channels(float* dst, const SourceChannels& c, uintptr_t n) {
    uintptr_t i = 0;
    if (reinterpret_cast<uintptr_t>(dst) & 31) {
        if (n == 0) return;
        store_single(dst, c, 0);
        for (i = 1; i + 8 <= n; i += 8) store_group8<false>(dst, c, i);
    } else {
        for (; i + 8 <= n; i += 8) store_group8<true>(dst, c, i);
    }
    if (i + 4 <= n) {
        store_group4<false>(dst, c, i);
        i += 4;
    }
    for (; i < n; ++i) store_single(dst, c, i);
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

extern "C" int32_t MV_NAME1(__write_array_2d_fi_clamp_none_morvel_)(const ImageDescriptor* d, int64_t x, int64_t y,
                                                                    uint64_t count, const Pixel* source) {
    MV_NS::write_row(MV_NS::run_start(d, x, y), source, MV_NS::run_length(count));
    return 1;
}

extern "C" int32_t MV_NAME1(__write_array_2d_fi_clamp_none_transposed_morvel_)(const ImageDescriptor* d, int64_t x,
                                                                               int64_t y, uint64_t count,
                                                                               const float* red, const float* green,
                                                                               const float* blue, const float* alpha) {
    MV_NS::write_row_channels(MV_NS::run_start(d, x, y), {red, green, blue, alpha}, MV_NS::run_length(count));
    return 1;
}

extern "C" int32_t MV_NAME1(__write8_array_2d_fi_clamp_none_transposed_morvel_)(const ImageDescriptor* d, int64_t x,
                                                                                int64_t y, uint64_t count,
                                                                                const float* red, const float* green,
                                                                                const float* blue, const float* alpha) {
    MV_NS::write8_row_channels(MV_NS::run_start(d, x, y), {red, green, blue, alpha}, MV_NS::run_length(count));
    return 1;
}
