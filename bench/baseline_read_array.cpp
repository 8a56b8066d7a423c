// The scalar baseline of the image-array reads: the tests' plain reading of
// the layer rule and the sampling rules, one axis and one channel at a time.
#include <benchmark/benchmark.h>

#include "bench.h"
#include "model_array.h"

namespace {

void scalar_array(benchmark::State& state, int mode, bool one_d) {
    const Image& img = bench::array_image();
    std::vector<float> c = bench::array_coordinates(mode & 8, 1);
    float sink = 0;
    unsigned i = 0;
    for (auto _ : state) {
        unsigned k = 4 * (i++ & (bench::kCoords - 1));
        model::Result r = one_d ? model::read_1d_arr(img, mode & 8, c[k], c[k + 2], false)
                                : model::read_2d_arr(img, mode, c[k], c[k + 1], c[k + 2], false);
        sink += r.value.f(0);
    }
    benchmark::DoNotOptimize(sink);
    bench::per_sample(state, 1);
}

const struct Registered {
    Registered() {
        for (const auto& s : bench::kFloatSamplers)
            benchmark::RegisterBenchmark((std::string("read_2d_arr/scalar/") + s.name).c_str(), scalar_array, s.mode,
                                         false);
        for (const auto& s : bench::kFloatSamplers) {
            if (s.mode != 17 && s.mode != 25) continue;
            benchmark::RegisterBenchmark((std::string("read_1d_arr/scalar/") + s.name).c_str(), scalar_array, s.mode,
                                         true);
        }
    }
} registered;

}  // namespace
