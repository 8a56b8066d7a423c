// A lean scalar reading of the 2D sampling rules, the kind of code a host
// would write without SIMD: one axis and one channel at a time, no
// bookkeeping. The baseline named "lean"; "scalar" is the tests' model.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "bench.h"

namespace {

// Samples four-float pixels from an image one axis and one channel at a time, and times it. Each
// coordinate goes through prepare, which applies the address rule and scales to pixel units;
// nearest or linear then turns it into indices, and at fetches the pixel. In the mode value the
// low three bits pick the address rule, 8 marks normalized coordinates and 16 selects linear. The
// static object at the end registers one timing run per float sampler.
struct Px {
    float c[4];
};

// Converting an out-of-range float to int is undefined, so the range is tested first. -2147483904
// is the next float below -2^31, which lets -2^31 itself through; NaN fails both tests and gives
// INT32_MIN.
int32_t trunc_i(float v) { return v > -2147483904.0f && v < 2147483648.0f ? int32_t(v) : INT32_MIN; }

// Coordinate preparation for one axis.
float prepare(int address, bool normalized, float u, float W) {
    switch (address) {
        case 2: return normalized ? std::fmax(std::fmin(u, 1.0f), 0.0f) * W : std::fmax(std::fmin(u, W), 0.0f);
        // Keeps the fractional part: u = -0.25 with W = 64 gives (-0.25 + 1) * 64 = 48.
        case 3: return (u - std::floor(u)) * W;
        case 4: {
            // r + r is the nearest even integer, and the distance to it folds every second period
            // back: u = 1.25 gives r = 1, |1.25 - 2| = 0.75.
            float r = std::nearbyint(0.5f * u);
            return std::fabs(u - (r + r)) * W;
        }
        default: return normalized ? u * W : u;
    }
}

const Px* at(const ImageDescriptor& d, int32_t x, int32_t y) {
    // A pixel takes 16 bytes and row_pitch counts bytes, hence the char pointer. The indices are
    // not checked here.
    return reinterpret_cast<const Px*>(static_cast<const char*>(d.pixels) + int64_t(x) * 16 + d.row_pitch * y);
}

Px nearest(const ImageDescriptor& d, int mode, float x, float y) {
    int address = mode & 7;
    bool normalized = mode & 8;
    float W[2] = {d.size[0], d.size[1]},
          c[2] = {prepare(address, normalized, x, W[0]), prepare(address, normalized, y, W[1])};
    int32_t i[2];
    for (int k = 0; k < 2; ++k) {
        // Written as a negated test so that a NaN coordinate also returns the zero pixel.
        if (address == 1 && !(c[k] >= 0.0f && c[k] < W[k])) return Px{};
        i[k] = address == 0 ? trunc_i(std::fmin(c[k], W[k] - 1.0f)) : trunc_i(c[k]);
        // Clamping and mirroring can both yield exactly W, one past the last pixel: 64 becomes 63.
        if ((address == 2 || address == 4) && c[k] == W[k]) i[k] -= 1;
        // For a tiny negative u, u - floor(u) rounds to 1, so c equals W and wraps to pixel 0.
        if (address == 3 && c[k] == W[k]) i[k] = 0;
    }
    return *at(d, i[0], i[1]);
}

Px linear(const ImageDescriptor& d, int mode, float x, float y) {
    int address = mode & 7;
    bool normalized = mode & 8;
    float u[2] = {x, y};
    int32_t j0[2], j1[2];
    float w[2];
    for (int k = 0; k < 2; ++k) {
        float c = prepare(address, normalized, u[k], d.size[k]);
        // Pixel centres lie at half-integers: c = 10.75 gives t = 10.25, taps 10 and 11, weight
        // 0.25.
        float t = c - 0.5f, f = std::floor(t);
        int32_t i0 = f > -2147483904.0f && f < 2147483648.0f ? int32_t(f) : INT32_MIN;
        // Exactly on a centre both taps are the same index, which lets the blend on that axis be
        // skipped.
        int32_t i1 = f == t ? i0 : i0 + 1, M = d.max_index[k];
        w[k] = t - f;
        j0[k] = i0, j1[k] = i1;
        // Indices past the end become -1, so that tap's single sign test covers both sides of the
        // image.
        if (address == 1) j0[k] = i0 > M ? -1 : i0, j1[k] = i1 > M ? -1 : i1;
        if (address == 2 || address == 4) j0[k] = i0 < 0 ? 0 : i0, j1[k] = i1 > M ? M : i1;
        // With M = 63, a tap at -1 wraps to 63 and one at 64 wraps to 0.
        if (address == 3) j0[k] = i0 < 0 ? i0 + M + 1 : i0, j1[k] = i1 < 0 ? i1 + M + 1 : i1 > M ? i1 - M - 1 : i1;
    }
    auto tap = [&](int32_t tx, int32_t ty) { return (tx < 0 || ty < 0) ? Px{} : *at(d, tx, ty); };
    auto row = [&](int32_t ty) {
        Px a = tap(j0[0], ty);
        if (j0[0] == j1[0]) return a;
        Px b = tap(j1[0], ty), r;
        for (int ch = 0; ch < 4; ++ch) r.c[ch] = a.c[ch] + w[0] * (b.c[ch] - a.c[ch]);
        return r;
    };
    Px a = row(j0[1]);
    if (j0[1] == j1[1]) return a;
    Px b = row(j1[1]), r;
    for (int ch = 0; ch < 4; ++ch) r.c[ch] = a.c[ch] + w[1] * (b.c[ch] - a.c[ch]);
    return r;
}

void lean_2d(benchmark::State& state, int mode) {
    const ImageDescriptor& d = bench::image().desc;
    std::vector<float> c = bench::coordinates(mode & 8, 1);
    float sink = 0;
    unsigned i = 0;
    for (auto _ : state) {
        unsigned k = 2 * (i++ & (bench::kCoords - 1));
        Px p = mode & 16 ? linear(d, mode, c[k], c[k + 1]) : nearest(d, mode, c[k], c[k + 1]);
        sink += p.c[0];
    }
    benchmark::DoNotOptimize(sink);
    bench::per_sample(state, 1);
}

const struct Registered {
    Registered() {
        for (const auto& s : bench::kFloatSamplers)
            benchmark::RegisterBenchmark((std::string("read_2d/lean/") + s.name).c_str(), lean_2d, s.mode);
    }
} registered;

}  // namespace
