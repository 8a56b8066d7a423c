// Single-pixel reads of 1D and 2D image arrays with float coordinates and
// float results, ns per call, one benchmark per sampler.
#include <benchmark/benchmark.h>

#include "bench.h"

namespace {

using Read1 = __m128 (*)(const ImageDescriptor*, __m128);

using bench::array_coordinates;
using bench::array_image;

void read_array(benchmark::State& state, int table_slot) {
    Build b = MORVEL_BENCH_BUILD;
    if (!cpu_has(b)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    Read1 fn = reinterpret_cast<Read1>(bench::lib_slot(b, true, table_slot));
    const ImageDescriptor* d = &array_image().desc;
    // Both slot bases, 2304 and 1792, are multiples of 16, so bit 3 of the slot is still the
    // mode's normalized flag: 1792 + 25 gives 8, 1792 + 17 gives 0.
    std::vector<float> c = array_coordinates(table_slot & 8, 1);
    __m128 sink = _mm_setzero_ps();
    unsigned i = 0;
    for (auto _ : state) {
        // Four floats per call; the mask wraps the index correctly only while kCoords is a power
        // of two.
        __m128 coord = _mm_loadu_ps(&c[4 * (i++ & (bench::kCoords - 1))]);
        // The sum keeps every result live, and no coordinate depends on an earlier result, so
        // successive calls can overlap.
        sink = _mm_add_ps(sink, fn(d, coord));
    }
    benchmark::DoNotOptimize(sink);
    bench::per_sample(state, 1);
}

const struct Registered {
    Registered() {
        for (const auto& s : bench::kFloatSamplers)
            bench::add(std::string("read_2d_arr/") + MORVEL_BENCH_NAME + "/" + s.name, read_array, 2304 + s.mode);
        for (const auto& s : bench::kFloatSamplers) {
            // Linear CLAMP only, unnormalized (17) and normalized (17 + 8 = 25).
            if (s.mode != 17 && s.mode != 25) continue;
            bench::add(std::string("read_1d_arr/") + MORVEL_BENCH_NAME + "/" + s.name, read_array, 1792 + s.mode);
        }
    }
} registered;

}  // namespace
