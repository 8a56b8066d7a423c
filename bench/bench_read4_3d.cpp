// Four-lane 3D reads against four single-pixel 3D reads of the same sampler
// and build on a 32 x 32 x 32 image (512 KiB, the size of a core's L2 on
// some processors) and on a 102 x 102 x 102 one (16 MiB); one iteration is
// one group of four samples, whose results are stored:
//   python3 bench/ratios.py BUILD/x86_64/morvel_bench --benchmark_filter=3d_32/
// Cases: `scattered`, four independent samples anywhere in the image, and
// `row_groups`, four samples one pixel apart on one row (the 3D reads have
// no block path, so this differs only in where the taps lie in the caches).
// The four-lane read is called by bench::call_read4 (a few lines of inline
// assembly, counted in its figures).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "bench.h"

namespace {

// The cube of side Side; the smaller one is the other 3D benchmarks' image.
template <int Side>
const Image& cube() {
    if constexpr (Side == bench::kSide3) {
        return bench::image_3d();
    } else {
        static Image img(Side, Side, Side);
        return img;
    }
}

using Read1 = __m128 (*)(const ImageDescriptor*, __m128);

// Per group: x[4], y[4], z[4] for the four-lane read; (x, y, z, 0) per
// sample for the single-pixel reads.
struct alignas(32) Group {
    float xyz[12];
    float samples[16];
};

std::vector<Group> make_groups(int image_side, bool normalized, bool row, uint32_t seed) {
    std::mt19937 rng(seed);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const float side = float(image_side);
    std::vector<Group> g(bench::kCoords);
    for (Group& e : g) {
        float c[3][4];
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) c[k][i] = uni(1.0f, side - 1.0f);
        if (row) {
            // Off pixel centres, so that the single-pixel reads blend x too.
            float x0 = std::floor(uni(1.0f, side - 6.0f)) + uni(0.1f, 0.9f);
            for (int i = 0; i < 4; ++i) c[0][i] = x0 + float(i), c[1][i] = c[1][0], c[2][i] = c[2][0];
        }
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k) {
                float v = normalized ? c[k][i] / side : c[k][i];
                e.xyz[4 * k + i] = v;
                e.samples[4 * i + k] = v;
            }
            e.samples[4 * i + 3] = 0.0f;
        }
    }
    return g;
}

template <int Side>
void read4(benchmark::State& state, int mode, bool row, bool transposed) {
    Build b = MORVEL_BENCH_BUILD;
    if (!cpu_has(b)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    MorvelSlot fn =
        bench::lib_slot(b, transposed, (transposed ? int(MORVEL_T_READ4_3D_FF) : int(MORVEL_I_READ4_3D_FF)) + mode);
    const ImageDescriptor* d = &cube<Side>().desc;
    std::vector<Group> groups = make_groups(Side, mode & 8, row, 5);
    bench::Results out;
    unsigned i = 0;
    for (auto _ : state) {
        unsigned k = i++ & (bench::kCoords - 1);
        bench::call_read4<3>(fn, d, groups[k].xyz, out.at(k));
    }
    benchmark::DoNotOptimize(out.f.data());
    bench::per_sample(state, 4);
}

template <int Side>
void read1x4(benchmark::State& state, int mode, bool row) {
    Build b = MORVEL_BENCH_BUILD;
    if (!cpu_has(b)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    Read1 fn = reinterpret_cast<Read1>(bench::lib_slot(b, true, MORVEL_T_READ_3D_FF + mode));
    const ImageDescriptor* d = &cube<Side>().desc;
    std::vector<Group> groups = make_groups(Side, mode & 8, row, 5);
    bench::Results out;
    unsigned i = 0;
    for (auto _ : state) {
        unsigned k = i++ & (bench::kCoords - 1);
        const float* p = groups[k].samples;
        float* o = out.at(k);
        for (int j = 0; j < 4; ++j) _mm_store_ps(o + 4 * j, fn(d, _mm_load_ps(p + 4 * j)));
    }
    benchmark::DoNotOptimize(out.f.data());
    bench::per_sample(state, 4);
}

const struct Registered {
    Registered() {
        constexpr int kLarge = 102;  // 16.2 MiB of pixels
        bench::register_four_lane("3d", bench::kSide3, MORVEL_BENCH_NAME, read4<bench::kSide3>, read1x4<bench::kSide3>);
        bench::register_four_lane("3d", kLarge, MORVEL_BENCH_NAME, read4<kLarge>, read1x4<kLarge>);
    }
} registered;

}  // namespace
