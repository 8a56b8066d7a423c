// Build selection. Every library source is compiled three times, once per
// instruction set; the build macro picks the name suffix and the namespace
// that keeps each build's helpers apart (a helper shared by name across
// builds would be merged by the linker, and one build would run another's
// instructions).
#pragma once

#if defined(MORVEL_BUILD_SSE3)
#define MV_SUFFIX SSE3
#define MV_NS morvel_sse3
#define MV_HAS_SSE41 0
#define MV_HAS_AVX 0
#if defined(__SSE4_1__) || !defined(__SSE3__)
#error "the SSE3 build is compiled with -msse3 and nothing more"
#endif
#elif defined(MORVEL_BUILD_SSE41)
#define MV_SUFFIX SSE41
#define MV_NS morvel_sse41
#define MV_HAS_SSE41 1
#define MV_HAS_AVX 0
#if !defined(__SSE4_1__) || defined(__AVX__)
#error "the SSE41 build is compiled with -msse4.1"
#endif
#elif defined(MORVEL_BUILD_AVX10)
#define MV_SUFFIX AVX10
#define MV_NS morvel_avx10
#define MV_HAS_SSE41 1
#define MV_HAS_AVX 1
#if !defined(__AVX__) || defined(__AVX2__) || defined(__FMA__)
#error "the AVX10 build is compiled with -mavx -mno-avx2 -mno-fma"
#endif
#else
#error "define one of MORVEL_BUILD_SSE3, MORVEL_BUILD_SSE41, MORVEL_BUILD_AVX10"
#endif

#define MV_CAT2_(a, b) a##b
#define MV_CAT2(a, b) MV_CAT2_(a, b)
#define MV_CAT4_(a, b, c, d) a##b##c##d
#define MV_CAT4(a, b, c, d) MV_CAT4_(a, b, c, d)

// Entry point name: prefix, sampler part, tail, build suffix.
#define MV_NAME(prefix, part, tail) MV_CAT4(prefix, part, tail, MV_SUFFIX)
// Entry point name without a sampler part.
#define MV_NAME1(prefix_and_tail) MV_CAT2(prefix_and_tail, MV_SUFFIX)

#define MV_INLINE inline __attribute__((always_inline))
// The same for a lambda (after its parameter list).
#define MV_LAMBDA_INLINE __attribute__((always_inline))

// The nearest float-coordinate samplers (also the reads with integer
// results): name part and SamplerMode value.
#define MV_NEAREST_SAMPLERS(X, ...)                     \
    X(unnormalized_nearest_clamp_none, 0, __VA_ARGS__)  \
    X(unnormalized_nearest_clamp, 1, __VA_ARGS__)       \
    X(unnormalized_nearest_clamp_edge, 2, __VA_ARGS__)  \
    X(normalized_nearest_clamp_none, 8, __VA_ARGS__)    \
    X(normalized_nearest_clamp, 9, __VA_ARGS__)         \
    X(normalized_nearest_clamp_edge, 10, __VA_ARGS__)   \
    X(normalized_nearest_clamp_repeat, 11, __VA_ARGS__) \
    X(normalized_nearest_clamp_mirrored_repeat, 12, __VA_ARGS__)

#define MV_LINEAR_SAMPLERS(X, ...)                     \
    X(unnormalized_linear_clamp_none, 16, __VA_ARGS__) \
    X(unnormalized_linear_clamp, 17, __VA_ARGS__)      \
    X(unnormalized_linear_clamp_edge, 18, __VA_ARGS__) \
    X(normalized_linear_clamp_none, 24, __VA_ARGS__)   \
    X(normalized_linear_clamp, 25, __VA_ARGS__)        \
    X(normalized_linear_clamp_edge, 26, __VA_ARGS__)   \
    X(normalized_linear_clamp_repeat, 27, __VA_ARGS__) \
    X(normalized_linear_clamp_mirrored_repeat, 28, __VA_ARGS__)

// All sixteen float-coordinate samplers.
#define MV_FF_SAMPLERS(X, ...) MV_NEAREST_SAMPLERS(X, __VA_ARGS__) MV_LINEAR_SAMPLERS(X, __VA_ARGS__)

// The integer-coordinate samplers.
#define MV_INT_COORD_SAMPLERS(X, ...) \
    X(clamp_none, 0, __VA_ARGS__)     \
    X(clamp, 1, __VA_ARGS__)          \
    X(clamp_edge, 2, __VA_ARGS__)
