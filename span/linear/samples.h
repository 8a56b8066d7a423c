// What every path of the linear span reads shares: the span's values, and
// the groups and single samples they leave to the four-lane and the
// single-pixel read. Both are kept out of line: a horizontal span makes at
// most two of each, a sloped one only its head and tail, and inlined their
// bodies crowd the registers of the fast runs' loops.
#pragma once

#include "pixel/sample.h"
#include "span/linear/output.h"

namespace MV_NS {
namespace {

struct SpanArgs {
    const ImageDescriptor* d;
    int32_t first;
    uint64_t groups;
    __m128 o;  // working start coordinate
    __m128 step;
};

// Whether a span mode is the CLAMP_TO_EDGE one (else CLAMP).
template <int Mode>
constexpr bool kEdgeSpan = Mode == kUnnormalizedLinearEdge;

// float32(first + 4g + lane), formed afresh from the 32-bit sum.
MV_INLINE __m128 fresh_parameters(const SpanArgs& s, uint64_t g) {
    __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(s.d->runtime_constants->lane_index_vector));
    uint32_t base = static_cast<uint32_t>(s.first) + static_cast<uint32_t>(g) * 4u;
    return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(base)), lanes));
}

// The address of tap (x, y) of a run or a fixed row, whose indices the
// dispatcher keeps in the int32 range. (pixel_address gives the same
// address, but its indices are 32-bit: narrowing the paths' 64-bit indices
// to them cost some 0.3 instructions per sample on spans of 128.)
MV_INLINE const char* tap_address(const ImageDescriptor* d, int64_t x, int64_t y) {
    return reinterpret_cast<const char*>(d->pixels) + y * static_cast<int64_t>(d->row_pitch) + 16 * x;
}

// A group by the four-lane read at its own freshly formed coordinates; a row
// span passes the start y itself.
template <int Mode, bool T, bool Row>
__attribute__((noinline)) void four_lane_group(const SpanArgs& s, const OutputOf<T>& out, uint64_t g) {
    __m128 t = fresh_parameters(s, g);
    __m128 x = _mm_add_ps(_mm_mul_ps(broadcast<0>(s.step), t), broadcast<0>(s.o));
    __m128 y = Row ? broadcast<1>(s.o) : _mm_add_ps(_mm_mul_ps(broadcast<1>(s.step), t), broadcast<1>(s.o));
    out.quad(g, read4_2d<Mode, T>(s.d, x, y));
}

// One sample by the 2D single-pixel read. (noipa: the call is compiled
// like one to another unit's function; with what it clobbers known, GCC
// allocated the transposed CLAMP runs' channel pointers to the stack, 0.3
// instructions per sample more on rows of 128.)
template <int Mode>
__attribute__((noinline, noipa)) __m128 single_sample(const ImageDescriptor* d, __m128 coord) {
    return sample<Mode, kShape2D>(d, coord);
}

}  // namespace
}  // namespace MV_NS
