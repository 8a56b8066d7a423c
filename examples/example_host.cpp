// A minimal host: loads the library, picks the build by CPUID, describes a
// small image, and samples it through a sampler slot of the transposed table.
//
//   morvel_example [path/to/libmorvel.so]
#include <dlfcn.h>
#include <immintrin.h>

#include <cstdio>
#include <string>

#include "constants.h"
#include "morvel/morvel.h"

namespace {

using Read = __m128 (*)(const ImageDescriptor*, __m128);

const char* pick_build() {
    if (__builtin_cpu_supports("avx")) return "AVX10";
    if (__builtin_cpu_supports("sse4.1")) return "SSE41";
    return "SSE3";
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : std::string(MORVEL_EXAMPLE_LIBRARY);
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    const char* build = pick_build();
    std::string table_name = std::string("__FunctionTableTransposed_") + build;
    auto table = static_cast<const MorvelSlot*>(dlsym(library, table_name.c_str()));
    if (!table) {
        std::fprintf(stderr, "no %s in %s\n", table_name.c_str(), path.c_str());
        return 1;
    }

    // A 4x2 image: pixel (x, y) = (x, y, x + y, 1).
    alignas(16) Pixel pixels[2][4];
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) pixels[y][x] = Pixel{float(x), float(y), float(x + y), 1.0f};

    // The two constant blocks every descriptor points to (shared by all images).
    static RuntimeConstants constants;
    static RuntimeConstants2 constants_2;
    fill_constant_blocks(&constants, &constants_2);

    ImageDescriptor image{};
    image.max_index[0] = 3;
    image.max_index[1] = 1;
    image.size[0] = 4.0f;
    image.size[1] = 2.0f;
    image.row_pitch = sizeof pixels[0];
    image.slice_pitch = sizeof pixels;
    image.pixels = pixels;
    image.runtime_constants = &constants;
    image.runtime_constants_2 = &constants_2;

    // A normalized, linear, CLAMP_TO_EDGE sampler on a 2D image.
    SamplerMode sampler = MORVEL_SAMPLER_MODE(MORVEL_ADDRESS_CLAMP_TO_EDGE, 1, MORVEL_FILTER_LINEAR);
    Read read = reinterpret_cast<Read>(table[MORVEL_T_READ_2D_FF + sampler]);
    std::printf("build %s, slot %d\n", build, MORVEL_T_READ_2D_FF + sampler);
    const float coords[][2] = {{0.5f, 0.5f}, {0.125f, 0.25f}, {0.3f, 0.6f}, {1.5f, -1.0f}};
    for (const auto& c : coords) {
        alignas(16) float rgba[4];
        _mm_store_ps(rgba, read(&image, _mm_setr_ps(c[0], c[1], 0.0f, 0.0f)));
        std::printf("read (%g, %g) -> (%g, %g, %g, %g)\n", c[0], c[1], rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    dlclose(library);
    return 0;
}
