// The shared workloads, and the copy of the same bytes that the read
// families are set beside: memcpy of each image row to the output row.
#include "workloads.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench.h"

namespace bench {

const Image& square_image(int side) {
    static std::map<int, std::unique_ptr<Image>> images;
    std::unique_ptr<Image>& img = images[side];
    if (!img) {
        img = std::make_unique<Image>(side, side);
        img->desc.size[2] = img->desc.size[3] = 1.0f;
    }
    return *img;
}

const LineWalk& warp_walk(int side) {
    static std::map<int, LineWalk> walks;
    auto [it, added] = walks.try_emplace(side);
    LineWalk& w = it->second;
    if (added) {
        const double angle = 0.3, scale = 1.1, c = side / 2.0;
        const double cs = scale * std::cos(angle), sn = scale * std::sin(angle);
        w.side = side;
        w.dx = float(cs);
        w.dy = float(sn);
        for (int r = 0; r < side; ++r) {
            double u = 0.5 - c, v = r + 0.5 - c;  // output pixel centre (0, r), about the centre
            w.x0.push_back(float(c + cs * u - sn * v));
            w.y0.push_back(float(c + sn * u + cs * v));
        }
    }
    return w;
}

const LineWalk& row_walk(int side, int step) {
    static std::map<std::pair<int, int>, LineWalk> walks;
    auto [it, added] = walks.try_emplace({side, step});
    LineWalk& w = it->second;
    if (added) {
        w.side = side;
        w.dx = float(step);
        w.dy = 0.0f;
        for (int r = 0; r < side; ++r) {
            w.x0.push_back(step > 0 ? 0.3f : float(side) - 0.3f);
            w.y0.push_back(float(r) + 0.25f);
        }
    }
    return w;
}

const RandomSet& random_set(int side, bool normalized) {
    static std::map<std::pair<int, bool>, RandomSet> sets;
    auto [it, added] = sets.try_emplace({side, normalized});
    RandomSet& s = it->second;
    if (added) {
        const size_t n = size_t(side) * size_t(side);  // a multiple of eight
        s.storage.resize(4 * n + 8);
        float* pairs = s.storage.data();
        float* groups = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(pairs + 2 * n) + 31) & ~uintptr_t(31));
        std::mt19937 rng(11);  // the same points for both coordinate kinds
        std::uniform_real_distribution<float> d(0.0f, float(side));
        const float scale = normalized ? 1.0f / float(side) : 1.0f;
        for (size_t i = 0; i < n; ++i) {
            float x = d(rng) * scale, y = d(rng) * scale;
            pairs[2 * i] = x;
            pairs[2 * i + 1] = y;
            groups[16 * (i / 8) + i % 8] = x;
            groups[16 * (i / 8) + 8 + i % 8] = y;
        }
        s.pairs = pairs;
        s.groups = groups;
    }
    return s;
}

namespace {

void copy_rows(benchmark::State& state, int side) {
    const Image& img = square_image(side);
    std::vector<Pixel> out(static_cast<size_t>(side));
    const size_t bytes = 16 * size_t(side);
    for (auto _ : state) {
        for (int r = 0; r < side; ++r) {
            std::memcpy(out.data(), img.pixel(0, r), bytes);
            benchmark::ClobberMemory();
        }
    }
    per_sample(state, int64_t(side) * side);
}

const struct Registered {
    Registered() {
        for (int side : kWorkloadSides)
            benchmark::RegisterBenchmark(("copy_" + std::to_string(side) + "/memcpy").c_str(), copy_rows, side);
    }
} registered;

}  // namespace
}  // namespace bench
