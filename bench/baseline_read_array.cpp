// The scalar baseline of the image-array reads: the tests' plain reading of
// the layer rule and the sampling rules, one axis and one channel at a time.
#include <benchmark/benchmark.h>

#include "bench.h"
#include "model_array.h"

namespace {

constexpr int kLayers = 4;

std::vector<float> array_coordinates(bool normalized, uint32_t seed) {
    std::vector<float> xy = bench::coordinates(normalized, seed);
    std::mt19937 rng(seed + 1);
    std::uniform_real_distribution<float> layer(-0.5f, kLayers - 0.5f);
    std::vector<float> v(3 * bench::kCoords);
    for (int i = 0; i < bench::kCoords; ++i) {
        v[3 * i] = xy[2 * i];
        v[3 * i + 1] = xy[2 * i + 1];
        v[3 * i + 2] = layer(rng);
    }
    return v;
}

void scalar_array(benchmark::State& state, int mode, bool one_d) {
    static const Image img(bench::kImageSide, bench::kImageSide, kLayers);
    std::vector<float> c = array_coordinates(mode & 8, 1);
    float sink = 0;
    unsigned i = 0;
    for (auto _ : state) {
        unsigned k = 3 * (i++ & (bench::kCoords - 1));
        model::Result r = one_d ? model::read_1d_arr(img, mode & 8, c[k], c[k + 2], false)
                                : model::read_2d_arr(img, mode, c[k], c[k + 1], c[k + 2], false);
        sink += r.value.f(0);
    }
    benchmark::DoNotOptimize(sink);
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
