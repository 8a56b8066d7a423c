// Single-pixel reads of 1D and 2D image arrays with float coordinates and
// float results, ns per call, one benchmark per sampler.
#include <benchmark/benchmark.h>

#include "bench.h"

namespace {

using Read1 = __m128 (*)(const ImageDescriptor*, __m128);

constexpr int kLayers = 4;

// x and y inside the layer, off pixel centres, and a layer value spread
// over [-0.5, kLayers - 0.5), so that every layer is read.
std::vector<float> array_coordinates(bool normalized, uint32_t seed) {
    std::vector<float> xy = bench::coordinates(normalized, seed);
    std::mt19937 rng(seed + 1);
    std::uniform_real_distribution<float> layer(-0.5f, kLayers - 0.5f);
    std::vector<float> v(4 * bench::kCoords);
    for (int i = 0; i < bench::kCoords; ++i) {
        v[4 * i] = xy[2 * i];
        v[4 * i + 1] = xy[2 * i + 1];
        v[4 * i + 2] = layer(rng);
        v[4 * i + 3] = 0.0f;
    }
    return v;
}

Image& array_image() {
    static Image img(bench::kImageSide, bench::kImageSide, kLayers);
    return img;
}

void read_array(benchmark::State& state, int table_slot) {
    Build b = MORVEL_BENCH_BUILD;
    if (!cpu_has(b)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    Read1 fn = reinterpret_cast<Read1>(slot(b, true, table_slot));
    const ImageDescriptor* d = &array_image().desc;
    std::vector<float> c = array_coordinates(table_slot & 8, 1);
    __m128 sink = _mm_setzero_ps();
    unsigned i = 0;
    for (auto _ : state) {
        __m128 coord = _mm_loadu_ps(&c[4 * (i++ & (bench::kCoords - 1))]);
        sink = _mm_add_ps(sink, fn(d, coord));
    }
    benchmark::DoNotOptimize(sink);
}

const struct Registered {
    Registered() {
        for (const auto& s : bench::kFloatSamplers)
            benchmark::RegisterBenchmark((std::string("read_2d_arr/") + MORVEL_BENCH_NAME + "/" + s.name).c_str(),
                                         read_array, 2304 + s.mode);
        for (const auto& s : bench::kFloatSamplers) {
            if (s.mode != 17 && s.mode != 25) continue;
            benchmark::RegisterBenchmark((std::string("read_1d_arr/") + MORVEL_BENCH_NAME + "/" + s.name).c_str(),
                                         read_array, 1792 + s.mode);
        }
    }
} registered;

}  // namespace
