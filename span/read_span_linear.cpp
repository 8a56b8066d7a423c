// The incremental linear span reads: unnormalized coordinates, linear
// filtering, CLAMP and CLAMP_TO_EDGE, both layouts. The dispatcher picks a
// span's path: where both steps are whole pixels the integral-step runs
// (span/linear/integral_runs.h); along a row with a fractional x step the
// fractional-row path (span/linear/fractional_row.h); everything else group
// by group (span/linear/per_group.h). The four-lane read only serves the
// groups at the image's border; the single-pixel read gives a span that
// stands still its one value, and a CLAMP_TO_EDGE row beyond the image its
// edge value.
#include "span/linear/fractional_row.h"
#include "span/linear/integral_runs.h"
#include "span/linear/per_group.h"

namespace MV_NS {
namespace {

// Whether every tap index of the span's 4G samples along an axis lies in
// the int32 range (the runs' tests then never depend on a wrapped value).
MV_INLINE bool taps_in_range(const Axis& a, int32_t first, uint64_t groups) {
    if (groups >= (uint64_t(1) << 28)) return false;
    int64_t k0 = first, k1 = static_cast<int64_t>(first) + 4 * static_cast<int64_t>(groups) - 1;
    int64_t v0 = a.i0 + a.step * k0, v1 = a.i0 + a.step * k1;
    int64_t lo = v0 < v1 ? v0 : v1, hi = (v0 < v1 ? v1 : v0) + a.e;
    return lo >= INT32_MIN && hi <= INT32_MAX;
}

template <int Mode, bool T>
MV_INLINE int32_t read_span_linear(const ImageDescriptor* d, int32_t first, uint64_t count, const OutputOf<T>& out,
                                   __m128 start, __m128 step) {
    constexpr bool Edge = kEdgeSpan<Mode>;
    uint64_t groups = group_count(count);
    if (groups == 0) return 0;
    const RuntimeConstants* rc = d->runtime_constants;
    __m128 half = _mm_load_ps(rc->half_constant);
    int32_t last = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(count) - 1u);
    __m128 n = _mm_cvtepi32_ps(_mm_set1_epi32(last));

    if constexpr (!Edge) {
        // Whole span outside: judged from the first and last samples.
        __m128 p_first = _mm_add_ps(start, _mm_mul_ps(step, _mm_cvtepi32_ps(_mm_set1_epi32(first))));
        __m128 p_last = _mm_add_ps(start, _mm_mul_ps(step, n));
        __m128 hi = _mm_max_ps(p_first, p_last), lo = _mm_min_ps(p_first, p_last);
        __m128 out_lo = _mm_cmple_ps(hi, _mm_sub_ps(_mm_setzero_ps(), half));
        __m128 out_hi = _mm_cmple_ps(load_size(d), _mm_sub_ps(lo, half));
        if (_mm_movemask_ps(_mm_or_ps(out_lo, out_hi))) {
            out.fill(0, groups, _mm_setzero_ps());
            return 0;
        }
    }

    // 2^30 limits the CLAMP_TO_EDGE start; a NaN lane becomes the limit.
    __m128 o = start;
    if constexpr (Edge) o = _mm_min_ps(start, float_constant(0x4E800000));
    SpanArgs s{d, first, groups, o, step};

    __m128i istep = _mm_cvtps_epi32(step);
    __m128 integral = _mm_cmpeq_ps(_mm_cvtepi32_ps(istep), step);
    int qualifies = 0;
    if (_mm_movemask_ps(integral) & 3) {
        __m128 margin =
            _mm_and_ps(_mm_mul_ps(n, float_constant(0xB4000000u)),
                       _mm_load_ps(reinterpret_cast<const float*>(d->runtime_constants_2->absolute_value_mask)));
        __m128 limit = _mm_sub_ps(_mm_load_ps(rc->unit_constant), margin);
        __m128 oh = _mm_sub_ps(o, half);
        __m128 fraction = _mm_sub_ps(oh, floor_ps(oh));
        // Start taps beyond the int32 range (and infinite starts) are
        // left to the per-sample paths in every build.
        __m128 tap_range =
            _mm_and_ps(_mm_cmpge_ps(oh, float_constant(0xCF000000u)), _mm_cmplt_ps(oh, float_constant(0x4F000000)));
        qualifies = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(integral, _mm_cmplt_ps(fraction, limit)), tap_range));
    }
    const bool qx = qualifies & 1, qy = qualifies & 2;
    if (!qy) {
        per_group_path<Mode, T>(s, out);
        return 0;
    }
    // Start taps and weights (y always qualifies from here on).
    Taps start_taps = linear_taps<kNone>(o, _mm_setzero_si128());
    __m128i i0 = start_taps.j0;
    __m128 w = start_taps.w;
    int single = _mm_movemask_ps(as_float(start_taps.single));
    int zero = _mm_movemask_ps(_mm_cmpeq_ps(step, _mm_setzero_ps()));
    const bool y_zero = zero & 2;
    __m128i M = load_max_index(d);
    Axis ay{lane<1>(i0), lane<1>(istep), (single & 2) ? 0 : 1, lane<1>(M), broadcast<1>(w)};

    if (!qx) {
        if (y_zero && ay.i0 >= 0 && ay.i0 + ay.e <= ay.max) {
            fractional_row<Mode, T>(s, out, static_cast<int32_t>(ay.i0), ay.e == 0, ay.w);
        } else {
            per_group_path<Mode, T>(s, out);
        }
        return 0;
    }
    Axis ax{lane<0>(i0), lane<0>(istep), (single & 1) ? 0 : 1, lane<0>(M), broadcast<0>(w)};

    if (ax.step == 0 && y_zero) {
        out.fill(0, groups, single_sample<Mode>(d, o));
        return 0;
    }
    // Runs address columns in 32-bit byte offsets and 32-bit tap indices
    // elsewhere: wider images and far-reaching spans go per group.
    if (ax.max >= (int64_t(1) << 27) || !taps_in_range(ax, first, groups) || !taps_in_range(ay, first, groups)) {
        per_group_path<Mode, T>(s, out);
        return 0;
    }
    if (!y_zero)
        sloped_span<Mode, T>(s, out, ax, ay);
    else
        horizontal_span<Mode, T>(s, out, ax, ay);
    return 0;
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#define MV_LINEAR_SPAN(part, mode)                                                                                    \
    extern "C" int32_t MV_NAME(__read_array_2d_ff_, part, _morvel_)(                                                  \
        const ImageDescriptor* d, int32_t first, uint64_t count, Pixel* out, __m128 start, __m128 step) {             \
        return MV_NS::read_span_linear<(mode), false>(                                                                \
            d, first, count, MV_NS::InterleavedOut{reinterpret_cast<float*>(out)}, start, step);                      \
    }                                                                                                                 \
    extern "C" int32_t MV_NAME(__read_array_2d_ff_, part, _transposed_morvel_)(                                       \
        const ImageDescriptor* d, int32_t first, uint64_t count, float* red, float* green, float* blue, float* alpha, \
        __m128 start, __m128 step) {                                                                                  \
        return MV_NS::read_span_linear<(mode), true>(                                                                 \
            d, first, count, MV_NS::TransposedOut{MV_NS::Channels{red, green, blue, alpha}}, start, step);            \
    }
MV_LINEAR_SPAN(unnormalized_linear_clamp, MV_NS::kUnnormalizedLinearClamp)
MV_LINEAR_SPAN(unnormalized_linear_clamp_edge, MV_NS::kUnnormalizedLinearEdge)
