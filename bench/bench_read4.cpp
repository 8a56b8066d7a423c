// Four-lane 2D reads against four single-pixel reads of the same sampler
// and build, on a 64 x 64 image, every four-lane sampler; one iteration is
// one group of four samples:
//   python3 bench/ratios.py BUILD/x86_64/morvel_bench --benchmark_filter=_64/
//       --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// On a shared machine these loops (a 64 KiB stream of results beside the
// image) drift by up to 3x within one run, in every build alike: without
// the interleaving, whichever builds and variants run in a slow stretch
// look slower than the rest. Compare them on interleaved repetitions.
// Cases: `row_groups`, four samples one pixel apart on one row (the one-row
// block paths), and `scattered`, four independent samples (gathers).
// The four-lane read is called by bench::call_read4 (a few lines of inline
// assembly, counted in its figures).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench.h"

namespace {

using Read1 = __m128 (*)(const ImageDescriptor*, __m128);

// Per group: x[4], y[4] for the four-lane read; (x, y) pairs for the
// single-pixel reads.
struct alignas(32) Group {
    float xy[8];
    float pairs[8];
};

std::vector<Group> make_groups(bool normalized, bool row, uint32_t seed) {
    std::mt19937 rng(seed);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const float side = float(bench::kImageSide);
    std::vector<Group> g(bench::kCoords);
    for (Group& e : g) {
        float x[4], y[4];
        if (row) {
            // Off pixel centres, so that the linear reads blend both axes.
            float x0 = std::floor(uni(1.0f, side - 6.0f)) + uni(0.1f, 0.9f), y0 = uni(1.0f, side - 1.0f);
            for (int i = 0; i < 4; ++i) x[i] = x0 + float(i), y[i] = y0;
        } else {
            for (int i = 0; i < 4; ++i) x[i] = uni(1.0f, side - 1.0f), y[i] = uni(1.0f, side - 1.0f);
        }
        for (int i = 0; i < 4; ++i) {
            if (normalized) x[i] /= side, y[i] /= side;
            e.xy[i] = x[i];
            e.xy[4 + i] = y[i];
            e.pairs[2 * i] = x[i];
            e.pairs[2 * i + 1] = y[i];
        }
    }
    return g;
}

void read4(benchmark::State& state, int mode, bool row, bool transposed) {
    Build b = MORVEL_BENCH_BUILD;
    if (!cpu_has(b)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    MorvelSlot fn =
        bench::lib_slot(b, transposed, (transposed ? int(MORVEL_T_READ4_2D_FF) : int(MORVEL_I_READ4_2D_FF)) + mode);
    const ImageDescriptor* d = &bench::image().desc;
    std::vector<Group> groups = make_groups(mode & 8, row, 5);
    bench::Results out;
    // The inline caller must see what the tests' call shim sees.
    bench::call_read4<2>(fn, d, groups[0].xy, out.at(0));
    Vec4 x, y;
    std::memcpy(x.bits, groups[0].xy, 16);
    std::memcpy(y.bits, groups[0].xy + 4, 16);
    CallFrame f = call(b, fn, {reinterpret_cast<uintptr_t>(d)}, {x, y});
    for (int k = 0; k < 4; ++k) {
        const uint8_t* reg = b == Build::AVX10 ? f.vout[k / 2] + 16 * (k % 2) : f.vout[k];
        if (std::memcmp(reg, out.at(0) + 4 * k, 16) != 0) {
            state.SkipWithError("the benchmark's caller disagrees with the call shim");
            return;
        }
    }
    unsigned i = 0;
    for (auto _ : state) {
        unsigned k = i++ & (bench::kCoords - 1);
        bench::call_read4<2>(fn, d, groups[k].xy, out.at(k));
    }
    benchmark::DoNotOptimize(out.f.data());
    bench::per_sample(state, 4);
}

void read1x4(benchmark::State& state, int mode, bool row) {
    Build b = MORVEL_BENCH_BUILD;
    if (!cpu_has(b)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    Read1 fn = reinterpret_cast<Read1>(bench::lib_slot(b, true, MORVEL_T_READ_2D_FF + mode));
    const ImageDescriptor* d = &bench::image().desc;
    std::vector<Group> groups = make_groups(mode & 8, row, 5);
    bench::Results out;
    unsigned i = 0;
    for (auto _ : state) {
        unsigned k = i++ & (bench::kCoords - 1);
        const float* p = groups[k].pairs;
        float* o = out.at(k);
        for (int j = 0; j < 4; ++j)
            _mm_store_ps(o + 4 * j,
                         fn(d, _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * j)))));
    }
    benchmark::DoNotOptimize(out.f.data());
    bench::per_sample(state, 4);
}

const struct Registered {
    Registered() { bench::register_four_lane("", bench::kImageSide, MORVEL_BENCH_NAME, read4, read1x4); }
} registered;

}  // namespace
