// The baseline of the row writes: memcpy of the same number of bytes into
// the same kind of destination, in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench.h"

namespace {

void copy(benchmark::State& state, int count, int x) {
    Image img(count + 1, 1);
    std::vector<Pixel> pixels(count);
    for (int i = 0; i < count; ++i) pixels[i] = Pixel{float(i), 1.0f, 2.0f, 3.0f};
    void* dst = img.pixel(x, 0);
    for (auto _ : state) {
        std::memcpy(dst, pixels.data(), 16 * size_t(count));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 16 * count);
    bench::per_sample(state, count);
}

const struct Registered {
    Registered() {
        for (int count : {64, 1024, 16384, 262144}) {
            std::string n = std::to_string(count);
            for (const char* family : {"write_row", "write_row_transposed", "write8_row"})
                benchmark::RegisterBenchmark((std::string(family) + "/memcpy/" + n).c_str(), copy, count, 0);
            benchmark::RegisterBenchmark(("write8_row/memcpy/" + n + "_off16").c_str(), copy, count, 1);
        }
    }
} registered;

}  // namespace
