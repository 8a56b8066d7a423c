// Single-pixel 3D reads with float coordinates, called through block 1280
// of the transposed tables: named edge cases (the SSE3 floor's among them)
// and a sweep against the scalar rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "host.h"
#include "model_3d.h"

namespace {

// First slot of the 3D block. The sampler number is added to it, so mode 27 is slot 1280 + 27 =
// 1307.
constexpr int kBlock = MORVEL_T_READ_3D_FF;

// w is the weight of b: blend(zero(), p, 0.75f) is three quarters of p.
Vec4 blend(const Vec4& a, const Vec4& b, float w) { return model::lerp(a, b, w); }

// x, y and z fill lanes 0 to 2. The fourth lane is NaN by default because the expected values take
// no account of it: if it entered a blend, the result would turn NaN and miss them.
Vec4 read3(Build b, int mode, const Image& img, float x, float y, float z, float lane3 = kNaN, uint32_t seed = 7) {
    return call_read1(b, slot(b, true, kBlock + mode), &img.desc, Vec4::of(x, y, z, lane3), seed);
}

// --- Named edge cases --------------------------------------------------

struct EdgeCase {
    const char* what;
    // In the table's numbers the low three bits are the addressing (0 NONE, 1 CLAMP, 2
    // CLAMP_TO_EDGE, 3 REPEAT, 4 MIRRORED), 8 means normalized and 16 linear. So 27 = 16 + 8 + 3
    // is normalized linear REPEAT.
    int mode;
    int width, height, depth;
    float x, y, z;
    std::function<Vec4(Image&)> expect;  // may also set special pixels
    Only only = Only::All;
};

// Linear cases tap at t = c - 0.5. With depth 5, z = 5.25 gives t = 4.75: slices 4 and 5 with
// weight 0.75 on slice 5, which is border under CLAMP. The linear CLAMP cases with NaN fix how the
// axes rank: NaN z gives NaN even with x and y outside, NaN y needs z inside, and NaN x needs both
// y and z inside; otherwise the border wins.
const EdgeCase kEdgeCases[] = {
    // CLAMP, nearest and linear, at and around the z edges.
    {"nearest CLAMP z = -0.0 reads slice 0", 1, 4, 3, 5, 1.5f, 2.5f, -0.0f, [](Image& i) { return pixel(i, 1, 2, 0); }},
    {"nearest CLAMP z = -0.25 is border", 1, 4, 3, 5, 1.5f, 2.5f, -0.25f, [](Image&) { return zero(); }},
    {"nearest CLAMP z = D is border", 1, 4, 3, 5, 1.5f, 2.5f, 5.0f, [](Image&) { return zero(); }},
    {"nearest CLAMP x = W is border", 1, 4, 3, 5, 4.0f, 2.5f, 1.5f, [](Image&) { return zero(); }},
    {"nearest CLAMP NaN z is border", 9, 4, 3, 5, 0.5f, 0.5f, kNaN, [](Image&) { return zero(); }},
    {"linear CLAMP z = 0.25 is 0.75 of slice 0", 17, 4, 3, 5, 1.5f, 2.5f, 0.25f,
     [](Image& i) { return blend(zero(), pixel(i, 1, 2, 0), 0.75f); }},
    {"linear CLAMP z = D + 0.5 is border", 17, 4, 3, 5, 1.3f, 0.7f, 5.5f, [](Image&) { return zero(); }},
    {"linear CLAMP z = D + 0.5 is border even for NaN x", 17, 4, 3, 5, kNaN, 0.7f, 5.5f,
     [](Image&) { return zero(); }},
    {"linear CLAMP z = D + 0.25 blends slice D-1 with the border", 17, 4, 3, 5, 1.5f, 2.5f, 5.25f,
     [](Image& i) { return blend(pixel(i, 1, 2, 4), zero(), 0.75f); }},
    {"linear CLAMP z = D - 0.5 is slice D-1 alone", 17, 4, 3, 5, 1.5f, 2.5f, 4.5f,
     [](Image& i) { return pixel(i, 1, 2, 4); }},
    // NaN and infinite coordinates under linear CLAMP, axis by axis.
    {"linear CLAMP NaN x, y = -5 is border", 17, 4, 3, 5, kNaN, -5.0f, 2.5f, [](Image&) { return zero(); }},
    {"linear CLAMP NaN x, y and z inside is NaN", 17, 4, 3, 5, kNaN, 1.5f, 2.5f, [](Image&) { return all_nan(); }},
    {"linear CLAMP NaN y, z inside is NaN", 17, 4, 3, 5, 1.5f, kNaN, 2.5f, [](Image&) { return all_nan(); }},
    {"linear CLAMP NaN y, z above is border", 17, 4, 3, 5, 1.5f, kNaN, 6.0f, [](Image&) { return zero(); }},
    {"linear CLAMP NaN z is NaN", 17, 4, 3, 5, 1.5f, 1.5f, kNaN, [](Image&) { return all_nan(); }},
    {"linear CLAMP NaN z is NaN with x, y outside", 17, 4, 3, 5, -5.0f, -5.0f, kNaN, [](Image&) { return all_nan(); }},
    {"linear CLAMP x = +inf is border", 17, 4, 3, 5, kInf, 1.5f, 2.5f, [](Image&) { return zero(); }, Only::NotSSE3},
    {"linear CLAMP y = -inf is border", 17, 4, 3, 5, 1.5f, -kInf, 2.5f, [](Image&) { return zero(); }, Only::NotSSE3},
    {"linear CLAMP z = +inf is border", 17, 4, 3, 5, 1.5f, 1.5f, kInf, [](Image&) { return zero(); }, Only::NotSSE3},
    {"linear CLAMP normalized x overflowing to inf is border", 25, 4, 3, 5, 1e38f, 0.5f, 0.5f,
     [](Image&) { return zero(); }, Only::NotSSE3},
    {"SSE3: linear CLAMP x = +inf is NaN", 17, 4, 3, 5, kInf, 1.5f, 2.5f, [](Image&) { return all_nan(); }, Only::SSE3},
    {"SSE3: linear CLAMP x = -inf, no valid row, is border", 17, 4, 3, 5, -kInf, -3.0f, 2.5f,
     [](Image&) { return zero(); }, Only::SSE3},
    {"SSE3: linear CLAMP y = -inf is NaN", 17, 4, 3, 5, 1.5f, -kInf, 2.5f, [](Image&) { return all_nan(); }, Only::SSE3},
    {"SSE3: linear CLAMP z = +inf is NaN", 17, 4, 3, 5, 1.5f, 1.5f, kInf, [](Image&) { return all_nan(); }, Only::SSE3},
    {"SSE3: linear CLAMP normalized x overflowing to inf is NaN", 25, 4, 3, 5, 1e38f, 0.5f, 0.5f,
     [](Image&) { return all_nan(); }, Only::SSE3},
    {"linear CLAMP x = 3e9 is border", 17, 4, 3, 5, 3.0e9f, 1.5f, 2.5f, [](Image&) { return zero(); }},
    // Wraps and folds in z.
    {"nearest REPEAT z = -1e-9 reads slice 0", 11, 4, 2, 4, 0.375f, 0.75f, -1e-9f, [](Image& i) { return pixel(i, 1, 1, 0); }},
    {"nearest REPEAT z = -0.25 reads slice 3", 11, 4, 2, 4, 0.375f, 0.75f, -0.25f, [](Image& i) { return pixel(i, 1, 1, 3); }},
    {"nearest MIRRORED z = -1 reads slice D-1", 12, 4, 2, 4, 0.375f, 0.75f, -1.0f, [](Image& i) { return pixel(i, 1, 1, 3); }},
    {"nearest MIRRORED z = 2 reads slice 0", 12, 4, 2, 4, 0.375f, 0.75f, 2.0f, [](Image& i) { return pixel(i, 1, 1, 0); }},
    {"nearest MIRRORED z = 1.25 reads slice 3", 12, 4, 2, 4, 0.375f, 0.75f, 1.25f, [](Image& i) { return pixel(i, 1, 1, 3); }},
    {"linear REPEAT t_z = -0.25 blends slices D-1 and 0", 27, 4, 2, 4, 0.375f, 0.75f, 0.0625f,
     [](Image& i) { return blend(pixel(i, 1, 1, 3), pixel(i, 1, 1, 0), 0.75f); }},
    {"linear REPEAT wrap in all three axes", 27, 4, 2, 4, 0.0f, 0.0f, 0.0f,
     [](Image& i) {
         // At 0 on a normalized axis t is -0.5, so the taps are the last index and 0 at half
         // weight: columns 3 and 0, rows 1 and 0, slices 3 and 0. The lambdas nest in the blend
         // order x, y, z.
         auto row = [&](int y, int z) { return blend(pixel(i, 3, y, z), pixel(i, 0, y, z), 0.5f); };
         auto slice = [&](int z) { return blend(row(1, z), row(0, z), 0.5f); };
         return blend(slice(3), slice(0), 0.5f);
     }},
    {"linear REPEAT one slice deep: no z blend", 27, 4, 2, 1, 0.375f, 0.75f, 0.1f,
     [](Image& i) {
         // t_z = 0.1 - 0.5 = -0.4, and both taps wrap to slice 0. The infinities show that the
         // read skips this blend, as infinity blended with itself is NaN.
         i.set(1, 1, 0, kInf, -kInf, 1.0f, 2.0f);
         return pixel(i, 1, 1, 0);
     }},
    {"linear REPEAT x wraps on one row and slice: no y or z blend", 27, 4, 1, 1, 0.0f, 0.3f, 0.7f,
     [](Image& i) {
         // Both rows and both slices are index 0, so x alone blends. The 2D REPEAT read differs:
         // on one row it still blends y and turns such a red into NaN.
         i.set(0, 0, 0, kInf, 1.0f, 2.0f, 3.0f);
         i.set(3, 0, 0, 5.0f, 1.0f, 2.0f, 3.0f);
         return blend(pixel(i, 3, 0, 0), pixel(i, 0, 0, 0), 0.5f);  // red stays +inf
     }},
    {"linear MIRRORED z = 1 reads slice D-1 alone", 28, 4, 2, 4, 0.375f, 0.75f, 1.0f, [](Image& i) { return pixel(i, 1, 1, 3); }},
    {"linear MIRRORED z = -1 reads slice D-1 alone", 28, 4, 2, 4, 0.375f, 0.75f, -1.0f, [](Image& i) { return pixel(i, 1, 1, 3); }},
    {"linear MIRRORED z = 2 reads slice 0 alone", 28, 4, 2, 4, 0.375f, 0.75f, 2.0f, [](Image& i) { return pixel(i, 1, 1, 0); }},
    {"linear REPEAT x = 3e9 folds to 0", 27, 4, 2, 4, 3.0e9f, 0.75f, 0.375f,
     [](Image& i) { return blend(pixel(i, 3, 1, 1), pixel(i, 0, 1, 1), 0.5f); }, Only::NotSSE3},
    {"nearest REPEAT x = 3e9 reads column 0", 11, 4, 2, 4, 3.0e9f, 0.75f, 0.375f, [](Image& i) { return pixel(i, 0, 1, 1); },
     Only::NotSSE3},
    // CLAMP_TO_EDGE and NONE with NaN.
    {"nearest CLAMP_TO_EDGE NaN z reads the last slice", 10, 4, 2, 4, 0.375f, 0.75f, kNaN, [](Image& i) { return pixel(i, 1, 1, 3); }},
    {"linear CLAMP_TO_EDGE NaN z reads the last slice alone", 26, 4, 2, 4, 0.375f, 0.75f, kNaN,
     [](Image& i) {
         // Values that show a z blend even at weight 0, since infinity times 0 is NaN.
         i.set(1, 1, 3, kNaN, kInf, -0.0f, 1.0f);
         return pixel(i, 1, 1, 3);
     }},
    {"nearest NONE NaN x reads column M", 0, 4, 3, 5, kNaN, 1.5f, 2.5f, [](Image& i) { return pixel(i, 3, 1, 2); }},
    {"nearest NONE NaN z reads slice M", 0, 4, 3, 5, 1.5f, 1.5f, kNaN, [](Image& i) { return pixel(i, 1, 1, 4); }},
    // Blend order and skipping.
    {"linear with z on a centre is the bilinear blend of that slice", 16, 4, 3, 5, 1.25f, 0.75f, 2.5f,
     [](Image& i) {
         // x = 1.25 gives t = 0.75 and y = 0.75 gives t = 0.25, the two weights used here; z = 2.5
         // is the centre of slice 2, so there is no third blend.
         Vec4 r0 = blend(pixel(i, 0, 0, 2), pixel(i, 1, 0, 2), 0.75f), r1 = blend(pixel(i, 0, 1, 2), pixel(i, 1, 1, 2), 0.75f);
         return blend(r0, r1, 0.25f);
     }},
    {"linear blends x, then y, then z", 16, 4, 3, 5, 2.75f, 1.125f, 3.375f,
     [](Image& i) {
         // t is 2.25, 0.625 and 2.875, hence the weights 0.25, 0.625 and 0.875. The nesting
         // matters because each blend rounds, so another order can differ in the last bits.
         auto row = [&](int y, int z) { return blend(pixel(i, 2, y, z), pixel(i, 3, y, z), 0.25f); };
         auto slice = [&](int z) { return blend(row(0, z), row(1, z), 0.625f); };
         return blend(slice(2), slice(3), 0.875f);
     }},
};

class Read3dEdgeCases : public ::testing::TestWithParam<Build> {};

// Builds a new image per case, so special pixels written by one expect function do not reach the
// next case, and calls expect first so that the read sees them.
TEST_P(Read3dEdgeCases, ReadsAsTheRulesSay) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP() << "no " << build_name(b) << " on this processor";
    for (const EdgeCase& c : kEdgeCases) {
        if (!holds_for(c.only, b)) continue;
        Image img(c.width, c.height, c.depth);
        Vec4 expected = c.expect(img);
        Vec4 actual = read3(b, c.mode, img, c.x, c.y, c.z);
        EXPECT_TRUE(same_result(expected, actual))
            << c.what << ": expected " << to_string(expected) << " got " << to_string(actual);
    }
}

// Every linear read with all three axes on pixel centres returns that pixel
// bit for bit, also infinite and NaN channels and -0.0 (no blend at all).
TEST_P(Read3dEdgeCases, LinearOnPixelCentresPassesBitsThrough) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    // Pixel (3, 1, 3) is the last of this image, so a tap on its next column, row or slice would
    // fall past the end.
    Image img(4, 2, 4, 0, Guard::After);
    const uint32_t specials[] = {0x7F800000u, 0xFF800000u, 0x7FC12345u, 0x80000000u};
    for (auto [x, y, z] : {std::tuple{3, 1, 3}, std::tuple{0, 0, 0}, std::tuple{2, 1, 1}}) {
        std::memcpy(img.pixel(x, y, z), specials, 16);
        for (int mode : {16, 17, 18, 24, 25, 26, 27, 28}) {
            float cx = x + 0.5f, cy = y + 0.5f, cz = z + 0.5f;
            // Division by powers of two is exact: 3.5 / 4 = 0.875 scales back to 3.5. A rounded
            // coordinate would miss the centre, blend and change the special values.
            if (is_normalized(mode)) cx /= 4.0f, cy /= 2.0f, cz /= 4.0f;  // exact
            Vec4 got = read3(b, mode, img, cx, cy, cz);
            // Compared as bytes, since as floats -0.0 equals 0.0 and a NaN equals nothing.
            EXPECT_EQ(std::memcmp(got.bits, specials, 16), 0) << "mode " << mode << " " << to_string(got);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, Read3dEdgeCases, ::testing::ValuesIn(kBuilds), BuildParamName());

// --- Sweep against the scalar rules -----------------------------------------

std::vector<float> axis_values(float extent, bool normalized) {
    std::vector<float> v = {0.0f,          -0.0f,         kNaN,          kInf,   -kInf, k2p31, -k2p31, 3.0e9f,
                            0.5f,          1.0f,          -0.5f,         -0.25f, -1.0f, 1e-7f, -1e-9f, extent,
                            extent - 0.5f, extent - 0.2f, extent + 0.5f, 0.25f,  1.5f,  2.0f,  -2.0f,  1.25f};
    // Pixel positions in the list, such as extent - 0.5, mean something else on a normalized axis,
    // so the centres and edges are added again divided by the extent: with extent 4, 0.5 becomes
    // 0.125.
    if (normalized)
        for (float c : {0.5f, 1.0f, 1.5f, extent - 0.5f, extent * 0.5f, 0.25f}) v.push_back(c / extent);
    return v;
}

struct Shape {
    int width, height, depth, pad;
};
// Includes a single pixel, a single row and single slices, where both taps along an axis can be
// the same.
const Shape kShapes[] = {{4, 3, 5, 0}, {1, 1, 1, 0}, {3, 1, 2, 1}, {2, 5, 1, 2}, {5, 2, 3, 0}};

// Triples: every special value of each axis against random partners,
// random triples inside and around the image, and between the pixel
// centres.
std::vector<std::tuple<float, float, float>> sweep_coords(const Shape& s, bool normalized, uint32_t seed, int randoms) {
    float extent[3] = {float(s.width), float(s.height), float(s.depth)};
    std::vector<float> values[3];
    for (int k = 0; k < 3; ++k) values[k] = axis_values(extent[k], normalized);
    std::mt19937 rng(seed);
    // Draws in pixels, up to one pixel beyond either edge, and normalizes afterwards: with extent
    // 4 the range is -1 to 5, or -0.25 to 1.25 normalized.
    auto random_in = [&](int k) {
        std::uniform_real_distribution<float> d(-1.0f, extent[k] + 1.0f);
        float c = d(rng);
        return normalized ? c / extent[k] : c;
    };
    // About two draws in three are random positions and the rest special values, so special values
    // of different axes also meet.
    auto any = [&](int k) { return rng() % 3 ? random_in(k) : values[k][rng() % values[k].size()]; };
    std::vector<std::tuple<float, float, float>> out;
    for (int k = 0; k < 3; ++k)
        for (float v : values[k]) {
            // Braces evaluate left to right, so the draws leave rng in a fixed order; c[k] is
            // drawn too and then replaced.
            float c[3] = {any(0), any(1), any(2)};
            c[k] = v;
            out.push_back({c[0], c[1], c[2]});
        }
    for (int i = 0; i < randoms; ++i) out.push_back({random_in(0), random_in(1), random_in(2)});
    // Triples between the first and last pixel centres, where linear NONE
    // reads (on a one-pixel axis, the centre itself).
    auto between = [&](int k) {
        // With extent 5 the range is 0.5 to 4.5, so t stays within 0 to 4 and the blended taps lie
        // inside the image.
        float c = std::uniform_real_distribution<float>(0.5f, std::max(0.5f, extent[k] - 0.5f))(rng);
        return normalized ? c / extent[k] : c;
    };
    // With randoms = 60 and unnormalized axes the result holds 3 * 24 = 72 special triples, 60
    // random ones and 10 of these.
    for (int i = 0; i < randoms / 6; ++i) out.push_back({between(0), between(1), between(2)});
    return out;
}

class Read3dSweep : public ::testing::TestWithParam<Build> {};

// Asks the model first, skips coordinates outside the sampler's contract and compares the rest,
// stopping at the first mismatch. The set records which pairs of shape and sampler were compared,
// so that skipping cannot empty the test unnoticed.
TEST_P(Read3dSweep, EveryReadMatchesTheRules) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    bool sse3 = b == Build::SSE3;
    // Every sampler on every shape compared, CLAMP and CLAMP_TO_EDGE on
    // every coordinate.
    std::set<std::pair<int, int>> compared;  // shape, mode
    for (int si = 0; si < int(std::size(kShapes)); ++si) {
        const Shape& s = kShapes[si];
        Image img(s.width, s.height, s.depth, s.pad);
        for (int mode : kFloatSamplers) {
            // The special values are the same in the three rounds, but round changes the seed, so
            // they meet other partners.
            for (int round = 0; round < 3; ++round) {
                for (auto [x, y, z] : sweep_coords(s, is_normalized(mode), 31u * s.width + 7u * mode + round, 60)) {
                    model::Result m = model::read_3d(img, mode, x, y, z, sse3);
                    ASSERT_FALSE(m.outside_contract && takes_any_coordinate(mode)) << "mode " << mode;
                    if (m.outside_contract) continue;
                    Vec4 got = read3(b, mode, img, x, y, z);
                    compared.insert({si, mode});
                    ASSERT_TRUE(same_result(m.value, got))
                        << "mode " << mode << " at (" << x << ", " << y << ", " << z << ") on " << s.width << "x"
                        << s.height << "x" << s.depth << ": expected " << to_string(m.value) << " got "
                        << to_string(got);
                }
            }
        }
    }
    // A pair counts once however many coordinates were compared, so a shortfall means that for
    // some shape no triple met a sampler's contract.
    EXPECT_EQ(compared.size(), std::size(kShapes) * std::size(kFloatSamplers))
        << "a sampler was never compared on some shape";
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, Read3dSweep, ::testing::ValuesIn(kBuilds), BuildParamName());

}  // namespace
