// The generic span reads, through the span blocks of both table kinds: the
// frame (group count, line parameters, coordinates, stores) and every group
// against the four-lane read of the same sampler, layout and build.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "span_host.h"

namespace {

const int kGenericSamplers[] = {0, 2, 8, 10, 11, 12, 16, 24, 25, 26, 27, 28};

using Span = SpanArgs;

// Runs one span in one layout and compares every group with the four-lane
// read at the frame's coordinates (run_span checks nothing else is written).
void check_span(Build b, bool transposed, int mode, const Image& img, const Span& s) {
    std::vector<uint32_t> got = run_span(b, span_slot(b, transposed, mode), transposed, img, s);
    for (uint64_t g = 0; g < (s.count + 3) / 4; ++g) {
        Vec4 x, y;
        group_coordinates(s, img.desc, g, x, y);
        std::vector<uint32_t> want = read4_samples(b, transposed, mode, img, x, y);
        for (int k = 0; k < 16; ++k) {
            bool nan_both = std::isnan(bits_float(want[k])) && std::isnan(bits_float(got[16 * g + k]));
            ASSERT_TRUE(got[16 * g + k] == want[k] || nan_both)
                << build_name(b) << " mode " << mode << (transposed ? " transposed" : "") << " group " << g << " float "
                << k << "; " << describe(s);
        }
    }
}

class GenericSpan : public ::testing::TestWithParam<Build> {};

TEST_P(GenericSpan, EveryGroupIsTheFourLaneReadAtTheFrameCoordinates) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    const Span spans[] = {
        {0, 1, Vec4::of(0.5f, 0.5f, 0, 0), Vec4::of(1.0f, 0.0f, 0, 0)},  // one group for count 1
        {0, 3, Vec4::of(2.25f, 1.5f, 0, 0), Vec4::of(0.5f, 0.25f, 0, 0)},
        {-3, 5, Vec4::of(4.0f, 3.0f, 0, 0), Vec4::of(0.75f, -0.5f, 0, 0)},  // before and at the start
        {7, 21, Vec4::of(1.1f, 0.9f, 0, 0), Vec4::of(0.3f, 0.2f, 0, 0)},
        {0, 12, Vec4::of(3.5f, 2.5f, 0, 0), Vec4::of(0.0f, 0.0f, 0, 0)},         // every sample at the start
        {16777212, 8, Vec4::of(1.0f, 1.0f, 0, 0), Vec4::of(1e-7f, 0.0f, 0, 0)},  // parameters round past 2^24
        {0, 16, Vec4::of(-2.0f, 2.5f, 0, 0), Vec4::of(1.0f, 0.0f, 0, 0)},        // along a row, across the edges
        {0, 240, Vec4::of(-20.3f, -3.7f, 0, 0), Vec4::of(1.05f, 0.33f, 0, 0)},   // a warp's line across rows
    };
    // The second image holds 1.1 MiB, on which the groups walk their lanes.
    for (int width : {9, 1024}) {
        const int height = width == 9 ? 6 : 72;
        Image img(width, height, 1, 2);
        const float W = float(width), H = float(height);
        for (int mode : kGenericSamplers) {
            bool normalized = is_normalized(mode);
            for (Span s : spans) {
                if (normalized) {
                    s.start = Vec4::of(s.start.f(0) / W, s.start.f(1) / H, 0, 0);
                    s.step = Vec4::of(s.step.f(0) / W, s.step.f(1) / H, 0, 0);
                }
                // NONE keeps every sample inside the image: only spans that stay inside.
                if (address_of(mode) == MORVEL_ADDRESS_NONE && s.first != 0 && s.count != 12) continue;
                if (address_of(mode) == MORVEL_ADDRESS_NONE && s.step.f(0) != 0) continue;
                for (bool transposed : {false, true}) check_span(b, transposed, mode, img, s);
            }
        }
    }
}

TEST_P(GenericSpan, FrameEdgeCases) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(8, 8);
    // Count 0 writes nothing and returns 0.
    for (bool transposed : {false, true}) {
        SpanOutput o(16);
        float* ptrs[4] = {o.data(), o.data(), o.data(), o.data()};
        ASSERT_EQ(call_span(b, span_slot(b, transposed, 26), transposed, img,
                            Span{0, 0, Vec4::of(0.5f, 0.5f, 0, 0), Vec4::of(0.1f, 0, 0, 0)}, ptrs),
                  0);
        EXPECT_TRUE(o.untouched_outside(0));
    }
    // First index 2^31 - 1: the lane sums wrap; an infinite x step makes
    // the parameter-0 sample's x NaN. Lanes 2 and 3 of start and step are
    // never read.
    const Span spans[] = {
        {INT32_MAX, 4, Vec4::of(0.5f, 0.5f, kNaN, 1e30f), Vec4::of(1e-10f, 0.0f, -kInf, 7.0f)},
        {-2, 8, Vec4::of(0.25f, 0.5f, 0, 0), Vec4::of(kInf, 0.0f, 0, 0)},
        {0, 8, Vec4::of(0.25f, 0.5f, 123.0f, -4.0f), Vec4::of(0.1f, 0.05f, kNaN, kNaN)},
    };
    for (int mode : {UN_NEAREST_EDGE, N_NEAREST_EDGE, N_LINEAR_EDGE, N_LINEAR_CLAMP}) {
        for (const Span& s : spans)
            for (bool transposed : {false, true}) check_span(b, transposed, mode, img, s);
    }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, GenericSpan, ::testing::ValuesIn(kBuilds), BuildParamName());

}  // namespace
