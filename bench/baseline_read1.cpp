// The scalar baseline of the single-pixel reads: the tests' plain reading of
// the sampling rules, one axis and one channel at a time.
#include <benchmark/benchmark.h>

#include "bench.h"
#include "model.h"

namespace {

void scalar_2d(benchmark::State& state, int mode, bool one_d) {
    const Image& img = bench::image();
    std::vector<float> c = bench::coordinates(mode & 8, 1);
    float sink = 0;
    unsigned i = 0;
    for (auto _ : state) {
        unsigned k = 2 * (i++ & (bench::kCoords - 1));
        model::Result r = one_d ? model::read_1d(img, mode & 8, c[k], c[k + 1], false)
                                : model::read_2d(img, mode, c[k], c[k + 1], false);
        sink += r.value.f(0);
    }
    benchmark::DoNotOptimize(sink);
    bench::per_sample(state, 1);
}

const struct Registered {
    Registered() {
        for (const auto& s : bench::kFloatSamplers)
            benchmark::RegisterBenchmark((std::string("read_2d/scalar/") + s.name).c_str(), scalar_2d, s.mode, false);
        benchmark::RegisterBenchmark("read_1d/scalar/unnormalized_linear_clamp", scalar_2d, 17, true);
        benchmark::RegisterBenchmark("read_1d/scalar/normalized_linear_clamp", scalar_2d, 25, true);
    }
} registered;

}  // namespace
