// Four- and eight-lane writes: four or eight consecutive pixels of one row,
// from colour vectors in the interleaved or the transposed layout, stored
// bit for bit with unaligned stores and no bounds check.
#include "core/rules.h"

namespace MV_NS {
namespace {

// The pixels of an eight-pixel write from the fifth on: x + 4, wrapping in
// 32 bits.
MV_INLINE float* second_run(const ImageDescriptor* d, int32_t x, int32_t y) {
    return writable(pixel_address(d, static_cast<int32_t>(static_cast<uint32_t>(x) + 4u), y));
}

template <bool Transposed>
MV_INLINE void write4(const ImageDescriptor* d, int32_t x, int32_t y, __m128 c0, __m128 c1, __m128 c2, __m128 c3) {
    if constexpr (Transposed) transpose4(c0, c1, c2, c3);
    store4(writable(pixel_address(d, x, y)), c0, c1, c2, c3);
}

#if MV_HAS_AVX
// Colour vector k holds pixel k in its low half and pixel k + 4 in its high
// half: the low halves go to (x, y), the high halves to (x + 4, y).
MV_INLINE void write8_halves(const ImageDescriptor* d, int32_t x, int32_t y, __m256 v0, __m256 v1, __m256 v2,
                             __m256 v3) {
    float* p = writable(pixel_address(d, x, y));
    _mm256_storeu_ps(p, low_halves(v0, v1));
    _mm256_storeu_ps(p + 8, low_halves(v2, v3));
    float* q = second_run(d, x, y);
    _mm256_storeu_ps(q, high_halves(v0, v1));
    _mm256_storeu_ps(q + 8, high_halves(v2, v3));
}

template <bool Transposed>
MV_INLINE void write8(const ImageDescriptor* d, int32_t x, int32_t y, __m256 c0, __m256 c1, __m256 c2, __m256 c3) {
    if constexpr (Transposed) {
        // The transpose of each 128-bit half leaves exactly the interleaved
        // packing: vector k = (pixel k | pixel k + 4).
        transpose4_halves(c0, c1, c2, c3);
    }
    write8_halves(d, x, y, c0, c1, c2, c3);
}
#else
// The SSE builds receive the four 256-bit colour vectors as 32 floats in
// memory, vector k at floats 8k to 8k + 7, each half 16-byte aligned.
template <bool Transposed>
MV_INLINE void write8(const ImageDescriptor* d, int32_t x, int32_t y, const float* v) {
    write4<Transposed>(d, x, y, _mm_load_ps(v), _mm_load_ps(v + 8), _mm_load_ps(v + 16), _mm_load_ps(v + 24));
    float* q = second_run(d, x, y);
    __m128 c0 = _mm_load_ps(v + 4), c1 = _mm_load_ps(v + 12), c2 = _mm_load_ps(v + 20), c3 = _mm_load_ps(v + 28);
    if constexpr (Transposed) transpose4(c0, c1, c2, c3);
    store4(q, c0, c1, c2, c3);
}
#endif

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#define MV_WRITE4_NAME(tail) MV_NAME1(MV_CAT2(__write4_2d_fi_clamp_none_, tail))
#define MV_WRITE8_NAME(tail) MV_NAME1(MV_CAT2(__write8_2d_fi_clamp_none_, tail))

// Four-lane writes: descriptor, four colour vectors, coordinate (x, y) in
// the low 64 bits of the fifth vector argument.
#if defined(__x86_64__)
#define MV_WRITE4_ENTRY(tail, transposed)                                                                      \
    extern "C" void MV_WRITE4_NAME(tail)(const ImageDescriptor* d, __m128 c0, __m128 c1, __m128 c2, __m128 c3, \
                                         __m128i coord) {                                                      \
        MV_NS::write4<transposed>(d, MV_NS::lane<0>(coord), MV_NS::lane<1>(coord), c0, c1, c2, c3);            \
    }
#else
#define MV_WRITE4_ENTRY(tail, transposed)                                                                   \
    MV_FOURTH_XMM_ENTRY(                                                                                    \
        MV_WRITE4_NAME(tail), Write4Body,                                                                   \
        (const ImageDescriptor* d, const int32_t* coord, const float* c3, __m128 c0, __m128 c1, __m128 c2), \
        write4<transposed>(d, coord[0], coord[1], c0, c1, c2, _mm_loadu_ps(c3)))
#endif
MV_WRITE4_ENTRY(morvel_, false)
MV_WRITE4_ENTRY(transposed_morvel_, true)

// Eight-lane writes: descriptor, four 256-bit colour vectors, coordinate.
// The AVX build takes the colours in registers (the coordinate is the
// fifth vector argument); the SSE builds take them in the stack argument
// area and the coordinate as the first vector argument.
#if MV_HAS_AVX && defined(__x86_64__)
#define MV_WRITE8_ENTRY(tail, transposed)                                                                      \
    extern "C" void MV_WRITE8_NAME(tail)(const ImageDescriptor* d, __m256 c0, __m256 c1, __m256 c2, __m256 c3, \
                                         __m128i coord) {                                                      \
        MV_NS::write8<transposed>(d, MV_NS::lane<0>(coord), MV_NS::lane<1>(coord), c0, c1, c2, c3);            \
    }
#elif MV_HAS_AVX
#define MV_WRITE8_ENTRY(tail, transposed)                                                                   \
    MV_FOURTH_YMM_ENTRY(                                                                                    \
        MV_WRITE8_NAME(tail), Write8Body,                                                                   \
        (const ImageDescriptor* d, const int32_t* coord, const float* c3, __m256 c0, __m256 c1, __m256 c2), \
        write8<transposed>(d, coord[0], coord[1], c0, c1, c2, _mm256_loadu_ps(c3)))
#else
#define MV_WRITE8_ENTRY(tail, transposed)                                                       \
    MV_COLOURS_IN_MEMORY_ENTRY(MV_WRITE8_NAME(tail), Write8Body,                                \
                               (const ImageDescriptor* d, const float* colours, __m128i coord), \
                               write8<transposed>(d, lane<0>(coord), lane<1>(coord), colours))
#endif
MV_WRITE8_ENTRY(morvel_, false)
MV_WRITE8_ENTRY(transposed_morvel_, true)
