// The shared workloads, the library each benchmark calls, and the copy of
// the same bytes that the read families are set beside: memcpy of each image
// row to the output row.
#include "workloads.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include "bench.h"

namespace bench {

namespace {

// The six tables of the library that MORVEL_BENCH_BEFORE names, if any,
// loaded with dlmopen into a link-map namespace of its own, since it has the
// same soname as the linked library and would otherwise not load beside it.
struct BeforeLibrary {
    const MorvelSlot* tables[3][2] = {};  // [Build][transposed]
    bool loaded = false;
    BeforeLibrary() {
        const char* where = std::getenv("MORVEL_BENCH_BEFORE");
        if (!where || !*where) return;
        std::string path = where;
        struct stat st;
        if (stat(where, &st) == 0 && S_ISDIR(st.st_mode)) path += "/libmorvel.so";
        void* handle = dlmopen(LM_ID_NEWLM, path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "MORVEL_BENCH_BEFORE: %s\n", dlerror());
            std::exit(1);
        }
        for (Build b : kBuilds) {
            for (bool transposed : {false, true}) {
                std::string name =
                    std::string(transposed ? "__FunctionTableTransposed_" : "__FunctionTable_") + build_name(b);
                tables[int(b)][transposed] = static_cast<const MorvelSlot*>(dlsym(handle, name.c_str()));
                if (!tables[int(b)][transposed]) {
                    std::fprintf(stderr, "MORVEL_BENCH_BEFORE: %s has no %s\n", path.c_str(), name.c_str());
                    std::exit(1);
                }
            }
        }
        loaded = true;
    }
};
const BeforeLibrary& before_library() {
    static const BeforeLibrary library;
    return library;
}
bool running_before = false;

}  // namespace

bool before_library_loaded() { return before_library().loaded; }
void run_with_before_library(bool before) { running_before = before; }
const MorvelSlot* library_table(Build b, bool transposed) {
    return running_before ? before_library().tables[int(b)][transposed] : table(b, transposed);
}

namespace {
// Each workload is made once, on first use, and kept: cache[key], made by
// make(value) the first time.
template <typename Key, typename Value, typename Make>
const Value& once(std::map<Key, Value>& cache, const Key& key, Make make) {
    auto [it, added] = cache.try_emplace(key);
    if (added) make(it->second);
    return it->second;
}
}  // namespace

const Image& square_image(int side) {
    static std::map<int, std::unique_ptr<Image>> images;
    return *once(images, side, [&](std::unique_ptr<Image>& img) {
        img = std::make_unique<Image>(side, side);
        img->desc.size[2] = img->desc.size[3] = 1.0f;
    });
}

const LineWalk& warp_walk(int side) { return warp_walk(side, 0.3, false); }

const LineWalk& warp_walk(int side, double angle, bool columns) {
    static std::map<std::tuple<int, double, bool>, LineWalk> walks;
    return once(walks, {side, angle, columns}, [&](LineWalk& w) {
        const double scale = 1.1, c = side / 2.0;
        const double cs = scale * std::cos(angle), sn = scale * std::sin(angle);
        // One output pixel right moves the image point by (cs, sn), one down by (-sn, cs).
        w.side = side;
        w.dx = float(columns ? -sn : cs);
        w.dy = float(columns ? cs : sn);
        for (int r = 0; r < side; ++r) {
            // The line's first output pixel centre, (0, r) or (r, 0), about the centre.
            double u = (columns ? r : 0) + 0.5 - c, v = (columns ? 0 : r) + 0.5 - c;
            w.x0.push_back(float(c + cs * u - sn * v));
            w.y0.push_back(float(c + sn * u + cs * v));
        }
    });
}

const LineWalk& row_walk(int side, int step) {
    static std::map<std::pair<int, int>, LineWalk> walks;
    return once(walks, {side, step}, [&](LineWalk& w) {
        w.side = side;
        w.dx = float(step);
        w.dy = 0.0f;
        for (int r = 0; r < side; ++r) {
            w.x0.push_back(step > 0 ? 0.3f : float(side) - 0.3f);
            w.y0.push_back(float(r) + 0.25f);
        }
    });
}

const RandomSet& random_set(int side, bool normalized) {
    static std::map<std::pair<int, bool>, RandomSet> sets;
    return once(sets, {side, normalized}, [&](RandomSet& s) {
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
    });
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
