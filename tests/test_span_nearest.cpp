// The nearest CLAMP span reads (samplers 1 and 9), through the span blocks
// of both table kinds: the per-group path against the four-lane read, the
// unit-step shortcut's samples (border groups, straddling groups, block
// runs, span fills), its entry conditions, and agreement across builds and
// layouts.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "span_host.h"

namespace {

using Span = SpanArgs;

std::vector<uint32_t> run(Build b, bool transposed, int mode, const Image& img, const Span& s) {
    return run_span(b, span_slot(b, transposed, mode), transposed, img, s);
}

// Every group equals the four-lane read at the frame's coordinates.
void expect_four_lane_groups(Build b, bool transposed, int mode, const Image& img, const Span& s) {
    std::vector<uint32_t> got = run(b, transposed, mode, img, s);
    for (uint64_t g = 0; g < (s.count + 3) / 4; ++g) {
        Vec4 x, y;
        group_coordinates(s, img.desc, g, x, y);
        std::vector<uint32_t> want = read4_samples(b, transposed, mode, img, x, y);
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ(got[16 * g + k], want[k])
                << build_name(b) << " mode " << mode << (transposed ? " transposed" : "") << " group " << g << " float "
                << k << "; " << describe(s);
    }
}

Span span(int32_t first, uint64_t count, float x0, float y0, float dx, float dy) {
    return Span{first, count, Vec4::of(x0, y0, 0, 0), Vec4::of(dx, dy, 0, 0)};
}

class NearestClampSpan : public ::testing::TestWithParam<Build> {};

// Spans off the shortcut (sloped, fractional or NaN steps, huge or wrapping
// parameters, failing fraction margins) and shortcut spans whose sums
// x0 + t are exact, where the shortcut equals the four-lane read too; on
// guarded images, so that a read outside the image faults.
TEST_P(NearestClampSpan, GroupsAreTheFourLaneReadAtTheirCoordinates) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    const Span spans[] = {
        span(3, 13, 0.3f, 1.7f, 0.9f, 0.2f),      // padding samples: (14.7, 4.9), then below the image
        span(0, 8, 2.5f, 1.5f, 0.5f, 0.0f),       // lanes share pixels
        span(0, 8, 3.0f, 0.5f, 1.0f, 0.25f),      // consecutive columns on two rows
        span(0, 8, 1.0f, 0.0f, 1.0f, 0.25f),      // consecutive columns of one row, sloped
        span(-7, 40, 10.2f, 2.5f, 0.8f, -0.15f),  // enters and leaves the image
        span(0, 16, -3.0f, -2.0f, 1.5f, 0.6f), span(0, 8, 2.0f, 1.0f, 2.0f, kNaN),
        span(0, 8, 2.5f, 1.5f, 1e38f, 0.5f),  // x near 1e38, then infinite
        span(0, 8, 0.5f, 0.5f, kInf, 0.0f),   // NaN x at t = 0, infinite after
        span(INT32_MAX, 4, 0.5f, 0.5f, 1e-10f, 0.0f), span(16777212, 8, 1.0f, 1.0f, 1e-7f, 0.0f),
        span(0, 10, 1.0f - 0x1p-21f, 1.0f, 1.0f, 0.0f),  // fraction margin fails: per-group path
        span(0, 8, 0.0f, 2.0f, 0.0f, 0.0f),              // every sample at the start
        span(0, 0, 0.5f, 2.0f, 0.3f, 0.1f),              // count 0: nothing stored
        span(0, 0, 0.5f, 2.0f, 1.0f, 0.0f),
        // Unit steps with exact sums.
        span(0, 40, -6.5f, 2.0f, 1.0f, 0.0f), span(-5, 33, 0.25f, 4.75f, 1.0f, 0.0f),
        span(0, 64, -30.25f, 3.5f, 1.0f, -0.0f),  // across the whole row, both edges
        span(2, 6, 3.5f, 1.0f, 1.0f, 0.0f),       // wholly inside
        span(0, 16, 10.5f, 0.0f, 1.0f, 0.0f),     // right edge, first row
        span(0, 12, -20.5f, 4.0f, 1.0f, 0.0f),    // left of the image, last row
        span(0, 8, 25.0f, 1.0f, 1.0f, 0.0f),      // right of the image
        span(0, 8, 0.5f, 5.0f, 1.0f, 0.0f),       // below the image
        span(0, 8, 0.5f, -0.5f, 1.0f, 0.0f),      // above the image
    };
    const Span normalized_shortcut[] = {
        span(0, 8, 0.05f, 0.5f, 1.0f, 0.0f),
        span(0, 12, -1.75f, 0.3f, 1.0f, 0.0f),
        span(-2, 8, 0.5f, 0.9f, 1.0f, -0.0f),
    };
    Image padded(16, 5, 1, 3);
    Image before(16, 5, 1, 0, Guard::Before, 2);
    Image after(16, 5, 1, 0, Guard::After, 3);
    for (const Image* img : {&padded, &before, &after}) {
        for (bool transposed : {false, true}) {
            for (const Span& s : spans) {
                expect_four_lane_groups(b, transposed, UN_NEAREST_CLAMP, *img, s);
                // The same line in normalized units (the unit steps become
                // fractional ones).
                Span n = s;
                n.start = Vec4::of(s.start.f(0) / 16.0f, s.start.f(1) / 5.0f, 0, 0);
                n.step = Vec4::of(s.step.f(0) / 16.0f, s.step.f(1) / 5.0f, 0, 0);
                expect_four_lane_groups(b, transposed, N_NEAREST_CLAMP, *img, n);
            }
            for (const Span& s : normalized_shortcut) expect_four_lane_groups(b, transposed, N_NEAREST_CLAMP, *img, s);
        }
    }
}

// A run of samples and what they hold: pixels from `pixel` on, `step`
// apart, of the case's row, or the border colour (pixel -1).
struct Run {
    int from, to;  // samples, inclusive
    int pixel, step;
};
struct ShortcutCase {
    const char* what;
    int width, height;
    Guard guard;
    int mode;
    Span s;
    int row;
    std::vector<Run> tested;   // interleaved reads and the transposed normalized read
    std::vector<Run> counted;  // the transposed unnormalized read; empty: as tested
};

void expect_runs(Build b, bool transposed, const ShortcutCase& c, const Image& img, const std::vector<Run>& runs) {
    std::vector<uint32_t> got = run(b, transposed, c.mode, img, c.s);
    size_t samples = got.size() / 4;
    std::vector<int> column(samples, -2);
    for (const Run& r : runs)
        for (int k = r.from; k <= r.to; ++k) column[k] = r.pixel < 0 ? -1 : r.pixel + r.step * (k - r.from);
    for (size_t k = 0; k < samples; ++k) {
        ASSERT_NE(column[k], -2) << c.what << ": sample " << k << " has no expectation";
        for (int ch = 0; ch < 4; ++ch) {
            uint32_t want = column[k] < 0 ? 0u : float_bits(img.pixel(column[k], c.row)[ch]);
            ASSERT_EQ(got[4 * k + ch], want)
                << build_name(b) << (transposed ? " transposed" : "") << ": " << c.what << ", sample " << k
                << " channel " << ch << ", expected "
                << (column[k] < 0 ? std::string("border") : "pixel " + std::to_string(column[k]));
        }
    }
}

TEST_P(NearestClampSpan, UnitStepShortcutSamples) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    const int U = UN_NEAREST_CLAMP, N = N_NEAREST_CLAMP;
    const ShortcutCase cases[] = {
        {"straddles the left edge, runs to the right edge",
         10,
         1,
         Guard::After,
         U,
         span(0, 16, -1.5f, 0, 1, 0),
         0,
         {{0, 1, -1, 0}, {2, 11, 0, 1}, {12, 15, -1, 0}},
         {}},
        {"step y -0.0, both straddling groups",
         10,
         4,
         Guard::After,
         U,
         span(0, 16, -2.5f, 1.5f, 1, -0.0f),
         1,
         {{0, 2, -1, 0}, {3, 12, 0, 1}, {13, 15, -1, 0}},
         {}},
        {"one pixel wide",
         1,
         1,
         Guard::Before,
         U,
         span(0, 8, -0.5f, 0, 1, 0),
         0,
         {{0, 0, -1, 0}, {1, 1, 0, 1}, {2, 7, -1, 0}},
         {}},
        {"negative first index",
         8,
         2,
         Guard::Before,
         U,
         span(-4, 12, 2.5f, 1.0f, 1, 0),
         1,
         {{0, 1, -1, 0}, {2, 9, 0, 1}, {10, 11, -1, 0}},
         {}},
        // The counted run covers group 0 only (n = 1) and reads group 1 by
        // the four-lane read; the samples are the same.
        {"start 0.9, width 8",
         8,
         1,
         Guard::After,
         U,
         span(0, 12, 0.9f, 0, 1, 0),
         0,
         {{0, 7, 0, 1}, {8, 11, -1, 0}},
         {}},
        {"start 2.7, width 10",
         10,
         1,
         Guard::After,
         U,
         span(0, 12, 2.7f, 0.5f, 1, 0),
         0,
         {{0, 7, 2, 1}, {8, 11, -1, 0}},
         {}},
        // 1001 - 2^-14 + 24 rounds to 1025: the block run keeps counting
        // from pixel 1000, where the four-lane read would give 1025.
        {"run through a rounded-up sum",
         2048,
         1,
         Guard::After,
         U,
         span(0, 32, 1001.0f - 0x1p-14f, 0, 1, 0),
         0,
         {{0, 31, 1000, 1}},
         {}},
        // The counted run stops one group early (n = 124); its x for the
        // right straddling group rounds to 1097, 1098, 1099, 1100.
        {"run to the right edge, forms differ",
         1100,
         1,
         Guard::After,
         U,
         span(500, 600, 101.0f - 0x1p-14f - 0x1p-16f, 0, 1, 0),
         0,
         {{0, 499, 600, 1}, {500, 599, -1, 0}},
         {{0, 495, 600, 1}, {496, 498, 1097, 1}, {499, 599, -1, 0}}},
        // Count 1: the margin is 1 and the run gives pixels 0 to 3, where
        // 1 - 2^-24 + 1 rounds to 2. Count 2: margin 1 - 2^-23, per-group
        // path.
        {"count 1 takes the shortcut",
         8,
         1,
         Guard::After,
         U,
         span(0, 1, 1.0f - 0x1p-24f, 0, 1, 0),
         0,
         {{0, 3, 0, 1}},
         {}},
        {"count 2 does not",
         8,
         1,
         Guard::After,
         U,
         span(0, 2, 1.0f - 0x1p-24f, 0, 1, 0),
         0,
         {{0, 0, 0, 1}, {1, 3, 2, 1}},
         {}},
        // Count 601: margin 1 - 600 2^-23, which the fraction 1 - 2^-14
        // fails; per-group path, so from sample 24 on the sums round up.
        {"fraction 1 - 2^-14 fails the margin of count 601",
         2048,
         1,
         Guard::After,
         U,
         span(0, 601, 1001.0f - 0x1p-14f, 0, 1, 0),
         0,
         {{0, 23, 1000, 1}, {24, 603, 1025, 1}},
         {}},
        {"start -1e-10: fraction rounds to 1",
         10,
         1,
         Guard::Before,
         U,
         span(0, 8, -1e-10f, 0.5f, 1, 0),
         0,
         {{0, 0, -1, 0}, {1, 7, 1, 1}},
         {}},
        {"start y just above the height",
         8,
         5,
         Guard::After,
         U,
         span(0, 8, 0.5f, 5.0f - 0x1p-20f, 1, 0),
         4,
         {{0, 7, 0, 1}},
         {}},
        {"start y -0.0", 8, 5, Guard::Before, U, span(0, 8, 0.5f, -0.0f, 1, 0), 0, {{0, 7, 0, 1}}, {}},
        // Inexact line parameters: every lane's t rounds to 2^26, so every
        // sample lies at x = 0. A block run would walk off the row.
        {"line parameters stuck at 2^26",
         8,
         1,
         Guard::After,
         U,
         span(1 << 26, 64, -67108864.0f, 0, 1, 0),
         0,
         {{0, 63, 0, 0}},
         {}},
        {"normalized, straddling group from the right",
         10,
         1,
         Guard::After,
         N,
         span(0, 8, 0.25f, 0.5f, 1, 0),
         0,
         {{0, 0, 2, 1}, {1, 7, -1, 0}},
         {}},
        {"normalized, row from y times H",
         10,
         4,
         Guard::After,
         N,
         span(0, 4, 0.3f, 0.5f, 1, 0),
         2,
         {{0, 0, 3, 1}, {1, 3, -1, 0}},
         {}},
        {"normalized, start y 2.0", 10, 4, Guard::After, N, span(0, 8, 0.25f, 2.0f, 1, 0), 0, {{0, 7, -1, 0}}, {}},
        {"normalized, left border groups first",
         10,
         2,
         Guard::Before,
         N,
         span(0, 16, -5.75f, 0.75f, 1, 0),
         1,
         {{0, 5, -1, 0}, {6, 6, 2, 1}, {7, 15, -1, 0}},
         {}},
        // NaN steps sample by the per-group path: NaN coordinates, border.
        {"step (NaN, 0)", 8, 2, Guard::After, U, span(0, 8, 0.5f, 1.0f, kNaN, 0), 1, {{0, 7, -1, 0}}, {}},
        {"step (1, NaN)", 8, 2, Guard::After, U, span(0, 8, 0.5f, 1.0f, 1, kNaN), 1, {{0, 7, -1, 0}}, {}},
        {"normalized step (1, NaN)", 8, 2, Guard::After, N, span(0, 8, 0.05f, 0.75f, 1, kNaN), 1, {{0, 7, -1, 0}}, {}},
        {"start x NaN", 8, 2, Guard::After, U, span(0, 8, kNaN, 1.0f, 1, 0), 1, {{0, 7, -1, 0}}, {}},
        {"start x +inf", 8, 2, Guard::After, U, span(0, 8, kInf, 1.0f, 1, 0), 1, {{0, 7, -1, 0}}, {}},
        {"start x -inf", 8, 2, Guard::Before, U, span(0, 8, -kInf, 1.0f, 1, 0), 1, {{0, 7, -1, 0}}, {}},
        {"start x 3e9", 8, 2, Guard::After, U, span(0, 8, 3e9f, 1.0f, 1, 0), 1, {{0, 7, -1, 0}}, {}},
        {"start x -3e9", 8, 2, Guard::Before, U, span(0, 8, -3e9f, 1.0f, 1, 0), 1, {{0, 7, -1, 0}}, {}},
    };
    for (const ShortcutCase& c : cases) {
        Image img(c.width, c.height, 1, 0, c.guard, 5);
        for (bool transposed : {false, true}) {
            bool counted = transposed && c.mode == UN_NEAREST_CLAMP && !c.counted.empty();
            expect_runs(b, transposed, c, img, counted ? c.counted : c.tested);
        }
    }
}

// One row of 2^23 + extra pixels ending at a guard page. Only the last
// pixels are written (distinct values); the other pages are never touched.
struct WideRow {
    Image img{1, 1};  // constant blocks; its descriptor is pointed at the row
    char* mapping;
    size_t bytes;
    explicit WideRow(int extra) {
        const int width = (1 << 23) + extra;
        const size_t page = size_t(sysconf(_SC_PAGESIZE)), row = 16 * size_t(width);
        const size_t data = (row + page - 1) / page * page;
        bytes = data + page;
        mapping = static_cast<char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (mapping == MAP_FAILED || mprotect(mapping + data, page, PROT_NONE) != 0) std::abort();
        float* pixels = reinterpret_cast<float*>(mapping + data - row);
        for (int x = width - 64; x < width; ++x)
            for (int c = 0; c < 4; ++c) pixels[4 * size_t(x) + c] = float(x) + 0.25f * c;
        img.desc.pixels = pixels;
        img.desc.max_index[0] = width - 1;
        img.desc.size[0] = float(width);
        img.desc.row_pitch = int64_t(row);
    }
    ~WideRow() { munmap(mapping, bytes); }
};

// Rows wider than 2^23 leave the shortcut in both forms: the counted run's
// length from W + 0.5 - x in single precision counts a group past the row
// (width 2^23 + 1, start 2^23 - 6: n = 2), and the tested run's sums
// x0 + t round to even below the copied columns (width 2^23 + 5, start 0.5
// at line parameter 2^23 + 1: x = 2^23 + 2, 2, 4, 4, all below W, where a
// block from pixel 2^23 + 2 would end at 2^23 + 5). On the per-group path
// every group is the four-lane read, and nothing past the row is read.
TEST_P(NearestClampSpan, RowsWiderThanTwoToTheTwentyThirdStayInsideTheRow) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    WideRow narrow(1), wide(5);
    for (bool transposed : {false, true}) {
        expect_four_lane_groups(b, transposed, UN_NEAREST_CLAMP, narrow.img, span(0, 8, k2p23 - 6, 0.5f, 1, 0));
        expect_four_lane_groups(b, transposed, UN_NEAREST_CLAMP, narrow.img, span(0, 12, k2p23 - 9.5f, 0, 1, 0));
        expect_four_lane_groups(b, transposed, UN_NEAREST_CLAMP, wide.img, span((1 << 23) + 1, 4, 0.5f, 0, 1, 0));
        expect_four_lane_groups(b, transposed, UN_NEAREST_CLAMP, wide.img, span(0, 8, k2p23 - 1.5f, 0.25f, 1, 0));
    }
}

// Samples at the edges of the image, on the per-group path (step (0, 0):
// every sample at the start coordinate).
TEST_P(NearestClampSpan, PerGroupPathAtTheImageEdges) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    const int U = UN_NEAREST_CLAMP, N = N_NEAREST_CLAMP;
    auto at = [](float x, float y) { return span(0, 4, x, y, 0, 0); };
    const ShortcutCase cases[] = {
        {"x = W", 16, 5, Guard::After, U, at(16.0f, 1.5f), 1, {{0, 3, -1, 0}}, {}},
        {"x just below W", 16, 5, Guard::After, U, at(16.0f - 0x1p-20f, 1.5f), 1, {{0, 3, 15, 0}}, {}},
        {"x = -0.0", 16, 5, Guard::Before, U, at(-0.0f, 1.5f), 1, {{0, 3, 0, 0}}, {}},
        {"x = -1e-30", 16, 5, Guard::Before, U, at(-1e-30f, 1.5f), 1, {{0, 3, -1, 0}}, {}},
        {"y = H", 16, 5, Guard::After, U, at(3.5f, 5.0f), 0, {{0, 3, -1, 0}}, {}},
        {"y just below H", 16, 5, Guard::After, U, at(3.5f, 5.0f - 0x1p-21f), 4, {{0, 3, 3, 0}}, {}},
        {"u = 1", 16, 5, Guard::After, N, at(1.0f, 0.5f), 0, {{0, 3, -1, 0}}, {}},
        {"u just below 1", 16, 5, Guard::After, N, at(1.0f - 0x1p-24f, 0.5f), 2, {{0, 3, 15, 0}}, {}},
        {"v = -0.0", 16, 5, Guard::Before, N, at(0.5f, -0.0f), 0, {{0, 3, 8, 0}}, {}},
        {"v = 1", 16, 5, Guard::After, N, at(0.5f, 1.0f), 0, {{0, 3, -1, 0}}, {}},
    };
    for (const ShortcutCase& c : cases) {
        Image img(c.width, c.height, 1, 0, c.guard, 7);
        for (bool transposed : {false, true}) expect_runs(b, transposed, c, img, c.tested);
    }
}

// A start row outside the image: the whole output is the border colour, 16
// zero bytes per sample, exactly 4 G samples; count 0 writes nothing.
TEST_P(NearestClampSpan, RowOutsideTheImageIsOneSpanFill) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(8, 5, 1, 0, Guard::After, 9);
    struct Row {
        int mode;
        float y0;
    };
    const Row rows[] = {{UN_NEAREST_CLAMP, 5.0f}, {UN_NEAREST_CLAMP, -1e-30f}, {UN_NEAREST_CLAMP, kNaN},
                        {UN_NEAREST_CLAMP, kInf}, {N_NEAREST_CLAMP, 1.0f},     {N_NEAREST_CLAMP, -0.5f}};
    for (const Row& r : rows) {
        for (uint64_t count : {uint64_t(0), uint64_t(5), uint64_t(64)}) {
            Span s = span(0, count, 0.5f, r.y0, 1.0f, 0.0f);
            for (bool transposed : {false, true}) {
                std::vector<uint32_t> got = run(b, transposed, r.mode, img, s);  // checks the canaries
                ASSERT_EQ(got.size(), size_t(16 * ((count + 3) / 4)));
                for (size_t i = 0; i < got.size(); ++i)
                    ASSERT_EQ(got[i], 0u) << build_name(b) << (transposed ? " transposed" : "") << " y0 " << r.y0
                                          << " count " << count << " word " << i;
            }
        }
    }
}

// Every build and both layouts give the same samples; lanes 2 and 3 of
// the start and the step change nothing. (The unnormalized layouts part
// only where the counted run's sums round differently, which these spans
// avoid.)
TEST(NearestClampSpanAll, BuildsAndLayoutsAgree) {
    Image img(24, 6, 1, 1, Guard::None, 13);
    const Span spans[] = {
        span(0, 37, -3.25f, 2.5f, 1.0f, 0.0f), span(-9, 60, 1.75f, 5.5f, 1.0f, 0.0f),
        span(0, 8, 22.5f, 0.0f, 1.0f, 0.0f),   span(5, 29, 0.3f, 0.2f, 0.7f, 0.19f),
        span(0, 16, 12.0f, 3.0f, -1.0f, 0.0f), span(0, 8, 3e9f, 1.0f, 1.0f, 0.0f),
        span(0, 8, -3e9f, 1.0f, 1.0f, 0.0f),   span(0, 12, 0.4f, 7.0f, 1.0f, 0.0f),
        span(0, 12, 0.02f, 0.3f, 1.0f, 0.0f),  span(-1, 12, 0.9f, 0.45f, 0.031f, 0.0f),
    };
    for (int mode : {UN_NEAREST_CLAMP, N_NEAREST_CLAMP}) {
        for (const Span& s : spans) {
            std::vector<uint32_t> reference;
            Build reference_build = Build::SSE3;
            for (Build b : kBuilds) {
                if (!cpu_has(b)) continue;
                for (bool transposed : {false, true}) {
                    Span noisy = s;
                    noisy.start.bits[2] = float_bits(kNaN);
                    noisy.start.bits[3] = float_bits(-7.0f);
                    noisy.step.bits[2] = float_bits(kInf);
                    noisy.step.bits[3] = 0x7F800001u;
                    for (const Span& v : {s, noisy}) {
                        std::vector<uint32_t> got = run(b, transposed, mode, img, v);
                        if (reference.empty()) {
                            reference = got;
                            reference_build = b;
                            continue;
                        }
                        ASSERT_EQ(got, reference)
                            << build_name(b) << (transposed ? " transposed" : "") << " vs "
                            << build_name(reference_build) << ", mode " << mode << "; " << describe(v);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, NearestClampSpan, ::testing::ValuesIn(kBuilds), BuildParamName());

}  // namespace
