// Calling span reads as the host does: the arguments in the library's
// convention, output arrays guarded by canaries, and the four-lane read
// they are checked against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

struct SpanArgs {
    int32_t first;
    uint64_t count;
    Vec4 start, step;  // x and y in lanes 0 and 1
};
std::string describe(const SpanArgs& s);

// One output array with canary words before and after, 16-byte aligned.
struct SpanOutput {
    static constexpr uint32_t kCanary = 0xC0C0A5A5u;
    static constexpr size_t kPad = 16;  // floats before and after
    std::vector<uint32_t> storage;
    size_t floats;
    explicit SpanOutput(size_t n) : storage(n + 2 * kPad + 12, kCanary), floats(n) {}
    float* data();
    uint32_t bits(size_t i);
    bool untouched_outside(size_t written);  // every word outside [0, written) is still the canary
};

// Calls the span read `fn` (one Pixel array, or four channel arrays when
// transposed) and returns its result; `out` holds the array addresses.
int32_t call_span(Build b, MorvelSlot fn, bool transposed, const ImageDescriptor& d, const SpanArgs& s,
                  float* const* out);
inline int32_t call_span(Build b, MorvelSlot fn, bool transposed, const Image& img, const SpanArgs& s,
                         float* const* out) {
    return call_span(b, fn, transposed, img.desc, s, out);
}
inline MorvelSlot span_slot(Build b, bool transposed, int mode) {
    return layout_slot(b, transposed, MORVEL_T_READ_SPAN_2D_FF, MORVEL_I_READ_SPAN_2D_FF, mode);
}

// Runs a span read and returns its 4 G samples sample-major (sample k's red,
// green, blue, alpha at 4k), after checking that it returned 0 and wrote
// nothing outside its 4 G samples.
std::vector<uint32_t> run_span(Build b, MorvelSlot fn, bool transposed, const ImageDescriptor& d, const SpanArgs& s);
inline std::vector<uint32_t> run_span(Build b, MorvelSlot fn, bool transposed, const Image& img, const SpanArgs& s) {
    return run_span(b, fn, transposed, img.desc, s);
}

// The four-lane read of the same sampler and layout, sample-major.
std::vector<uint32_t> read4_samples(Build b, bool transposed, int mode, const Image& img, const Vec4& x, const Vec4& y);

// The frame's coordinates of group g: accumulated line parameters, product
// and sum each rounded.
void group_coordinates(const SpanArgs& s, const ImageDescriptor& d, uint64_t g, Vec4& x, Vec4& y);
