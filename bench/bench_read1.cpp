// Single-pixel 2D and 1D reads, ns per call, one benchmark per sampler.
#include <benchmark/benchmark.h>

#include "bench.h"

namespace {

using Read1 = __m128 (*)(const ImageDescriptor*, __m128);

void read1(benchmark::State& state, int table_slot) {
    Build b = MORVEL_BENCH_BUILD;
    if (!cpu_has(b)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    Read1 fn = reinterpret_cast<Read1>(slot(b, true, table_slot));
    const ImageDescriptor* d = &bench::image().desc;
    std::vector<float> c = bench::coordinates(table_slot & 8, 1);
    __m128 sink = _mm_setzero_ps();
    unsigned i = 0;
    for (auto _ : state) {
        __m128 coord = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c[2 * (i++ & (bench::kCoords - 1))])));
        sink = _mm_add_ps(sink, fn(d, coord));
    }
    benchmark::DoNotOptimize(sink);
}

const struct Registered {
    Registered() {
        static const char* const names[] = {"unnormalized_nearest_clamp_none", "unnormalized_nearest_clamp",
                                            "unnormalized_nearest_clamp_edge", "normalized_nearest_clamp_none",
                                            "normalized_nearest_clamp", "normalized_nearest_clamp_edge",
                                            "normalized_nearest_clamp_repeat", "normalized_nearest_clamp_mirrored_repeat",
                                            "unnormalized_linear_clamp_none", "unnormalized_linear_clamp",
                                            "unnormalized_linear_clamp_edge", "normalized_linear_clamp_none",
                                            "normalized_linear_clamp", "normalized_linear_clamp_edge",
                                            "normalized_linear_clamp_repeat", "normalized_linear_clamp_mirrored_repeat"};
        static const int modes[] = {0, 1, 2, 8, 9, 10, 11, 12, 16, 17, 18, 24, 25, 26, 27, 28};
        for (int k = 0; k < 16; ++k)
            benchmark::RegisterBenchmark((std::string("read_2d/") + MORVEL_BENCH_NAME + "/" + names[k]).c_str(), read1,
                                         512 + modes[k]);
        benchmark::RegisterBenchmark((std::string("read_1d/") + MORVEL_BENCH_NAME + "/unnormalized_linear_clamp").c_str(),
                                     read1, 17);
        benchmark::RegisterBenchmark((std::string("read_1d/") + MORVEL_BENCH_NAME + "/normalized_linear_clamp").c_str(),
                                     read1, 25);
    }
} registered;

}  // namespace
