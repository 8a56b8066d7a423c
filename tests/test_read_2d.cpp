// Single-pixel 2D and 1D reads with float coordinates, called through the
// transposed tables: named edge cases, a sweep against the scalar rules, and
// where the SSE3 build's floor gives other values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "host.h"
#include "model.h"

namespace {

using model::lerp;

Vec4 read(Build b, int table_slot, const Image& img, float x, float y, uint32_t seed = 7) {
    return call_read1(b, slot(b, true, table_slot), &img.desc, Vec4::of(x, y, -7.25f, kNaN), seed);
}

// --- Named edge cases --------------------------------------------------

struct EdgeCase {
    const char* what;
    // 512 + sampler is a 2D read, while 0 + 17 and 0 + 25 are the 1D reads, so sampler number 17
    // follows different rules in the two blocks.
    int slot;  // table slot (block 512 for 2D, block 0 for 1D)
    int width, height;
    // Zero is a real pitch and not a request for the default: the test overrides the descriptor
    // for any value from 0 up.
    int64_t row_pitch;  // -1: natural pitch
    float x, y;
    std::function<Vec4(Image&)> expect;  // may also set special pixels
    Only only = Only::All;
};

// Linear cases tap at t = c - 0.5. x = 0.25 gives t = -0.25, so the taps are columns -1 and 0 with
// weight 0.75 on column 0, and under CLAMP column -1 is the zero border. Pitch 0 makes any row
// index address row 0, which is why a 1D read with lane 1 = 0, whose t of -0.5 names row -1, still
// finds its pixels.
const EdgeCase kEdgeCases[] = {
    {"nearest CLAMP at -0.0 reads index 0", 512 + UN_NEAREST_CLAMP, 4, 3, -1, -0.0f, 1.5f,
     [](Image& i) { return pixel(i, 0, 1); }},
    {"nearest CLAMP at W is border", 512 + UN_NEAREST_CLAMP, 4, 3, -1, 4.0f, 1.5f, [](Image&) { return zero(); }},
    {"nearest CLAMP at -1e-7 is border", 512 + UN_NEAREST_CLAMP, 4, 3, -1, -1e-7f, 1.5f, [](Image&) { return zero(); }},
    {"nearest CLAMP at NaN is border", 512 + UN_NEAREST_CLAMP, 4, 3, -1, 1.5f, kNaN, [](Image&) { return zero(); }},
    {"nearest CLAMP at +inf is border", 512 + N_NEAREST_CLAMP, 4, 3, -1, kInf, 0.5f, [](Image&) { return zero(); }},
    {"nearest CLAMP at -inf is border", 512 + N_NEAREST_CLAMP, 4, 3, -1, 0.5f, -kInf, [](Image&) { return zero(); }},
    {"nearest CLAMP_TO_EDGE normalized 1.0 reads M", 512 + N_NEAREST_EDGE, 4, 3, -1, 1.0f, 0.2f,
     [](Image& i) { return pixel(i, 3, 0); }},
    {"nearest CLAMP_TO_EDGE NaN reads M", 512 + N_NEAREST_EDGE, 4, 3, -1, kNaN, kNaN,
     [](Image& i) { return pixel(i, 3, 2); }},
    {"nearest CLAMP_TO_EDGE unnormalized W reads M", 512 + UN_NEAREST_EDGE, 4, 3, -1, 4.0f, 3.0f,
     [](Image& i) { return pixel(i, 3, 2); }},
    {"nearest CLAMP_TO_EDGE -inf reads row 0", 512 + UN_NEAREST_EDGE, 4, 3, -1, 1.5f, -kInf,
     [](Image& i) { return pixel(i, 1, 0); }},
    {"nearest NONE NaN reads column M", 512 + UN_NEAREST_NONE, 4, 3, -1, kNaN, 1.5f,
     [](Image& i) { return pixel(i, 3, 1); }},
    {"nearest REPEAT -1e-9 reads 0", 512 + N_NEAREST_REPEAT, 4, 3, -1, -1e-9f, 0.1f,
     [](Image& i) { return pixel(i, 0, 0); }},
    {"nearest REPEAT 1.0 reads 0", 512 + N_NEAREST_REPEAT, 4, 3, -1, 1.0f, 0.1f,
     [](Image& i) { return pixel(i, 0, 0); }},
    {"nearest REPEAT 0.999999 reads 3", 512 + N_NEAREST_REPEAT, 4, 3, -1, 0.999999f, 0.1f,
     [](Image& i) { return pixel(i, 3, 0); }},
    {"nearest MIRRORED 1.0 and 3.0 read M", 512 + N_NEAREST_MIRROR, 4, 3, -1, 1.0f, 3.0f,
     [](Image& i) { return pixel(i, 3, 2); }},
    {"nearest MIRRORED 2.0 and -2.0 read 0", 512 + N_NEAREST_MIRROR, 4, 3, -1, 2.0f, -2.0f,
     [](Image& i) { return pixel(i, 0, 0); }},
    {"nearest MIRRORED 1.25 reads 3", 512 + N_NEAREST_MIRROR, 4, 3, -1, 1.25f, 0.1f,
     [](Image& i) { return pixel(i, 3, 0); }},
    {"linear CLAMP (0.25, centre) is 0.75 of pixel 0", 512 + UN_LINEAR_CLAMP, 4, 3, -1, 0.25f, 1.5f,
     [](Image& i) { return lerp(zero(), pixel(i, 0, 1), 0.75f); }},
    {"linear CLAMP (0.0, 1.5) is half of pixel (0, 1)", 512 + UN_LINEAR_CLAMP, 4, 3, -1, 0.0f, 1.5f,
     [](Image& i) { return lerp(zero(), pixel(i, 0, 1), 0.5f); }},
    {"linear CLAMP (-0.5, 1.5) is border", 512 + UN_LINEAR_CLAMP, 4, 3, -1, -0.5f, 1.5f, [](Image&) { return zero(); }},
    {"linear CLAMP NaN y is NaN", 512 + UN_LINEAR_CLAMP, 4, 3, -1, 1.5f, kNaN, [](Image&) { return all_nan(); }},
    {"linear CLAMP NaN x, y inside is NaN", 512 + UN_LINEAR_CLAMP, 4, 3, -1, kNaN, 1.5f,
     [](Image&) { return all_nan(); }},
    {"linear CLAMP NaN x, y outside is border", 512 + UN_LINEAR_CLAMP, 4, 3, -1, kNaN, -0.5f,
     [](Image&) { return zero(); }},
    {"linear CLAMP +inf x is border", 512 + UN_LINEAR_CLAMP, 4, 3, -1, kInf, 1.5f, [](Image&) { return zero(); },
     Only::NotSSE3},
    {"SSE3: linear CLAMP +inf x is NaN", 512 + UN_LINEAR_CLAMP, 4, 3, -1, kInf, 1.5f, [](Image&) { return all_nan(); },
     Only::SSE3},
    {"SSE3: linear CLAMP -inf y is NaN", 512 + N_LINEAR_CLAMP, 4, 3, -1, 0.5f, -kInf, [](Image&) { return all_nan(); },
     Only::SSE3},
    {"linear CLAMP finite |t| >= 2^31 is border", 512 + UN_LINEAR_CLAMP, 4, 3, -1, 3.0e9f, 1.5f,
     [](Image&) { return zero(); }},
    {"linear CLAMP_TO_EDGE 0.3 reads pixel 0 alone", 512 + UN_LINEAR_EDGE, 4, 3, -1, 0.3f, 1.5f,
     [](Image& i) { return pixel(i, 0, 1); }},
    {"linear CLAMP_TO_EDGE W - 0.2 reads pixel M alone", 512 + UN_LINEAR_EDGE, 4, 3, -1, 3.8f, 1.5f,
     [](Image& i) { return pixel(i, 3, 1); }},
    {"linear REPEAT at 0 blends M and 0", 512 + N_LINEAR_REPEAT, 4, 3, -1, 0.0f, 0.5f,
     [](Image& i) { return lerp(pixel(i, 3, 1), pixel(i, 0, 1), 0.5f); }},
    {"linear REPEAT one pixel wide reads pixel 0", 512 + N_LINEAR_REPEAT, 1, 3, -1, 0.3f, 0.5f,
     [](Image& i) { return pixel(i, 0, 1); }},
    {"linear REPEAT 2^31 reads as 0", 512 + N_LINEAR_REPEAT, 4, 3, -1, k2p31, 0.5f,
     [](Image& i) { return lerp(pixel(i, 3, 1), pixel(i, 0, 1), 0.5f); }, Only::NotSSE3},
    {"linear MIRRORED at 1.0 reads pixel M", 512 + N_LINEAR_MIRROR, 4, 3, -1, 1.0f, 0.5f,
     [](Image& i) { return pixel(i, 3, 1); }},
    {"linear REPEAT wrap blends y on one row: inf becomes NaN", 512 + N_LINEAR_REPEAT, 4, 1, -1, 0.0f, 0.0f,
     [](Image& i) {
         // Normalized x = 0 blends columns 3 and 0 by halves, so red becomes infinite; y = 0 then
         // takes row 0 as both rows, at weight 0.5. Infinity blended with itself is NaN, so the
         // second lerp must stay although its two inputs are equal.
         i.set(0, 0, 0, kInf, 1.0f, 2.0f, 3.0f);
         i.set(3, 0, 0, 5.0f, 1.0f, 2.0f, 3.0f);
         Vec4 row = lerp(pixel(i, 3, 0), pixel(i, 0, 0), 0.5f);
         return lerp(row, row, 0.5f);
     }},
    {"1D: NaN x is border", 0 + 17, 4, 1, 0, kNaN, 0.0f, [](Image&) { return zero(); }},
    {"2D: linear CLAMP NaN x is NaN on one row", 512 + UN_LINEAR_CLAMP, 4, 1, 0, kNaN, 0.5f,
     [](Image&) { return all_nan(); }},
    {"1D: -0.5 is one border tap", 0 + 17, 4, 1, 0, -0.5f, 0.0f, [](Image&) { return zero(); }},
    {"1D: lane 1 = 0 takes row -1, row 0 with pitch 0", 0 + 17, 4, 1, 0, 1.25f, 0.0f,
     [](Image& i) { return lerp(pixel(i, 0, 0), pixel(i, 1, 0), 0.75f); }},
    {"1D normalized: lane 1 = 0 with pitch 0", 0 + 25, 4, 1, 0, 0.3125f, 0.0f,
     [](Image& i) { return lerp(pixel(i, 0, 0), pixel(i, 1, 0), 0.75f); }},
    {"1D: lane 1 = 0.5 takes row 0", 0 + 17, 4, 2, -1, 3.75f, 0.5f,
     [](Image& i) { return lerp(pixel(i, 3, 0), zero(), 0.25f); }},
    {"block 0 linear NONE on one row with pitch 0", 0 + UN_LINEAR_NONE, 4, 1, 0, 1.5f, 0.0f,
     [](Image& i) { return lerp(pixel(i, 1, 0), pixel(i, 1, 0), 0.5f); }},
};

class EdgeCases : public ::testing::TestWithParam<Build> {};

// The order within a case matters: expect may write pixels, so it runs before the read. A new
// image per case keeps those pixels out of the cases that follow, and EXPECT_TRUE lets the
// remaining cases run after a mismatch.
TEST_P(EdgeCases, ReadsAsTheRulesSay) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP() << "no " << build_name(b) << " on this processor";
    for (const EdgeCase& c : kEdgeCases) {
        if (!holds_for(c.only, b)) continue;
        Image img(c.width, c.height);
        if (c.row_pitch >= 0) img.desc.row_pitch = c.row_pitch;
        Vec4 expected = c.expect(img);
        Vec4 actual = read(b, c.slot, img, c.x, c.y);
        EXPECT_TRUE(same_result(expected, actual))
            << c.what << ": expected " << to_string(expected) << " got " << to_string(actual);
    }
}

// Every linear read on pixel centres returns that pixel bit for bit, also
// for infinite and NaN channels, and loads no neighbour (guard page after).
TEST_P(EdgeCases, LinearOnPixelCentresPassesBitsThrough) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    // The first pixel tried, (3, 1), is the last of the 4 x 2 image, so a load of its right or
    // lower neighbour would run past the end.
    Image img(4, 2, 1, 0, Guard::After);
    // These values reveal even a blend of weight 0, since infinity times 0 is NaN.
    const uint32_t specials[] = {0x7F800000u, 0xFF800000u, 0x7FC12345u, 0xFFA00001u};
    for (auto [x, y] : {std::pair{3, 1}, std::pair{0, 0}, std::pair{2, 1}}) {
        std::memcpy(img.pixel(x, y), specials, 16);
        for (int mode : {16, 17, 18, 24, 25, 26, 27, 28}) {
            float cx = x + 0.5f, cy = y + 0.5f;
            // Dividing by 4 and 2 loses no bits, so scaling back lands on the centre: 3.5 / 4 =
            // 0.875 and 0.875 * 4 = 3.5. A size that is not a power of two could round off the
            // centre, and the read would blend.
            if (is_normalized(mode)) cx /= 4.0f, cy /= 2.0f;  // exact
            Vec4 got = read(b, 512 + mode, img, cx, cy);
            EXPECT_EQ(std::memcmp(got.bits, specials, 16), 0) << "mode " << mode << " " << to_string(got);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, EdgeCases, ::testing::ValuesIn(kBuilds), BuildParamName());

// --- Sweep against the scalar rules -----------------------------------------

struct ImageShape {
    int width, height, pad;
};
// Widths that are and are not powers of two, a single pixel, and single rows, where wrapped
// neighbours fall on the same pixel or row. The SSE3 floor test below uses these shapes too.
const ImageShape kShapes[] = {{4, 3, 0}, {5, 4, 3}, {1, 1, 0}, {6, 1, 1}, {2, 7, 2}};

// Pairs x and y values but thins the grid: x values 0, 3, 6 and so on meet every y, the ones after
// them every second y, and the ones after those every third. With 20 y values that makes 20, 10
// and 7 pairs. The y axis takes seed + 1 so that the axes do not share a seed.
std::vector<std::pair<float, float>> sweep_coords(const ImageShape& s, bool normalized, uint32_t seed) {
    std::vector<float> xs = sweep_values(float(s.width), normalized, seed, 12);
    std::vector<float> ys = sweep_values(float(s.height), normalized, seed + 1, 8);
    std::vector<std::pair<float, float>> out;
    for (size_t i = 0; i < xs.size(); ++i)
        for (size_t j = 0; j < ys.size(); j += 1 + (i % 3)) out.push_back({xs[i], ys[j]});
    return out;
}

class Sweep : public ::testing::TestWithParam<Build> {};

// Asks the model first and calls the read only when the coordinate lies within the sampler's
// contract. ASSERT ends the test for this build at the first mismatch. The set of compared slots
// guards the skipping: a slot whose coordinates were all skipped would otherwise pass unnoticed.
TEST_P(Sweep, EveryReadMatchesTheRules) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    bool sse3 = b == Build::SSE3;
    // Every slot on every shape compared; the 2D reads under CLAMP and
    // CLAMP_TO_EDGE on every coordinate (the others skip what lies outside
    // their contract).
    std::set<std::pair<int, int>> compared;  // shape, slot
    for (int si = 0; si < int(std::size(kShapes)); ++si) {
        const ImageShape& s = kShapes[si];
        Image img(s.width, s.height, 1, s.pad);
        for (int mode : kFloatSamplers) {
            // The seed depends on width and sampler alone, so it is the same in every run: 5 wide
            // and mode 27 give 11 * 5 + 27 = 82.
            for (auto [x, y] : sweep_coords(s, is_normalized(mode), 11u * s.width + mode)) {
                model::Result m = model::read_2d(img, mode, x, y, sse3);
                // These samplers accept any coordinate; without this check, one that the model put
                // outside the contract would be dropped silently by the next line.
                ASSERT_FALSE(m.outside_contract && takes_any_coordinate(mode)) << "mode " << mode;
                if (m.outside_contract) continue;
                Vec4 got = read(b, 512 + mode, img, x, y);
                compared.insert({si, 512 + mode});
                ASSERT_TRUE(same_result(m.value, got))
                    << "mode " << mode << " at (" << x << ", " << y << ") on " << s.width << "x" << s.height
                    << ": expected " << to_string(m.value) << " got " << to_string(got);
                // Block 0 holds the same 2D reads, except the 1D reads at 17 and 25.
                if (mode != 17 && mode != 25) {
                    ASSERT_EQ(slot(b, true, mode), slot(b, true, 512 + mode));
                }
            }
        }
        for (bool normalized : {false, true}) {
            // For a 1D read y is lane 1, which still picks the row, so it is swept as well.
            for (auto [x, y] : sweep_coords(s, normalized, 99u + s.height)) {
                model::Result m = model::read_1d(img, normalized, x, y, sse3);
                if (m.outside_contract) continue;  // lane 1 names a row outside the image
                Vec4 got = read(b, normalized ? 25 : 17, img, x, y);
                compared.insert({si, normalized ? 25 : 17});
                ASSERT_TRUE(same_result(m.value, got))
                    << "1D normalized=" << normalized << " at (" << x << ", " << y << "): expected "
                    << to_string(m.value) << " got " << to_string(got);
            }
        }
    }
    // The 2 stands for the 1D slots 17 and 25, which differ from 512 + 17 and 512 + 25 and so get
    // entries of their own.
    EXPECT_EQ(compared.size(), std::size(kShapes) * (std::size(kFloatSamplers) + 2))
        << "a slot was never compared on some shape";
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, Sweep, ::testing::ValuesIn(kBuilds), BuildParamName());

// Where the SSE3 build's floor differs (the builds agree everywhere else,
// which the family tests check): linear CLAMP with an infinite scaled
// coordinate is NaN there for an infinite y, or an infinite x with a valid
// row, and the border colour otherwise, as in the other builds.
TEST(Sse3Floor, LinearClampWithAnInfiniteCoordinate) {
    // Both builds run in one test, since the SSE41 result is checked beside the SSE3 one; hence no
    // build parameter.
    if (!cpu_has(Build::SSE3) || !cpu_has(Build::SSE41)) GTEST_SKIP() << "needs the SSE3 and SSE41 builds";
    int nan = 0, border = 0;
    for (const ImageShape& s : kShapes) {
        Image img(s.width, s.height, 1, s.pad, Guard::None, 5);
        for (int mode : {UN_LINEAR_CLAMP, N_LINEAR_CLAMP}) {
            for (auto [x, y] : sweep_coords(s, is_normalized(mode), 3u * s.height + mode)) {
                // Sorting goes by the scaled coordinate, since a finite normalized one can
                // overflow on the way: 1e38 * 4 exceeds the float range and becomes infinite.
                float cx = is_normalized(mode) ? x * s.width : x, cy = is_normalized(mode) ? y * s.height : y;
                if (!(std::isinf(cx) || std::isinf(cy)) || std::isnan(cx) || std::isnan(cy)) continue;
                Vec4 sse41 = read(Build::SSE41, 512 + mode, img, x, y), sse3 = read(Build::SSE3, 512 + mode, img, x, y);
                EXPECT_TRUE(same_bits(zero(), sse41)) << "(" << x << ", " << y << ") " << to_string(sse41);
                // Recomputes the two rows a linear read taps. With height 3, y = -0.25 gives ty =
                // -0.75 and rows -1 and 0, so one is valid; y = -0.5 gives ty = -1, on a centre,
                // so y1 stays -1 and neither is. Floats of 2^23 and beyond are whole, so fy == ty
                // holds there and for infinities, and y0 + 1 is not computed from a converted
                // value outside the int32 range.
                float ty = cy - 0.5f, fy = std::floor(ty);
                int32_t y0 = model::round_convert(fy), y1 = fy == ty ? y0 : y0 + 1;
                bool row_valid = (y0 >= 0 && y0 < s.height) || (y1 >= 0 && y1 < s.height);
                // An infinite y is enough by itself; an infinite x needs a valid row, as without
                // one the read returns the border.
                bool is_nan = std::isinf(cy) || row_valid;
                EXPECT_TRUE(same_result(is_nan ? all_nan() : zero(), sse3))
                    << "(" << x << ", " << y << ") " << to_string(sse3);
                ++(is_nan ? nan : border);
            }
        }
    }
    // Without these two counts the test would pass even if the sweep no longer produced one of the
    // outcomes.
    EXPECT_GT(nan, 0) << "no infinite coordinate gave the SSE3 build's NaN";
    EXPECT_GT(border, 0) << "no infinite x without a valid row";
}

}  // namespace
