// Single-pixel 3D reads with float coordinates, the int32 and uint32 reads
// with float coordinates (2D and 3D) and the integer-coordinate reads,
// ns per call, one benchmark per sampler.
#include <benchmark/benchmark.h>

#include "bench.h"

namespace {

using bench::coordinates_3d;
using bench::image_3d;
using bench::int_coordinates;
using bench::kSide3;

// Integer and float results both come back in xmm0; the sink only keeps
// the calls alive (an XOR, so integer bit patterns never reach float
// arithmetic as denormals).
using ReadF = __m128 (*)(const ImageDescriptor*, __m128);
using ReadI = __m128 (*)(const ImageDescriptor*, __m128i);

// Marks the benchmark as skipped when the CPU lacks this build's instructions. Callers must return
// on false, before they call into the library.
bool available(benchmark::State& state) {
    if (cpu_has(MORVEL_BENCH_BUILD)) return true;
    state.SkipWithError("instruction set not available");
    return false;
}

// Float coordinates; three_d picks the 3D image and three lanes.
void run_float(benchmark::State& state, int table_slot, bool three_d, int mode) {
    // The mode comes separately from table_slot, so the normalized test below does not depend on
    // where a block of slots starts.
    if (!available(state)) return;
    // The true selects the transposed table, the one the MORVEL_T_ slot numbers index.
    ReadF fn = reinterpret_cast<ReadF>(bench::lib_slot(MORVEL_BENCH_BUILD, true, table_slot));
    const ImageDescriptor* d = three_d ? &image_3d().desc : &bench::image().desc;
    std::vector<float> c = three_d ? coordinates_3d(mode & 8) : bench::coordinates(mode & 8, 1);
    const unsigned stride = three_d ? 4 : 2;
    __m128 sink = _mm_setzero_ps();
    unsigned i = 0;
    for (auto _ : state) {
        const float* p = &c[stride * (i++ & (bench::kCoords - 1))];
        // A 3D sample fills four floats, so a full load stays inside the table. A 2D sample has
        // two, and the 8-byte load keeps the last pair, at index 2046 of 2048, from reading past
        // the end.
        __m128 coord =
            three_d ? _mm_loadu_ps(p) : _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        // The cast to ReadF covers integer results too, since they return in the same register;
        // only their bits are combined.
        sink = _mm_xor_ps(sink, fn(d, coord));
    }
    benchmark::DoNotOptimize(sink);
    bench::per_sample(state, 1);
}

// Same loop for integer coordinates, which are never normalized, so no mode is needed.
void run_int(benchmark::State& state, int table_slot, bool three_d) {
    if (!available(state)) return;
    ReadI fn = reinterpret_cast<ReadI>(bench::lib_slot(MORVEL_BENCH_BUILD, true, table_slot));
    const ImageDescriptor* d = three_d ? &image_3d().desc : &bench::image().desc;
    // The range follows the image side, which keeps every coordinate that the read uses inside the
    // image.
    std::vector<int32_t> c = int_coordinates(three_d ? kSide3 : bench::kImageSide);
    __m128 sink = _mm_setzero_ps();
    unsigned i = 0;
    for (auto _ : state) {
        // Each sample is four integers, so the last load covers 4092 to 4095 and ends with the
        // table. For 2D reads the upper two lanes hold table values, not zeros.
        __m128i coord = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c[4 * (i++ & (bench::kCoords - 1))]));
        sink = _mm_xor_ps(sink, fn(d, coord));
    }
    benchmark::DoNotOptimize(sink);
    bench::per_sample(state, 1);
}

// The build name in the middle keeps the benchmarks of different builds apart when this source is
// compiled once for each.
std::string name(const char* family, const char* sampler) {
    return std::string(family) + "/" + MORVEL_BENCH_NAME + "/" + sampler;
}

const struct Registered {
    Registered() {
        // The slot is the block's first slot plus the mode, and the mode is passed again for the
        // choice of coordinates.
        for (const auto& s : bench::kFloatSamplers)
            bench::add(name("read_3d", s.name), run_float, MORVEL_T_READ_3D_FF + s.mode, true, s.mode);
        // three_d must agree with the block, because it decides both the image and how many lanes
        // are loaded.
        const struct {
            const char* family;
            int block;
            bool three_d;
        } integer_results[] = {{"read_2d_if", MORVEL_T_READ_2D_IF, false},
                               {"read_2d_uf", MORVEL_T_READ_2D_UF, false},
                               {"read_3d_if", MORVEL_T_READ_3D_IF, true},
                               {"read_3d_uf", MORVEL_T_READ_3D_UF, true}};
        // Only the nearest samplers, modes below 16, are registered for integer results.
        for (const auto& f : integer_results)
            for (const auto& s : bench::kFloatSamplers)
                if (s.mode < 16) bench::add(name(f.family, s.name), run_float, f.block + s.mode, f.three_d, s.mode);
        // The index of a name is added to the block's first slot, so these must stay in slot
        // order.
        const char* const modes[] = {"clamp_none", "clamp", "clamp_edge"};
        const struct {
            const char* family;
            int block;
            bool three_d;
        } int_coords[] = {{"read_2d_fi", MORVEL_T_READ_2D_FI, false}, {"read_2d_ii", MORVEL_T_READ_2D_II, false},
                          {"read_2d_ui", MORVEL_T_READ_2D_UI, false}, {"read_3d_fi", MORVEL_T_READ_3D_FI, true},
                          {"read_3d_ii", MORVEL_T_READ_3D_II, true},  {"read_3d_ui", MORVEL_T_READ_3D_UI, true}};
        // For example, clamp_edge of read_3d_ui runs slot MORVEL_T_READ_3D_UI + 2.
        for (const auto& f : int_coords)
            for (int m = 0; m < 3; ++m) bench::add(name(f.family, modes[m]), run_int, f.block + m, f.three_d);
    }
} registered;

}  // namespace
