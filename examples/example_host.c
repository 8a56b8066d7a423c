/* A host in C11: links the library (no dlopen), picks the build by CPUID,
 * describes a small image and reads it through three sampler slots of the
 * transposed table. Exits with status 0 when every value is the one the
 * sampling rules give.
 *
 *   morvel_example_c
 */
#include <immintrin.h>
#include <stdio.h>
#include <string.h>

#include "constants.h"
#include "morvel/morvel.h"

typedef __m128 (*Read)(const ImageDescriptor *, __m128);

static const MorvelSlot *pick_table(const char **build) {
    if (__builtin_cpu_supports("avx")) {
        *build = "AVX10";
        return __FunctionTableTransposed_AVX10;
    }
    if (__builtin_cpu_supports("sse4.1")) {
        *build = "SSE41";
        return __FunctionTableTransposed_SSE41;
    }
    *build = "SSE3";
    return __FunctionTableTransposed_SSE3;
}

int main(void) {
    const char *build;
    const MorvelSlot *table = pick_table(&build);

    /* A 4x2 image: pixel (x, y) = (x, y, x + y, 1). */
    static Pixel pixels[2][4];
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) pixels[y][x] = (Pixel){(float)x, (float)y, (float)(x + y), 1.0f};

    static RuntimeConstants constants;
    static RuntimeConstants2 constants_2;
    fill_constant_blocks(&constants, &constants_2);

    ImageDescriptor image = {.max_index = {3, 1, 0, 0},
                             .size = {4.0f, 2.0f, 1.0f, 0.0f},
                             .row_pitch = sizeof pixels[0],
                             .slice_pitch = sizeof pixels,
                             .pixels = pixels,
                             .runtime_constants = &constants,
                             .runtime_constants_2 = &constants_2};

    /* Unnormalized coordinates: a pixel centre, a border sample, and a
     * sample halfway between two pixels of a row. */
    static const struct {
        SamplerMode sampler;
        float x, y;
        float expected[4];
    } cases[] = {
        {MORVEL_SAMPLER_MODE(MORVEL_ADDRESS_CLAMP, 0, MORVEL_FILTER_NEAREST), 2.5f, 1.5f, {2, 1, 3, 1}},
        {MORVEL_SAMPLER_MODE(MORVEL_ADDRESS_CLAMP, 0, MORVEL_FILTER_NEAREST), -0.5f, 1.5f, {0, 0, 0, 0}},
        {MORVEL_SAMPLER_MODE(MORVEL_ADDRESS_CLAMP_TO_EDGE, 0, MORVEL_FILTER_LINEAR), 2.0f, 1.5f, {1.5f, 1, 2.5f, 1}},
    };
    int failures = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        int slot = MORVEL_T_READ_2D_FF + cases[i].sampler;
        Read read = (Read)table[slot];
        float rgba[4];
        _mm_storeu_ps(rgba, read(&image, _mm_setr_ps(cases[i].x, cases[i].y, 0.0f, 0.0f)));
        int right = memcmp(rgba, cases[i].expected, sizeof rgba) == 0;
        failures += !right;
        printf("%s slot %d: read (%g, %g) -> (%g, %g, %g, %g)%s\n", build, slot, cases[i].x, cases[i].y, rgba[0],
               rgba[1], rgba[2], rgba[3], right ? "" : "  WRONG");
    }
    return failures == 0 ? 0 : 1;
}
