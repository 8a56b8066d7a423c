// The nearest CLAMP span reads (both layouts) against the generic span
// read of the nearest CLAMP_TO_EDGE sampler, which calls the four-lane read
// once per group; on these spans, which stay inside the image, both give
// the same pixels.
//   python3 bench/ratios.py BUILD/x86_64/morvel_bench --benchmark_filter=^span_nearest
// Cases (1024 samples each, so ns per sample is the time / 1024): `row`,
// step (1, 0) along a row (the unit-step shortcut's block run); `sloped`,
// step (0.9, 0.05) (the per-group path); `sloped_normalized`, the same span
// in normalized coordinates. Items are samples.
#include <benchmark/benchmark.h>

#include <string>

#include "bench.h"

namespace {

constexpr int kWidth = 1024, kHeight = 64;
constexpr int kCount = 1024;

const Image& span_image() {
    static Image img(kWidth, kHeight);
    return img;
}

struct SpanCase {
    const char* name;
    bool normalized;
    float start[2], step[2];
};
const SpanCase kCases[] = {
    {"row", false, {0.25f, 5.5f}, {1.0f, 0.0f}},
    {"sloped", false, {0.25f, 5.5f}, {0.9f, 0.05f}},
    {"sloped_normalized", true, {0.25f, 5.5f}, {0.9f, 0.05f}},
};

void span(benchmark::State& state, int mode, bool transposed, SpanCase c) {
    const Image& img = span_image();
    // Powers of two: the normalized span is the same span.
    float sx = c.normalized ? 1.0f / kWidth : 1.0f, sy = c.normalized ? 1.0f / kHeight : 1.0f;
    __m128 start = _mm_setr_ps(c.start[0] * sx, c.start[1] * sy, 0, 0);
    __m128 step = _mm_setr_ps(c.step[0] * sx, c.step[1] * sy, 0, 0);
    bench::span_loop(state, mode, transposed, &img.desc, kCount, start, step);
}

const struct Registered {
    Registered() {
        if (!cpu_has(MORVEL_BENCH_BUILD)) return;
        for (bool transposed : {false, true}) {
            const std::string family =
                std::string(transposed ? "span_nearest_transposed_" : "span_nearest_") + MORVEL_BENCH_NAME + "/";
            for (const SpanCase& c : kCases) {
                int clamp = c.normalized ? 9 : 1, edge = c.normalized ? 10 : 2;
                bench::add(family + "clamp/" + c.name, span, clamp, transposed, c);
                bench::add(family + "generic/" + c.name, span, edge, transposed, c);
            }
        }
    }
} registered;

}  // namespace
