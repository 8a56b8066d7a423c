// Shared pieces of the benchmarks: the build a per-build file measures, and
// the inputs every read benchmark uses.
#pragma once

#include <benchmark/benchmark.h>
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

// The samplers the four-lane benchmarks measure: SamplerMode and name part.
inline constexpr NamedSampler kFourLaneSamplers[] = {
    {0, "unnormalized_nearest_clamp_none"}, {1, "unnormalized_nearest_clamp"},
    {16, "unnormalized_linear_clamp_none"}, {17, "unnormalized_linear_clamp"},
    {18, "unnormalized_linear_clamp_edge"}, {27, "normalized_linear_clamp_repeat"},
};

// Registers, per four-lane sampler, the four-lane read (both layouts) and
// four single-pixel reads of the same sampler as its baseline, on rows and
// on scattered samples: family/read4/<sampler>/<case> and so on.
using FourLaneBench = void (*)(benchmark::State&, int mode, bool row, bool transposed);
using SinglesBench = void (*)(benchmark::State&, int mode, bool row);
inline void register_four_lane(const std::string& family, FourLaneBench read4, SinglesBench read1x4) {
    for (const auto& s : kFourLaneSamplers) {
        for (bool row : {true, false}) {
            std::string c = std::string(s.name) + (row ? "/row" : "/scattered");
            benchmark::RegisterBenchmark((family + "read4/" + c).c_str(), read4, s.mode, row, false);
            benchmark::RegisterBenchmark((family + "read4_transposed/" + c).c_str(), read4, s.mode, row, true);
            benchmark::RegisterBenchmark((family + "read1x4/" + c).c_str(), read1x4, s.mode, row);
        }
    }
}

// A four-lane read called as a host calls it: descriptor in rdi, the Axes
// coordinate vectors (x, y and, for 3D, z: four floats each, in order at c)
// in xmm0-xmm2, the result taken from xmm0-xmm3 (ymm0 and ymm1) and stored
// to out (both 32-byte aligned). No C++ call can receive four result
// registers; the cost of these few instructions is counted, nothing is
// subtracted. The red zone is stepped over, since the call pushes into it.
template <int Axes>
__attribute__((always_inline)) inline void call_read4(MorvelSlot fn, const ImageDescriptor* d, const float* c,
                                                      float* out) {
    static_assert(Axes == 2 || Axes == 3);
#if defined(MORVEL_BENCH_AVX10)
    register __m256 r0 __asm__("xmm0") = _mm256_castps128_ps256(_mm_load_ps(c));
    register __m256 r1 __asm__("xmm1") = _mm256_castps128_ps256(_mm_load_ps(c + 4));
    register __m256 r2 __asm__("xmm2") = _mm256_castps128_ps256(Axes == 3 ? _mm_load_ps(c + 8) : _mm_setzero_ps());
    __asm__ volatile("sub $128, %%rsp\n\tcall *%[fn]\n\tadd $128, %%rsp"
                     : "+x"(r0), "+x"(r1), "+x"(r2), "+D"(d)
                     : [fn] "r"(fn)
                     : "rax", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
                       "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
    _mm256_store_ps(out, r0);
    _mm256_store_ps(out + 8, r1);
#else
    register __m128 r0 __asm__("xmm0") = _mm_load_ps(c);
    register __m128 r1 __asm__("xmm1") = _mm_load_ps(c + 4);
    register __m128 r2 __asm__("xmm2") = Axes == 3 ? _mm_load_ps(c + 8) : _mm_setzero_ps();
    register __m128 r3 __asm__("xmm3");
    __asm__ volatile("sub $128, %%rsp\n\tcall *%[fn]\n\tadd $128, %%rsp"
                     : "+x"(r0), "+x"(r1), "+x"(r2), "=x"(r3), "+D"(d)
                     : [fn] "r"(fn)
                     : "rax", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                       "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
    _mm_store_ps(out, r0);
    _mm_store_ps(out + 4, r1);
    _mm_store_ps(out + 8, r2);
    _mm_store_ps(out + 12, r3);
#endif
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

#if defined(MORVEL_BENCH_BUILD)
// Times one span read (slot block base + mode) of count samples from start
// by step, writing to one Pixel array or, transposed, four channel arrays.
using SpanInterleaved = int32_t (*)(const ImageDescriptor*, int32_t, uint64_t, Pixel*, __m128, __m128);
using SpanTransposed = int32_t (*)(const ImageDescriptor*, int32_t, uint64_t, float*, float*, float*, float*, __m128,
                                   __m128);
inline void span_loop(benchmark::State& state, int mode, bool transposed, const ImageDescriptor* d, uint64_t count,
                      __m128 start, __m128 step) {
    MorvelSlot fn = slot(MORVEL_BENCH_BUILD, transposed,
                         (transposed ? int(MORVEL_T_READ_SPAN_2D_FF) : int(MORVEL_I_READ_SPAN_2D_FF)) + mode);
    // 16-byte aligned (malloc), a whole number of groups each.
    std::vector<float> out[4];
    for (auto& o : out) o.resize(16 * ((count + 3) / 4) + 16);
    for (auto _ : state) {
        if (transposed)
            reinterpret_cast<SpanTransposed>(fn)(d, 0, count, out[0].data(), out[1].data(), out[2].data(),
                                                 out[3].data(), start, step);
        else
            reinterpret_cast<SpanInterleaved>(fn)(d, 0, count, reinterpret_cast<Pixel*>(out[0].data()), start, step);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
#endif

}  // namespace
}  // namespace bench
