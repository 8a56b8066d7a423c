// Single-pixel 2D and 1D reads, ns per call, one benchmark per sampler.
#include <benchmark/benchmark.h>

#include "bench.h"

namespace {

using Read1 = __m128 (*)(const ImageDescriptor*, __m128);

// The slot number also carries the sampler mode in its low bits. Adding 512 leaves bit 8 alone, so
// table_slot & 8 still tells whether coordinates are normalized: 512 + 25 = 537 has it set, 512 +
// 17 = 529 does not.
void read1(benchmark::State& state, int table_slot) {
    Build b = MORVEL_BENCH_BUILD;
    if (!cpu_has(b)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    Read1 fn = reinterpret_cast<Read1>(bench::lib_slot(b, true, table_slot));
    const ImageDescriptor* d = &bench::image().desc;
    std::vector<float> c = bench::coordinates(table_slot & 8, 1);
    __m128 sink = _mm_setzero_ps();
    unsigned i = 0;
    for (auto _ : state) {
        // Loads just the 8 bytes of one (x, y) pair and zeroes the upper two lanes.
        __m128 coord =
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c[2 * (i++ & (bench::kCoords - 1))])));
        sink = _mm_add_ps(sink, fn(d, coord));
    }
    benchmark::DoNotOptimize(sink);
    bench::per_sample(state, 1);
}

const struct Registered {
    Registered() {
        for (const auto& s : bench::kFloatSamplers)
            bench::add(std::string("read_2d/") + MORVEL_BENCH_NAME + "/" + s.name, read1, 512 + s.mode);
        // The 1D slots are the bare mode, without the 512 of the 2D reads.
        bench::add(std::string("read_1d/") + MORVEL_BENCH_NAME + "/unnormalized_linear_clamp", read1, 17);
        bench::add(std::string("read_1d/") + MORVEL_BENCH_NAME + "/normalized_linear_clamp", read1, 25);
    }
} registered;

}  // namespace
