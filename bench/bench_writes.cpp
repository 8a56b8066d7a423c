// Row writes in bytes per second and ns per pixel, one benchmark per layout
// and run length; bench/baseline_writes.cpp copies the same bytes with
// memcpy, which ratios.py sets beside each build.
#include <benchmark/benchmark.h>

#include <string>

#include "bench.h"

namespace {

using RowWrite = int32_t (*)(const ImageDescriptor*, int64_t, int64_t, uint64_t, const Pixel*);
using ChannelRowWrite = int32_t (*)(const ImageDescriptor*, int64_t, int64_t, uint64_t, const float*, const float*,
                                    const float*, const float*);

enum class Kind { Interleaved, Transposed, Eight };

// count pixels at (x, 0): x = 0 starts on 32 bytes, x = 1 16 bytes past.
void row_write(benchmark::State& state, Kind kind, int count, int x) {
    Build b = MORVEL_BENCH_BUILD;
    if (!cpu_has(b)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    Image img(count + 1, 1);
    std::vector<Pixel> pixels(count);
    std::vector<float> channels(4 * size_t(count) + 8 * 4);
    // Each channel array on a 32-byte boundary, as the AVX eight-pixel row
    // write's groups of eight require.
    float* base = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(channels.data()) + 31) & ~uintptr_t(31));
    size_t stride = (size_t(count) + 7) / 8 * 8;
    float* r = base;
    float* g = base + stride;
    float* bl = base + 2 * stride;
    float* a = base + 3 * stride;
    for (int i = 0; i < count; ++i)
        pixels[i] = Pixel{float(i), 1.0f, 2.0f, 3.0f}, r[i] = g[i] = bl[i] = a[i] = float(i);
    const ImageDescriptor* d = &img.desc;
    if (kind == Kind::Interleaved) {
        auto fn = reinterpret_cast<RowWrite>(bench::lib_slot(b, false, MORVEL_I_WRITE_ROW_2D_FI));
        for (auto _ : state) {
            benchmark::DoNotOptimize(fn(d, x, 0, count, pixels.data()));
            benchmark::ClobberMemory();
        }
    } else {
        int s = kind == Kind::Eight ? MORVEL_T_WRITE8_ROW_2D_FI : MORVEL_T_WRITE_ROW_2D_FI;
        auto fn = reinterpret_cast<ChannelRowWrite>(bench::lib_slot(b, true, s));
        for (auto _ : state) {
            benchmark::DoNotOptimize(fn(d, x, 0, count, r, g, bl, a));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 16 * count);
    bench::per_sample(state, count);
}

const struct Registered {
    Registered() {
        const std::string build = MORVEL_BENCH_NAME;
        for (int count : {64, 1024, 16384, 262144}) {
            std::string n = std::to_string(count);
            bench::add("write_row/" + build + "/" + n, row_write, Kind::Interleaved, count, 0);
            bench::add("write_row_transposed/" + build + "/" + n, row_write, Kind::Transposed, count, 0);
            bench::add("write8_row/" + build + "/" + n, row_write, Kind::Eight, count, 0);
            bench::add("write8_row/" + build + "/" + n + "_off16", row_write, Kind::Eight, count, 1);
        }
    }
} registered;

}  // namespace
