// The scalar baselines of the 3D reads, the reads with integer results and
// the integer-coordinate reads: the tests' plain reading of the rules and
// conversions, one axis and one channel at a time, on the same images and
// coordinates as bench_read3d.cpp.
#include <benchmark/benchmark.h>

#include "bench.h"
#include "model_3d.h"

namespace {

using bench::coordinates_3d;
using bench::image_3d;
using bench::int_coordinates;
using bench::kSide3;

// result: 0 float, 1 int32, 2 uint32.
Vec4 convert(const Vec4& v, int result) {
    // Both timing loops call this on each sample, so the conversion is part of the measured cost.
    return result == 0 ? v : result == 1 ? model::pixel_to_int(v) : model::pixel_to_uint(v);
}

// Float-coordinate loop for 2D and 3D. The image, the coordinate table and the stride must all
// follow three_d together.
void scalar_float(benchmark::State& state, int mode, bool three_d, int result) {
    const Image& img = three_d ? image_3d() : bench::image();
    std::vector<float> c = three_d ? coordinates_3d(mode & 8) : bench::coordinates(mode & 8, 1);
    // The 3D table holds four floats a sample and the 2D one only two; a stride of 4 on the 2D
    // table would run past its end.
    const unsigned stride = three_d ? 4 : 2;
    uint32_t sink = 0;
    unsigned i = 0;
    for (auto _ : state) {
        const float* p = &c[stride * (i++ & (bench::kCoords - 1))];
        model::Result r =
            three_d ? model::read_3d(img, mode, p[0], p[1], p[2], false) : model::read_2d(img, mode, p[0], p[1], false);
        // Sums the raw bits of the first channel as unsigned, which wraps without overflow trouble
        // and treats float and integer results alike.
        sink += convert(r.value, result).bits[0];
    }
    benchmark::DoNotOptimize(sink);
    bench::per_sample(state, 1);
}

// Integer-coordinate loop; address is the plain address rule, with no normalized or linear bits.
void scalar_int(benchmark::State& state, int address, bool three_d, int result) {
    const Image& img = three_d ? image_3d() : bench::image();
    // Values lie in [0, side), so the side has to match the image chosen above: 32 for 3D, 64 for
    // 2D.
    std::vector<int32_t> c = int_coordinates(three_d ? kSide3 : bench::kImageSide);
    uint32_t sink = 0;
    unsigned i = 0;
    for (auto _ : state) {
        // The table has four integers a sample in both cases; a 2D read simply gets an extra third
        // value in p[2].
        const int32_t* p = &c[4 * (i++ & (bench::kCoords - 1))];
        model::Result r = model::read_int_coord(img, address, three_d, p[0], p[1], p[2]);
        sink += convert(r.value, result).bits[0];
    }
    benchmark::DoNotOptimize(sink);
    bench::per_sample(state, 1);
}

// Registration happens in the constructor of a static object, during static initialization.
const struct Registered {
    Registered() {
        for (const auto& s : bench::kFloatSamplers)
            benchmark::RegisterBenchmark((std::string("read_3d/scalar/") + s.name).c_str(), scalar_float, s.mode, true,
                                         0);
        const struct {
            const char* family;
            bool three_d;
            int result;
        } integer_results[] = {
            {"read_2d_if", false, 1}, {"read_2d_uf", false, 2}, {"read_3d_if", true, 1}, {"read_3d_uf", true, 2}};
        // Only modes below 16, the nearest samplers, are paired with integer results: eight
        // samplers in four families give 32 benchmarks.
        for (const auto& f : integer_results)
            for (const auto& s : bench::kFloatSamplers)
                if (s.mode < 16)
                    benchmark::RegisterBenchmark((std::string(f.family) + "/scalar/" + s.name).c_str(), scalar_float,
                                                 s.mode, f.three_d, f.result);
        // The position of a name is the address value passed to scalar_int, so the order matters:
        // 0 is clamp_none, 2 is clamp_edge.
        const char* const modes[] = {"clamp_none", "clamp", "clamp_edge"};
        const struct {
            const char* family;
            bool three_d;
            int result;
        } int_coords[] = {{"read_2d_fi", false, 0}, {"read_2d_ii", false, 1}, {"read_2d_ui", false, 2},
                          {"read_3d_fi", true, 0},  {"read_3d_ii", true, 1},  {"read_3d_ui", true, 2}};
        // Six families times three address rules give 18 benchmarks.
        for (const auto& f : int_coords)
            for (int m = 0; m < 3; ++m)
                benchmark::RegisterBenchmark((std::string(f.family) + "/scalar/" + modes[m]).c_str(), scalar_int, m,
                                             f.three_d, f.result);
    }
} registered;

}  // namespace
