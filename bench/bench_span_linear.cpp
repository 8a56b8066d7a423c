// The incremental linear span reads (unnormalized linear CLAMP_TO_EDGE and
// CLAMP, both layouts) against the generic span read, which calls the
// four-lane read once per group: the normalized linear CLAMP_TO_EDGE span
// read on the same span scaled to normalized coordinates (the image side is
// a power of two, so the scaled span is the same span).
//   python3 bench/ratios.py BUILD/x86_64/morvel_bench --benchmark_filter=^span_linear
// Cases: `row_integral`, along a row with step (1, 0) and both weights
// fractional (two-pass row blend); `sloped_integral`, step (1, 1); and
// `row_fractional`, along a row with step (0.75, 0). Items are samples.
#include <benchmark/benchmark.h>

#include <string>

#include "bench.h"

namespace {

constexpr int kSide = 256;
constexpr int kCount = 200;

const Image& span_image() {
    static Image* img = [] {
        Image* i = new Image(kSide, kSide);
        i->desc.size[3] = 1.0f;  // lanes 2 and 3 of start and step are zero
        return i;
    }();
    return *img;
}

struct SpanCase {
    const char* name;
    float start[2], step[2];
};
const SpanCase kCases[] = {
    {"row_integral", {0.3f, 5.25f}, {1.0f, 0.0f}},
    {"sloped_integral", {0.3f, 5.25f}, {1.0f, 1.0f}},
    {"row_fractional", {0.3f, 5.25f}, {0.75f, 0.0f}},
};

void span(benchmark::State& state, int mode, bool transposed, bool normalized, SpanCase c) {
    const Image& img = span_image();
    float scale = normalized ? 1.0f / kSide : 1.0f;
    __m128 start = _mm_setr_ps(c.start[0] * scale, c.start[1] * scale, 0, 0);
    __m128 step = _mm_setr_ps(c.step[0] * scale, c.step[1] * scale, 0, 0);
    bench::span_loop(state, mode, transposed, &img.desc, kCount, start, step);
}

const struct Registered {
    Registered() {
        if (!cpu_has(MORVEL_BENCH_BUILD)) return;
        for (bool transposed : {false, true}) {
            const std::string family =
                std::string(transposed ? "span_linear_transposed_" : "span_linear_") + MORVEL_BENCH_NAME + "/";
            for (const SpanCase& c : kCases) {
                bench::add(family + "edge/" + c.name, span, 18, transposed, false, c);
                bench::add(family + "clamp/" + c.name, span, 17, transposed, false, c);
                bench::add(family + "generic/" + c.name, span, 26, transposed, true, c);
            }
        }
    }
} registered;

}  // namespace
