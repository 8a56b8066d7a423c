// Shared pieces of the benchmarks: the build a per-build file measures, and
// the inputs every read benchmark uses.
#pragma once

#include <immintrin.h>

#include <random>
#include <string>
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

// Everything here is compiled once per build: the anonymous namespace
// keeps each build's copy to itself (a merged inline function could run one
// build's instructions in another's benchmark).
namespace bench {
namespace {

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

// The sixteen float-coordinate samplers: SamplerMode and name part.
struct NamedSampler {
    int mode;
    const char* name;
};
inline constexpr NamedSampler kFloatSamplers[] = {
    {0, "unnormalized_nearest_clamp_none"}, {1, "unnormalized_nearest_clamp"},
    {2, "unnormalized_nearest_clamp_edge"}, {8, "normalized_nearest_clamp_none"},
    {9, "normalized_nearest_clamp"},        {10, "normalized_nearest_clamp_edge"},
    {11, "normalized_nearest_clamp_repeat"}, {12, "normalized_nearest_clamp_mirrored_repeat"},
    {16, "unnormalized_linear_clamp_none"}, {17, "unnormalized_linear_clamp"},
    {18, "unnormalized_linear_clamp_edge"}, {24, "normalized_linear_clamp_none"},
    {25, "normalized_linear_clamp"},        {26, "normalized_linear_clamp_edge"},
    {27, "normalized_linear_clamp_repeat"}, {28, "normalized_linear_clamp_mirrored_repeat"},
};

inline Image& image() {
    static Image img(kImageSide, kImageSide);
    return img;
}

// A 3D image, coordinates of 3D samples inside it away from pixel centres
// (or normalized), four floats a sample, and integer coordinates inside it.
constexpr int kSide3 = 32;  // 512 KiB of pixels
inline const Image& image_3d() {
    static Image img(kSide3, kSide3, kSide3);
    return img;
}
inline std::vector<float> coordinates_3d(bool normalized) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(1.0f, kSide3 - 1.0f);
    std::vector<float> v(4 * kCoords);
    for (float& c : v) c = normalized ? d(rng) / kSide3 : d(rng);
    return v;
}
inline std::vector<int32_t> int_coordinates(int side) {
    std::mt19937 rng(4);
    std::vector<int32_t> v(4 * kCoords);
    for (int32_t& c : v) c = int32_t(rng() % unsigned(side));
    return v;
}

// An image array of kLayers layers, and coordinates inside a layer, off
// pixel centres, with a layer value spread over [-0.5, kLayers - 0.5) so
// that every layer is read; four floats a sample.
constexpr int kLayers = 4;
inline const Image& array_image() {
    static Image img(kImageSide, kImageSide, kLayers);
    return img;
}
inline std::vector<float> array_coordinates(bool normalized, uint32_t seed) {
    std::vector<float> xy = coordinates(normalized, seed);
    std::mt19937 rng(seed + 1);
    std::uniform_real_distribution<float> layer(-0.5f, kLayers - 0.5f);
    std::vector<float> v(4 * kCoords);
    for (int i = 0; i < kCoords; ++i) {
        v[4 * i] = xy[2 * i];
        v[4 * i + 1] = xy[2 * i + 1];
        v[4 * i + 2] = layer(rng);
        v[4 * i + 3] = 0.0f;
    }
    return v;
}

// A span read through its slot: one Pixel array (out[0]) or, transposed,
// the four channel arrays out[0..3].
using SpanInterleaved = int32_t (*)(const ImageDescriptor*, int32_t, uint64_t, Pixel*, __m128, __m128);
using SpanTransposed = int32_t (*)(const ImageDescriptor*, int32_t, uint64_t, float*, float*, float*, float*, __m128,
                                   __m128);
inline void span_read(MorvelSlot fn, bool transposed, const ImageDescriptor* d, uint64_t count, float* const* out,
                      __m128 start, __m128 step) {
    if (transposed)
        reinterpret_cast<SpanTransposed>(fn)(d, 0, count, out[0], out[1], out[2], out[3], start, step);
    else
        reinterpret_cast<SpanInterleaved>(fn)(d, 0, count, reinterpret_cast<Pixel*>(out[0]), start, step);
}

}  // namespace
}  // namespace bench
