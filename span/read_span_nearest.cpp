// The nearest CLAMP span reads (unnormalized and normalized coordinates).
//
// Every group is sampled inline by the four-lane nearest CLAMP body, so it
// is exactly the four-lane read at its coordinates, except on the unit-step
// shortcut: a span along one row with step (1, 0) stores border groups
// without sampling, samples only the (at most two) groups that straddle the
// left and right edges, and copies the groups in between from the row as
// 64-byte blocks of consecutive pixels. A block-run sample is the pixel the
// run reaches, which trails trunc(x0 + t) by one where that sum rounds up
// onto the next integer (a start x whose fraction lies within the rounding
// of 1; the fraction margin test on entry rules it out for small x). A row
// outside the image is one span fill.
//
// The shortcut comes in two forms. The tested run recomputes each group's
// x from its line parameters and tests it against the edges; the counted
// run (transposed unnormalized read) moves x on by additions and computes
// the block run's length once, from the distance to the right edge.
#include <string.h>
#include <wchar.h>

#include "span/span.h"

namespace MV_NS {
namespace {

constexpr uint32_t kMinusTwoToMinus23 = 0xB4000000u;  // -2^-23
constexpr uint32_t kTwoTo23 = 0x4B000000u;            // 2^23
constexpr uint32_t kFour = 0x40800000u;
constexpr uint32_t kQuarter = 0x3E800000u;

MV_INLINE int lanes_of(__m128 mask) { return _mm_movemask_ps(mask); }

// max(v, 0) by a mask: no cmov, which the 32-bit builds' instruction set
// check leaves out.
MV_INLINE int32_t non_negative(int32_t v) { return v & ~(v >> 31); }

MV_INLINE Quad border_quad() {
    __m128 z = _mm_setzero_ps();
    return quad_of(z, z, z, z);
}

// Four consecutive pixels of a row as one group of the output's layout.
template <bool Transposed>
MV_INLINE Quad block_group(const char* p) {
    Quad q = load_block(p);
    return Transposed ? transpose(q) : q;
}

// A straddling group: the four-lane read at the form's x and the start y.
// At most two per span, so kept out of line.
template <int Mode, bool Transposed, typename Output>
__attribute__((noinline)) void sample_group(const ImageDescriptor* d, const Output& out, uint64_t g, __m128 x,
                                            __m128 y) {
    store_group(out, g, read4_2d<Mode, Transposed>(d, x, y));
}

// The platform's fill with a repeated 4-byte pattern: wchar_t is 4 bytes
// here, so wmemset is that fill. `bytes` is a multiple of 4.
MV_INLINE void fill_pattern4(void* dst, const void* pattern, size_t bytes) {
    static_assert(sizeof(wchar_t) == 4, "wmemset fills 4-byte units");
    wchar_t unit;
    memcpy(&unit, pattern, 4);
    wmemset(static_cast<wchar_t*>(dst), unit, bytes / 4);
}

// The whole output in the border colour, for a row outside the image.
MV_INLINE void span_fill(float* out, uint64_t groups) {
    for (uint64_t g = 0; g < groups; ++g) store_group(out, g, border_quad());
}
MV_INLINE void span_fill(const Channels& c, uint64_t groups) {
    // Also for no groups: four fills of no bytes.
    size_t bytes = static_cast<size_t>(groups * 16);
    memset(c.r, 0, bytes);
    memset(c.g, 0, bytes);
    memset(c.b, 0, bytes);
    const uint32_t transparent = 0;
    fill_pattern4(c.a, &transparent, bytes);
}

// The entry test of the shortcut. Step (1, 0) by ordered comparisons: a NaN
// step goes to the per-group path, whose NaN coordinates give the border
// colour. The start x's fraction must lie below the margin 1 - |count - 1|
// 2^-23 (count - 1 as a wrapped int32). And the block run needs what its
// consecutive pixels stand for: exact line parameters (first index + k
// within +-2^24 for every stored sample) and, where it copies (unnormalized),
// a row of at most 2^23 pixels, below which x < W keeps every copied pixel
// inside the row. Both forms need it: beyond 2^23 the tested run's sums
// x0 + t round to even, below the columns it copies (start 0.5 at t =
// 2^23 + 1 gives x = 2^23 + 2, 2, 4, 4 for columns 2^23 + 2 to 2^23 + 5),
// and the counted run's W + 0.5 rounds up, counting a group past the row.
template <bool Normalized>
MV_INLINE bool takes_shortcut(const ImageDescriptor* d, int32_t first, uint64_t count, uint64_t groups, __m128 start,
                              __m128 step) {
    const float* unit = d->runtime_constants->unit_constant;
    float dx = _mm_cvtss_f32(step), dy = _mm_cvtss_f32(_mm_shuffle_ps(step, step, 1));
    if (!(dy == 0.0f && dx == *unit)) return false;

    constexpr int64_t kExact = int64_t(1) << 24;
    if (first < -kExact || groups > uint64_t(kExact) || first + int64_t(4 * groups) - 1 > kExact) return false;
    if (!Normalized && !(d->size[0] <= _mm_cvtss_f32(float_constant_ss(kTwoTo23)))) return false;

    __m128 fraction = _mm_sub_ss(start, floor_ps(start));
    __m128 n = _mm_cvtsi32_ss(_mm_setzero_ps(), static_cast<int32_t>(static_cast<uint32_t>(count - 1)));
    n = _mm_and_ps(n, _mm_load_ss(reinterpret_cast<const float*>(d->runtime_constants_2->absolute_value_mask)));
    __m128 margin = _mm_add_ss(_mm_load_ss(unit), _mm_mul_ss(n, float_constant_ss(kMinusTwoToMinus23)));
    return !(_mm_cvtss_f32(fraction) >= _mm_cvtss_f32(margin));  // a NaN fraction passes
}

// Tested run: x of every group from its own line parameters; left border
// groups, the left straddling group, the block run (unnormalized only: in
// normalized units the four samples of a group lie one image width apart
// and never all inside), the right straddling group, right border groups.
template <int Mode, bool Transposed, typename Output>
MV_INLINE void tested_run(const ImageDescriptor* d, uint64_t groups, const Output& out, const SpanLine& line, __m128 t,
                          int32_t row) {
    constexpr bool Normalized = Sampler<Mode>::normalized;
    const __m128 advance = group_step(d);
    const __m128 W = broadcast<0>(load_size(d));
    const __m128 zero = _mm_setzero_ps();
    auto left_of_right_edge = [&](__m128 x) {
        return lanes_of(Normalized ? _mm_cmplt_ps(_mm_mul_ps(W, x), W) : _mm_cmplt_ps(x, W));
    };
    uint64_t g = 0;
    __m128 x = line_x(line, t);
    auto next = [&] {
        ++g;
        t = _mm_add_ps(t, advance);
        x = line_x(line, t);
    };

    int right_of_left_edge;
    for (;; next()) {
        if (g == groups) return;
        right_of_left_edge = lanes_of(_mm_cmpge_ps(x, zero));
        if (right_of_left_edge) break;
        store_group(out, g, border_quad());
    }
    if (right_of_left_edge != 0xF) {
        sample_group<Mode, Transposed>(d, out, g, x, line.y0);
        next();
        if (g == groups) return;
        right_of_left_edge = lanes_of(_mm_cmpge_ps(x, zero));
    }
    int inside = right_of_left_edge & left_of_right_edge(x);
    if constexpr (!Normalized) {
        if (inside == 0xF) {
            const char* p = pixel_address(d, _mm_cvttss_si32(x), row);
            do {
                store_group(out, g, block_group<Transposed>(p));
                p += 64;
                next();
                if (g == groups) return;
                inside = left_of_right_edge(x);
            } while (inside == 0xF);
        }
    }
    if (inside) {
        sample_group<Mode, Transposed>(d, out, g, x, line.y0);
        ++g;
    }
    for (; g < groups; ++g) store_group(out, g, border_quad());
}

// Counted run (transposed, unnormalized): x starts at x0 + t and moves on
// by 4.0 per group; the block run's length n comes once from the distance
// of the group's smallest x to W + 0.5. That n is the number of groups
// wholly inside [0, W), or one fewer when the first x has a fraction above
// one half and W - floor(x) is a multiple of 4; the group left out is then
// the right straddling group, sampled by the four-lane read.
template <int Mode>
MV_INLINE void counted_run(const ImageDescriptor* d, uint64_t groups, const Channels& out, const SpanLine& line,
                           __m128 t, int32_t row) {
    const __m128 four = float_constant(kFour);
    const __m128 W = broadcast<0>(load_size(d));
    const __m128 zero = _mm_setzero_ps();
    uint64_t g = 0;
    __m128 x = _mm_add_ps(line.x0, t);

    int right_of_left_edge;
    for (;; x = _mm_add_ps(x, four), ++g) {
        if (g == groups) return;
        right_of_left_edge = lanes_of(_mm_cmpge_ps(x, zero));
        if (right_of_left_edge) break;
        store_group(out, g, border_quad());
    }
    if (right_of_left_edge != 0xF) {
        sample_group<Mode, true>(d, out, g, x, line.y0);
        ++g;
        x = _mm_add_ps(x, four);
    }

    // min(min(x0, x2), min(x1, x3)), min(a, b) being a < b ? a : b.
    __m128 pairs = _mm_min_ps(x, _mm_movehl_ps(x, x));
    __m128 smallest = _mm_min_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1));
    __m128 distance = _mm_sub_ss(_mm_add_ss(W, float_half()), smallest);
    int32_t n = _mm_cvttss_si32(_mm_mul_ss(distance, float_constant_ss(kQuarter)));  // NaN, overflow: -2^31
    n = non_negative(n);
    int32_t left = static_cast<int32_t>(static_cast<uint32_t>(groups) - static_cast<uint32_t>(g));
    left = non_negative(left);
    const int32_t first_column = _mm_cvttss_si32(x);
    int inside = 0;
    if (left > n) {
        x = _mm_add_ps(x, _mm_mul_ps(_mm_set1_ps(static_cast<float>(n)), four));
        inside = lanes_of(_mm_cmplt_ps(x, W));
    } else {
        n = left;
    }
    if (n > 0) {
        const char* p = pixel_address(d, first_column, row);
        for (int32_t j = 0; j < n; ++j, ++g, p += 64) store_group(out, g, block_group<true>(p));
    }
    if (inside && g < groups) {
        sample_group<Mode, true>(d, out, g, x, line.y0);
        ++g;
    }
    for (; g < groups; ++g) store_group(out, g, border_quad());
}

template <int Mode, bool Transposed, typename Output>
MV_INLINE int32_t read_span_nearest_clamp(const ImageDescriptor* d, int32_t first, uint64_t count, const Output& out,
                                          __m128 start, __m128 step) {
    constexpr bool Normalized = Sampler<Mode>::normalized;
    uint64_t groups = group_count(count);
    SpanLine line = span_line(start, step);
    __m128 t = first_line_parameters(d, first);

    if (takes_shortcut<Normalized>(d, first, count, groups, start, step)) {
        // The row, in pixel units; NaN fails both comparisons.
        float H = d->size[1];
        float y0 = _mm_cvtss_f32(line.y0);
        float y = Normalized ? y0 * H : y0;
        if (!(y >= 0.0f && y < H)) {
            span_fill(out, groups);
            return 0;
        }
        int32_t row = static_cast<int32_t>(y);
        if constexpr (Transposed && !Normalized)
            counted_run<Mode>(d, groups, out, line, t, row);
        else
            tested_run<Mode, Transposed>(d, groups, out, line, t, row);
        return 0;
    }

    // Per-group path: the four-lane body inline, group by group.
    four_lane_groups<Mode, Transposed>(d, groups, out, line, t);
    return 0;
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#define MV_NEAREST_CLAMP_SPAN(part, mode)                                                                              \
    extern "C" int32_t MV_NAME(__read_array_2d_ff_, part, _morvel_)(                                                   \
        const ImageDescriptor* d, int32_t first, uint64_t count, Pixel* out, __m128 start, __m128 step) {              \
        return MV_NS::read_span_nearest_clamp<(mode), false>(d, first, count, reinterpret_cast<float*>(out), start,    \
                                                             step);                                                    \
    }                                                                                                                  \
    extern "C" int32_t MV_NAME(__read_array_2d_ff_, part, _transposed_morvel_)(                                        \
        const ImageDescriptor* d, int32_t first, uint64_t count, float* red, float* green, float* blue, float* alpha,  \
        __m128 start, __m128 step) {                                                                                   \
        return MV_NS::read_span_nearest_clamp<(mode), true>(d, first, count, MV_NS::Channels{red, green, blue, alpha}, \
                                                            start, step);                                              \
    }
MV_NEAREST_CLAMP_SPAN(unnormalized_nearest_clamp, MV_NS::kUnnormalizedNearestClamp)
MV_NEAREST_CLAMP_SPAN(normalized_nearest_clamp, MV_NS::kNormalizedNearestClamp)
