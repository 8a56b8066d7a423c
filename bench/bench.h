// Shared pieces of the benchmarks: the build a per-build file measures, and
// the inputs every read benchmark uses.
#pragma once

#include <immintrin.h>

#include <random>
#include <vector>

#include "host.h"

#if defined(MORVEL_BENCH_SSE3)
#define MORVEL_BENCH_BUILD Build::SSE3
#define MORVEL_BENCH_NAME "SSE3"
#elif defined(MORVEL_BENCH_SSE41)
#define MORVEL_BENCH_BUILD Build::SSE41
#define MORVEL_BENCH_NAME "SSE41"
#elif defined(MORVEL_BENCH_AVX10)
#define MORVEL_BENCH_BUILD Build::AVX10
#define MORVEL_BENCH_NAME "AVX10"
#endif

namespace bench {

constexpr int kImageSide = 64;
constexpr int kCoords = 1024;  // a power of two

// Unnormalized coordinates inside a kImageSide square image, away from pixel
// centres, and their normalized equivalents.
inline std::vector<float> coordinates(bool normalized, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(1.0f, kImageSide - 1.0f);
    std::vector<float> v(2 * kCoords);
    for (float& c : v) c = normalized ? d(rng) / kImageSide : d(rng);
    return v;
}

inline Image& image() {
    static Image img(kImageSide, kImageSide);
    return img;
}

}  // namespace bench
