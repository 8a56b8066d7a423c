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

// The library a benchmark calls (bench/workloads.cpp): the one the binary
// is linked with, or, while a benchmark named .../before runs, the library
// that the environment variable MORVEL_BENCH_BEFORE names (a directory
// holding libmorvel.so, or the file), loaded beside it in a namespace of its
// own. Each benchmark that calls the library is registered for both, so a
// before/after comparison runs in one process, on the same images, with the
// repetitions of both interleaved.
namespace bench {
const MorvelSlot* library_table(Build b, bool transposed);  // the running benchmark's library
bool before_library_loaded();
void run_with_before_library(bool before);
}  // namespace bench

// Everything here is compiled once per build: the anonymous namespace
// keeps each build's copy to itself (a merged inline function could run one
// build's instructions in another's benchmark).
namespace bench {
namespace {

inline MorvelSlot lib_slot(Build b, bool transposed, int index) { return library_table(b, transposed)[index]; }

// Registers fn(state, args...) under name and, when the before library is
// loaded, under name/before calling that library (a suffix, so that filters
// anchored at the start match both).
template <typename Fn, typename... Args>
void add(const std::string& name, Fn fn, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) { fn(state, args...); });
    if (before_library_loaded())
        benchmark::RegisterBenchmark((name + "/before").c_str(), [=](benchmark::State& state) {
            run_with_before_library(true);
            fn(state, args...);
            run_with_before_library(false);
        });
}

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
    {0, "unnormalized_nearest_clamp_none"},  {1, "unnormalized_nearest_clamp"},
    {2, "unnormalized_nearest_clamp_edge"},  {8, "normalized_nearest_clamp_none"},
    {9, "normalized_nearest_clamp"},         {10, "normalized_nearest_clamp_edge"},
    {11, "normalized_nearest_clamp_repeat"}, {12, "normalized_nearest_clamp_mirrored_repeat"},
    {16, "unnormalized_linear_clamp_none"},  {17, "unnormalized_linear_clamp"},
    {18, "unnormalized_linear_clamp_edge"},  {24, "normalized_linear_clamp_none"},
    {25, "normalized_linear_clamp"},         {26, "normalized_linear_clamp_edge"},
    {27, "normalized_linear_clamp_repeat"},  {28, "normalized_linear_clamp_mirrored_repeat"},
};

inline Image& image() {
    static Image img(kImageSide, kImageSide);
    return img;
}

// The samplers the four-lane benchmarks measure: SamplerMode and name part.
inline constexpr NamedSampler kFourLaneSamplers[] = {
    {0, "unnormalized_nearest_clamp_none"}, {1, "unnormalized_nearest_clamp"},
    {16, "unnormalized_linear_clamp_none"}, {17, "unnormalized_linear_clamp"},
    {18, "unnormalized_linear_clamp_edge"}, {26, "normalized_linear_clamp_edge"},
    {27, "normalized_linear_clamp_repeat"},
};

// Where each group's sixteen floats of a four-lane benchmark go: stored, not summed, so that no
// chain of additions through memory runs from one call to the next (it
// would hold the single-pixel reads, which spill a running sum around each
// call, to its latency).
struct Results {
    std::vector<float> f = std::vector<float>(16 * kCoords + 8);
    float* at(unsigned k) {
        float* base = f.data() + ((8 - (reinterpret_cast<uintptr_t>(f.data()) / 4) % 8) % 8);  // 32-byte aligned
        return base + 16 * k;
    }
};

// Registers, per four-lane sampler, the four-lane read (both layouts) and
// the single-pixel read of the same sampler as its baseline, on groups of
// groups of four samples one pixel apart on a row (`row_groups`) and of
// four scattered samples (`scattered`), with `kind` "" (2D) or "3d":
// <case><kind>_<side>/<build>/<sampler>/{read1, read4, read4_transposed}.
using FourLaneBench = void (*)(benchmark::State&, int mode, bool row, bool transposed);
using SinglesBench = void (*)(benchmark::State&, int mode, bool row);
inline void register_four_lane(const std::string& kind, int side, const std::string& build, FourLaneBench read4,
                               SinglesBench read1) {
    for (bool row : {true, false}) {
        for (const auto& s : kFourLaneSamplers) {
            std::string c = (row ? "row_groups" : "scattered") + kind + "_" + std::to_string(side) + "/" + build + "/" +
                            s.name + "/";
            add(c + "read1", read1, s.mode, row);
            add(c + "read4", read4, s.mode, row, false);
            add(c + "read4_transposed", read4, s.mode, row, true);
        }
    }
}

// Reports a benchmark per sample: `samples` per iteration gives the
// ns_per_sample counter and items (samples) per second, whatever one
// iteration holds.
inline void per_sample(benchmark::State& state, int64_t samples) {
    state.SetItemsProcessed(int64_t(state.iterations()) * samples);
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(samples), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A four-lane read called as a host calls it: descriptor in rdi, the
// coordinate vectors x, y (and z for 3D) in xmm0-xmm2, the result taken
// from xmm0-xmm3 (ymm0 and ymm1) and stored to out (32-byte aligned). No
// C++ call can receive four result registers; the cost of these few
// instructions is counted, nothing is subtracted. The red zone is stepped
// over, since the call pushes into it.
__attribute__((always_inline)) inline void call_read4(MorvelSlot fn, const ImageDescriptor* d, __m128 x, __m128 y,
                                                      __m128 z, float* out) {
#if defined(MORVEL_BENCH_AVX10)
    register __m256 r0 __asm__("xmm0") = _mm256_castps128_ps256(x);
    register __m256 r1 __asm__("xmm1") = _mm256_castps128_ps256(y);
    register __m256 r2 __asm__("xmm2") = _mm256_castps128_ps256(z);
    __asm__ volatile("sub $128, %%rsp\n\tcall *%[fn]\n\tadd $128, %%rsp"
                     : "+x"(r0), "+x"(r1), "+x"(r2), "+D"(d)
                     : [fn] "r"(fn)
                     : "rax", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
                       "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
    _mm256_store_ps(out, r0);
    _mm256_store_ps(out + 8, r1);
#else
    register __m128 r0 __asm__("xmm0") = x;
    register __m128 r1 __asm__("xmm1") = y;
    register __m128 r2 __asm__("xmm2") = z;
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
// The same with the coordinate vectors in order at c (x, y and, for 3D, z).
template <int Axes>
__attribute__((always_inline)) inline void call_read4(MorvelSlot fn, const ImageDescriptor* d, const float* c,
                                                      float* out) {
    static_assert(Axes == 2 || Axes == 3);
    call_read4(fn, d, _mm_load_ps(c), _mm_load_ps(c + 4), Axes == 3 ? _mm_load_ps(c + 8) : _mm_setzero_ps(), out);
}

// An eight-lane read called as a host calls it: the result buffer out
// (32-byte aligned) in rdi, the descriptor in rsi; x[8] and y[8] in ymm0
// and ymm1 (AVX) or, in the SSE builds, which have no 256-bit registers, as
// two 32-byte values at the stack pointer. The read writes its 32 floats to
// out and returns it.
#if defined(MORVEL_BENCH_AVX10)
__attribute__((always_inline)) inline void call_read8(MorvelSlot fn, const ImageDescriptor* d, __m256 x, __m256 y,
                                                      float* out) {
    register __m256 r0 __asm__("xmm0") = x;
    register __m256 r1 __asm__("xmm1") = y;
    __asm__ volatile("sub $128, %%rsp\n\tcall *%[fn]\n\tadd $128, %%rsp"
                     : "+x"(r0), "+x"(r1), "+D"(out), "+S"(d)
                     : [fn] "r"(fn)
                     : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
                       "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
}
__attribute__((always_inline)) inline void call_read8(MorvelSlot fn, const ImageDescriptor* d, const float* xy,
                                                      float* out) {
    call_read8(fn, d, _mm256_load_ps(xy), _mm256_load_ps(xy + 8), out);
}
#else
// x0, x1: lanes 0-3 and 4-7 of x; y0, y1 of y. r12 keeps the stack pointer
// across the call, whose arguments sit at a 32-byte boundary below the red
// zone.
__attribute__((always_inline)) inline void call_read8(MorvelSlot fn, const ImageDescriptor* d, __m128 x0, __m128 x1,
                                                      __m128 y0, __m128 y1, float* out) {
    register __m128 r0 __asm__("xmm0") = x0;
    register __m128 r1 __asm__("xmm1") = x1;
    register __m128 r2 __asm__("xmm2") = y0;
    register __m128 r3 __asm__("xmm3") = y1;
    __asm__ volatile(
        "mov %%rsp, %%r12\n\tsub $192, %%rsp\n\tand $-32, %%rsp\n\t"
        "movaps %%xmm0, (%%rsp)\n\tmovaps %%xmm1, 16(%%rsp)\n\tmovaps %%xmm2, 32(%%rsp)\n\tmovaps %%xmm3, 48(%%rsp)\n\t"
        "call *%[fn]\n\tmov %%r12, %%rsp"
        : "+x"(r0), "+x"(r1), "+x"(r2), "+x"(r3), "+D"(out), "+S"(d)
        : [fn] "r"(fn)
        : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
          "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
}
__attribute__((always_inline)) inline void call_read8(MorvelSlot fn, const ImageDescriptor* d, const float* xy,
                                                      float* out) {
    call_read8(fn, d, _mm_load_ps(xy), _mm_load_ps(xy + 4), _mm_load_ps(xy + 8), _mm_load_ps(xy + 12), out);
}
#endif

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
    MorvelSlot fn = lib_slot(MORVEL_BENCH_BUILD, transposed,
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
    per_sample(state, int64_t(count));
}
#endif

}  // namespace
}  // namespace bench
