// Reads with int32 and uint32 results (float coordinates, nearest) and the
// integer-coordinate reads of 2D and 3D images, through the transposed
// tables: the conversions at their edges, each integer read against the
// conversion of its float twin, integer coordinates over the whole int32
// range, guard pages, and the builds against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <tuple>

#include "host.h"
#include "model_3d.h"

namespace {

// The blocks: a float-coordinate integer read and its float twin, and the
// integer-coordinate reads with their fi read.
struct FloatCoordFamily {
    const char* name;
    // Each is the first table slot of its block. The tests add a sampler mode to it, so block +
    // mode and twin + mode are the same sampler with integer and float results.
    int block, twin;
    // three_d decides whether z has to lie in the contract before a point is compared, and to_uint
    // picks the model conversion applied to the twin's result.
    bool three_d, to_uint;
};
const FloatCoordFamily kFloatCoordFamilies[] = {
    {"2d_if", MORVEL_T_READ_2D_IF, MORVEL_T_READ_2D_FF, false, false},
    {"2d_uf", MORVEL_T_READ_2D_UF, MORVEL_T_READ_2D_FF, false, true},
    {"3d_if", MORVEL_T_READ_3D_IF, MORVEL_T_READ_3D_FF, true, false},
    {"3d_uf", MORVEL_T_READ_3D_UF, MORVEL_T_READ_3D_FF, true, true},
};
struct IntCoordFamily {
    const char* name;
    // fi is the float-result block for the same coordinates. In the two float families it equals
    // block, and convert() then passes the value through unchanged.
    int block, fi;
    bool three_d;
    int result;  // 0 float, 1 int, 2 uint
};
const IntCoordFamily kIntCoordFamilies[] = {
    {"2d_fi", MORVEL_T_READ_2D_FI, MORVEL_T_READ_2D_FI, false, 0},
    {"2d_ii", MORVEL_T_READ_2D_II, MORVEL_T_READ_2D_FI, false, 1},
    {"2d_ui", MORVEL_T_READ_2D_UI, MORVEL_T_READ_2D_FI, false, 2},
    {"3d_fi", MORVEL_T_READ_3D_FI, MORVEL_T_READ_3D_FI, true, 0},
    {"3d_ii", MORVEL_T_READ_3D_II, MORVEL_T_READ_3D_FI, true, 1},
    {"3d_ui", MORVEL_T_READ_3D_UI, MORVEL_T_READ_3D_FI, true, 2},
};

// Result 0 hands the value back untouched, so NaN payloads and the sign of -0.0 survive into the
// bitwise comparison. Any value other than 0 and 1 is taken as uint.
Vec4 convert(const Vec4& v, int result) {
    return result == 0 ? v : result == 1 ? model::pixel_to_int(v) : model::pixel_to_uint(v);
}

// table_slot is a block plus a sampler mode, looked up in the transposed table. Lane 3 is NaN by
// default because no read here should depend on it; 2D callers also put odd values into z for the
// same reason.
Vec4 readf(Build b, int table_slot, const Image& img, float x, float y, float z, float w = kNaN, uint32_t seed = 7) {
    return call_read1(b, slot(b, true, table_slot), &img.desc, Vec4::of(x, y, z, w), seed);
}
// Coordinates travel as raw int32 lanes, with no float step that could round them. The default
// lane 3 of -1 lies outside any image, so a range check that wrongly included it would turn an
// inside read into border.
Vec4 readi(Build b, int table_slot, const Image& img, int32_t x, int32_t y, int32_t z, int32_t w = -1,
           uint32_t seed = 7) {
    return call_read1(b, slot(b, true, table_slot), &img.desc, Vec4::ints(x, y, z, w), seed);
}

// --- The conversions -----------------------------------------------------

struct Conversion {
    float v;
    // Rounds to nearest with ties to even, so 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Values
    // past either end saturate, and NaN gives INT32_MIN.
    int32_t as_int;
    // Truncates toward zero, so 3.5 gives 3 and 0.9999999 gives 0. Negative values down to -2^31
    // wrap modulo 2^32: -2.5 becomes -2, stored as 4294967294. In the finite entries from 2^32 up
    // the result is half the value, as 2^32 + 512 gives 2^31 + 256. Below -2^31, and for NaN and
    // both infinities, it is 2^31.
    uint32_t as_uint;
};
// The expected results are written out as literals, so they check the model's conversions as well
// as the library's. A new entry needs both columns; the group loop takes its length from the
// array.
const Conversion kConversions[] = {
    {2.5f, 2, 2u},
    {-2.5f, -2, 4294967294u},
    {3.5f, 4, 3u},
    {-0.5f, 0, 0u},
    {0.5f, 0, 0u},
    {1.5f, 2, 1u},
    {-1.5f, -2, 4294967295u},
    {-0.0f, 0, 0u},
    {-1.0f, -1, 4294967295u},
    {0.9999999f, 1, 0u},
    {2.7f, 3, 2u},
    {-0.9999999f, -1, 0u},
    {k2p31 - 128.0f, 2147483520, 2147483520u},
    {-(k2p31 - 128.0f), -2147483520, 2147483776u},
    {k2p31, INT32_MAX, 2147483648u},
    {-k2p31, INT32_MIN, 2147483648u},
    {-(k2p31 + 256.0f), INT32_MIN, 2147483648u},
    {3.0e9f, INT32_MAX, 3000000000u},
    {4294967040.0f, INT32_MAX, 4294967040u},
    {k2p32, INT32_MAX, 2147483648u},
    {k2p32 + 512.0f, INT32_MAX, 2147483648u + 256u},
    {1.5f * k2p32, INT32_MAX, 3221225472u},
    {kInf, INT32_MAX, 2147483648u},
    {-kInf, INT32_MIN, 2147483648u},
    {kNaN, INT32_MIN, 2147483648u},
    {-kNaN, INT32_MIN, 2147483648u},
    {bits_float(0x7FA00001u), INT32_MIN, 2147483648u},  // signalling NaN
    {1e-45f, 0, 0u},
};

// Every integer read family, at one pixel holding four table values.
TEST(ReadIntConversions, EveryIntegerReadConvertsAsTheTablesSay) {
    Image img(3, 2, 2);
    // This is the last pixel of the 3x2x2 image. Unnormalized reads aim at its centre by adding
    // 0.5. The normalized read passes 5/6, 0.75 and 0.75, which are 2.5 / 3, 1.5 / 2 and 1.5 / 2,
    // the same centre.
    const int x = 2, y = 1, z = 1;
    constexpr int n = sizeof kConversions / sizeof kConversions[0];
    for (Build b : kBuilds) {
        // A build whose instructions this CPU lacks cannot be called at all, so it is passed over
        // here and in the tests below.
        if (!cpu_has(b)) continue;
        // Groups of four start every three entries and so overlap by one, which moves the shared
        // entry from channel 3 to channel 0. With 28 entries the last group starts at 27.
        for (int first = 0; first < n; first += 3) {
            const Conversion* c[4];
            // The modulo closes the circle: the group from 27 holds entries 27, 0, 1 and 2, so no
            // index runs past the table.
            for (int k = 0; k < 4; ++k) c[k] = &kConversions[(first + k) % n];
            img.set(x, y, z, c[0]->v, c[1]->v, c[2]->v, c[3]->v);
            // The 2D reads take slice 0 while the 3D reads take slice 1, so the same values go
            // into both and one pair of expectations serves all eight reads.
            img.set(x, y, 0, c[0]->v, c[1]->v, c[2]->v, c[3]->v);
            Vec4 want_i = Vec4::ints(c[0]->as_int, c[1]->as_int, c[2]->as_int, c[3]->as_int);
            Vec4 want_u = Vec4{{c[0]->as_uint, c[1]->as_uint, c[2]->as_uint, c[3]->as_uint}};
            // The model is held to the table first, because the later tests use these two
            // functions to work out what they expect. A wrong model stops the test here instead of
            // being blamed on a build.
            ASSERT_TRUE(same_bits(model::pixel_to_int(pixel(img, x, y, z)), want_i)) << "model, from " << first;
            ASSERT_TRUE(same_bits(model::pixel_to_uint(pixel(img, x, y, z)), want_u)) << "model, from " << first;
            struct Read {
                const char* name;
                // The calls run while the array is initialised, so all eight results exist before
                // the first comparison. The 2D integer reads get z = -5, which has to leave their
                // result alone.
                Vec4 got, want;
            } reads[] = {
                {"2d_if", readf(b, MORVEL_T_READ_2D_IF, img, x + 0.5f, y + 0.5f, kNaN), want_i},
                {"2d_uf", readf(b, MORVEL_T_READ_2D_UF + 1, img, x + 0.5f, y + 0.5f, kNaN), want_u},
                {"3d_if", readf(b, MORVEL_T_READ_3D_IF + 10, img, 5.0f / 6, 0.75f, 0.75f), want_i},
                {"3d_uf", readf(b, MORVEL_T_READ_3D_UF + 2, img, x + 0.5f, y + 0.5f, z + 0.5f), want_u},
                {"2d_ii", readi(b, MORVEL_T_READ_2D_II + 1, img, x, y, -5), want_i},
                {"2d_ui", readi(b, MORVEL_T_READ_2D_UI, img, x, y, -5), want_u},
                {"3d_ii", readi(b, MORVEL_T_READ_3D_II + 2, img, x, y, z), want_i},
                {"3d_ui", readi(b, MORVEL_T_READ_3D_UI + 1, img, x, y, z), want_u},
            };
            for (const Read& r : reads)
                EXPECT_TRUE(same_bits(r.got, r.want))
                    << build_name(b) << " " << r.name << " from " << first << ": expected " << to_string(r.want)
                    << " got " << to_string(r.got);
        }
    }
}

// --- Float coordinates: each read against its float twin ------------------

// Channel values for the twin sweep: the conversion table and ordinary ones.
void fill_special(Image& img, uint32_t seed) {
    // The caller's fixed seed makes the image the same on every run, so a failing pixel can be
    // reproduced.
    std::mt19937 rng(seed);
    constexpr int n = sizeof kConversions / sizeof kConversions[0];
    // The range runs past 2^32 (about 4.29e9) on both sides, so ordinary values also reach the
    // saturating and overflowing parts of the conversions.
    std::uniform_real_distribution<float> ordinary(-5e9f, 5e9f);
    for (int z = 0; z < img.depth; ++z)
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                float c[4];
                // Each channel tosses its own coin, so special and ordinary values mix within one
                // pixel and a conversion that treats lanes differently has a chance to show.
                for (float& v : c) v = rng() % 2 ? kConversions[rng() % n].v : ordinary(rng);
                img.set(x, y, z, c[0], c[1], c[2], c[3]);
            }
}

// Builds the coordinates to try on one axis: 31 values, or 34 when normalized. Some may lie
// outside a sampler's contract; the caller has to filter them.
std::vector<float> axis_values(float extent, bool normalized, std::mt19937& rng) {
    // These go in unscaled even for normalized samplers. An extent of 4 passed as a normalized
    // coordinate therefore means column 16, far outside, and not the image's edge.
    std::vector<float> v = {0.0f, -0.0f, -0.25f, -1e-7f, kNaN,  kInf,   -kInf,   extent, extent - 0.5f, extent + 0.5f,
                            0.5f, 1.0f,  -1.0f,  2.0f,   1.25f, 3.0e9f, -3.0e9f, k2p31,  -k2p31};
    // Adds pixel centres in normalized form, for example 0.5 / 4 = 0.125 for column 0, since few
    // of the unscaled values above land inside the image.
    if (normalized)
        for (float c : {0.5f, 1.5f, extent - 0.5f}) v.push_back(c / extent);
    // One pixel of margin on each side makes some random points fall just outside.
    std::uniform_real_distribution<float> d(-1.0f, extent + 1.0f);
    for (int i = 0; i < 12; ++i) v.push_back(normalized ? d(rng) / extent : d(rng));
    return v;
}

TEST(ReadIntFloatCoords, EveryIntegerReadIsTheConversionOfItsTwinInEveryBuild) {
    Image img(4, 3, 5, 1);
    fill_special(img, 3);
    // One generator runs through all families and samplers, so each combination gets its own
    // random coordinates.
    std::mt19937 rng(11);
    // Every family and sampler compared in every build present.
    std::set<std::tuple<int, int, Build>> compared;  // block, mode, build
    for (const FloatCoordFamily& f : kFloatCoordFamilies) {
        for (int mode : kNearestSamplers) {
            std::vector<float> xs = axis_values(4.0f, is_normalized(mode), rng),
                               ys = axis_values(3.0f, is_normalized(mode), rng),
                               zs = axis_values(5.0f, is_normalized(mode), rng);
            for (size_t i = 0; i < xs.size(); ++i) {
                // Every second y keeps the sweep short. The even positions still include 0.0,
                // -0.25, NaN, -infinity, extent - 0.5 and -2^31.
                for (size_t j = 0; j < ys.size(); j += 2) {
                    // Taking z along a diagonal varies it with x and y without a third loop. For
                    // 2D reads it changes with y alone and includes NaN and -infinity, which
                    // should make no difference.
                    float x = xs[i], y = ys[j], z = f.three_d ? zs[(i + j) % zs.size()] : zs[j % zs.size()];
                    // Outside the contract a result has no defined value to compare. z counts only
                    // for 3D, because a 2D read must accept anything there.
                    if (!in_contract(mode, x, 4.0f) || !in_contract(mode, y, 3.0f) ||
                        (f.three_d && !in_contract(mode, z, 5.0f)))
                        continue;
                    // Points that sse3_far reports are left out for the SSE3 build alone; the
                    // other builds are still compared there.
                    bool sse3_ok = !sse3_far(mode, x) && !sse3_far(mode, y) && (!f.three_d || !sse3_far(mode, z));
                    for (Build b : kBuilds) {
                        if (!cpu_has(b) || (b == Build::SSE3 && !sse3_ok)) continue;
                        // The twin runs in the same build with the same sampler, so both reads
                        // pick their pixel by the same rules and only the conversion is left to
                        // differ.
                        Vec4 twin = readf(b, f.twin + mode, img, x, y, z);
                        Vec4 got = readf(b, f.block + mode, img, x, y, z);
                        Vec4 want = f.to_uint ? model::pixel_to_uint(twin) : model::pixel_to_int(twin);
                        ASSERT_TRUE(same_bits(got, want))
                            << build_name(b) << " " << f.name << " mode " << mode << " at (" << x << ", " << y << ", "
                            << z << "): twin " << to_string(twin) << " expected " << to_string(want) << " got "
                            << to_string(got);
                        // Reached only after the comparison has passed. The set drops repeats, so
                        // its size is the number of distinct family, sampler and build
                        // combinations.
                        compared.insert({f.block, mode, b});
                    }
                }
            }
        }
    }
    size_t builds = 0;
    for (Build b : kBuilds) builds += cpu_has(b);
    // The skips above could silently empty a whole combination, and the test would still pass.
    // Requiring the full product of families, samplers and runnable builds turns that into a
    // failure.
    EXPECT_EQ(compared.size(), std::size(kFloatCoordFamilies) * std::size(kNearestSamplers) * builds)
        << "a family or sampler was never compared in some build";
}

// Named cases of the integer reads with float coordinates; the twin test
// covers the rest.
TEST(ReadIntFloatCoords, ClampEdgesAndTheUnusedLane) {
    // In the cases below W = 4, H = 3 and D = 5, so a coordinate equal to the size is the first
    // one outside.
    Image img(4, 3, 5);
    fill_special(img, 9);
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        for (int block : {MORVEL_T_READ_2D_IF, MORVEL_T_READ_2D_UF, MORVEL_T_READ_3D_IF, MORVEL_T_READ_3D_UF}) {
            bool three_d = block == MORVEL_T_READ_3D_IF || block == MORVEL_T_READ_3D_UF;
            bool to_uint = block == MORVEL_T_READ_2D_UF || block == MORVEL_T_READ_3D_UF;
            // Expected value for a pixel inside the image. A 2D read stays on slice 0 whatever z
            // says, so conv(0, 1, 2) means slice 2 for a 3D block and slice 0 for a 2D one.
            auto conv = [&](int x, int y, int z) {
                Vec4 p = pixel(img, x, y, three_d ? z : 0);
                return to_uint ? model::pixel_to_uint(p) : model::pixel_to_int(p);
            };
            const struct {
                const char* what;
                // Coordinates are unnormalized and floored: -0.25 falls in column -1 and gives
                // border, where truncation would wrongly reach column 0. -0.0 is still column 0.
                float x, y, z;
                // Vec4{} is all zero bits, which is the border for int and uint alike. The z cases
                // expect it only from 3D blocks.
                Vec4 want;
            } cases[] = {
                {"x = -0.25 is integer zeros", -0.25f, 1.5f, 2.5f, Vec4{}},
                {"x = W is integer zeros", 4.0f, 1.5f, 2.5f, Vec4{}},
                {"x = -0.0 reads column 0", -0.0f, 1.5f, 2.5f, conv(0, 1, 2)},
                {"y = H is integer zeros", 1.5f, 3.0f, 2.5f, Vec4{}},
                {"z = -0.25", 1.5f, 1.5f, -0.25f, three_d ? Vec4{} : conv(1, 1, 0)},
                {"z = NaN", 1.5f, 1.5f, kNaN, three_d ? Vec4{} : conv(1, 1, 0)},
                {"z = D", 3.5f, 0.5f, 5.0f, three_d ? Vec4{} : conv(3, 0, 0)},
            };
            for (const auto& c : cases) {
                // Lane 3 is infinity here instead of the default NaN, and it must not affect the
                // result either.
                Vec4 got = readf(b, block + 1, img, c.x, c.y, c.z, kInf);
                EXPECT_TRUE(same_bits(got, c.want))
                    << build_name(b) << " block " << block << ": " << c.what << " got " << to_string(got);
            }
        }
    }
}

// --- Integer coordinates ------------------------------------------------

struct IntCase {
    const char* what;
    // Added to a family's block to reach the slot.
    int mode;  // 0 NONE, 1 CLAMP, 2 CLAMP_TO_EDGE
    bool three_d;
    // Passed on as the four lanes. Lane 3 is meaningless to every read, and lane 2 to the 2D ones,
    // so several cases put extreme values there.
    int32_t x, y, z, w;
    int px, py, pz;  // the pixel read, or px = -1 for the border colour
};
// Written for the 4x3x2 image of the next test, whose last indices are 3, 2 and 1. Changing that
// image's size means reworking the cases, as x = 4, y = 3 and z = 2 are the first values outside.
const IntCase kIntCases[] = {
    {"CLAMP (3, 2) reads the last pixel", 1, false, 3, 2, 0, 0, 3, 2, 0},
    {"CLAMP (4, 0) is border", 1, false, 4, 0, 0, 0, -1, 0, 0},
    {"CLAMP (0, 3) is border", 1, false, 0, 3, 0, 0, -1, 0, 0},
    {"CLAMP (-1, 0) is border", 1, false, -1, 0, 0, 0, -1, 0, 0},
    {"CLAMP (INT_MIN, INT_MAX) is border", 1, false, INT32_MIN, INT32_MAX, 0, 0, -1, 0, 0},
    {"CLAMP 2D ignores lane 2 = -1", 1, false, 0, 0, -1, 0, 0, 0, 0},
    {"CLAMP 2D ignores lane 2 = INT_MIN and lane 3", 1, false, 2, 1, INT32_MIN, -1, 2, 1, 0},
    {"CLAMP 3D z = -1 is border", 1, true, 1, 1, -1, 0, -1, 0, 0},
    {"CLAMP 3D z = D is border", 1, true, 1, 1, 2, 0, -1, 0, 0},
    {"CLAMP 3D ignores lane 3 = -1", 1, true, 1, 2, 1, -1, 1, 2, 1},
    {"CLAMP 3D (INT_MAX, 0, 0) is border", 1, true, INT32_MAX, 0, 0, 0, -1, 0, 0},
    {"CLAMP_TO_EDGE (-7, 100) reads (0, 2)", 2, false, -7, 100, 0, 0, 0, 2, 0},
    {"CLAMP_TO_EDGE (INT_MAX, INT_MIN) reads (3, 0)", 2, false, INT32_MAX, INT32_MIN, 0, 0, 3, 0, 0},
    {"CLAMP_TO_EDGE 3D (INT_MIN, INT_MAX, INT_MAX) reads (0, 2, 1)", 2, true, INT32_MIN, INT32_MAX, INT32_MAX, 5, 0, 2,
     1},
    {"CLAMP_TO_EDGE 3D z = -1 reads slice 0", 2, true, 2, 1, -1, INT32_MIN, 2, 1, 0},
    {"CLAMP_TO_EDGE 2D ignores lane 2", 2, false, 1, 1, INT32_MAX, 0, 1, 1, 0},
    {"NONE reads (2, 1, 1)", 0, true, 2, 1, 1, INT32_MAX, 2, 1, 1},
    {"NONE 2D reads (3, 2)", 0, false, 3, 2, 77, 0, 3, 2, 0},
};

TEST(ReadIntCoords, NamedCasesForEveryResultType) {
    Image img(4, 3, 2, 1);  // M = (3, 2, 1)
    // fi keeps NaN payloads and -0.0; ii and ui convert.
    img.set(3, 2, 0, bits_float(0x7FC12345u), -0.0f, 1.5f, 2.5f);
    // Chosen so the two conversions disagree: 1.5 becomes 2 as int but 1 as uint, and -1.5 becomes
    // -2 against 4294967295. The literal checks at the end of the build loop read this pixel.
    img.set(0, 0, 0, 1.5f, 2.5f, -1.5f, kNaN);
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        for (const IntCoordFamily& f : kIntCoordFamilies) {
            for (const IntCase& c : kIntCases) {
                if (c.three_d != f.three_d) continue;
                // Border is zero bits for every result type, so it needs no conversion.
                Vec4 want = c.px < 0 ? Vec4{} : convert(pixel(img, c.px, c.py, c.pz), f.result);
                Vec4 got = readi(b, f.block + c.mode, img, c.x, c.y, c.z, c.w);
                EXPECT_TRUE(same_bits(got, want)) << build_name(b) << " " << f.name << ": " << c.what << ": expected "
                                                  << to_string(want) << " got " << to_string(got);
            }
        }
        // Compares with written-out numbers, so an error shared by the model and the library would
        // still be caught.
        EXPECT_TRUE(same_bits(readi(b, MORVEL_T_READ_2D_II + 1, img, 0, 0, 0), Vec4::ints(2, 2, -2, INT32_MIN)));
        EXPECT_TRUE(
            same_bits(readi(b, MORVEL_T_READ_2D_UI + 1, img, 0, 0, 0), (Vec4{{1u, 2u, 4294967295u, 2147483648u}})));
    }
}

// Coordinates a float conversion would round (above 2^24) stay exact: the
// descriptor claims a huge image whose pixels pointer is moved so that the
// one pixel read lies in real memory, with different neighbours around it.
TEST(ReadIntCoords, LargeCoordinatesStayExact) {
    // Pixel (1, 1, 1) has a neighbour on both sides along each axis, so a read that is off by one
    // lands on another pixel of real memory.
    Image img(4, 3, 3);
    const int32_t big = (1 << 24) + 1;  // as a float it would round to 2^24
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        for (const IntCoordFamily& f : kIntCoordFamilies) {
            for (int axis = 0; axis < (f.three_d ? 3 : 2); ++axis) {
                // A fresh copy for each axis, so only one dimension is ever enlarged and the
                // original pixels pointer stays available.
                ImageDescriptor d = img.desc;
                // Bytes between neighbours on this axis; a pixel is four 4-byte channels. 64 bits
                // are needed: a slice of three 64-byte rows times 2^24 already exceeds the int32
                // range.
                int64_t pitch = axis == 0 ? 16 : axis == 1 ? img.row_pitch : img.slice_pitch;
                d.max_index[axis] = big + 2;  // CLAMP_TO_EDGE clamps INT_MAX to 2^24 + 3
                // 2^24 + 4 is even and so exact as a float, which keeps the float size in
                // agreement with the integer last index.
                d.size[axis] = float(big + 3);
                for (int mode : {0, 1, 2}) {
                    int32_t c[4] = {1, 1, 1, 0};
                    // CLAMP_TO_EDGE starts from INT32_MAX to show that clamping ends on the exact
                    // last index, while the other two modes pass the large index directly.
                    c[axis] = mode == 2 ? INT32_MAX : big;
                    // The index the read should end on. Moving the base back by target - 1 steps
                    // puts that index where index 1 really lies. For x = 2^24 + 1 this is 16 *
                    // 2^24 = 2^28 bytes, and a coordinate rounded to 2^24 would hit column 0
                    // instead.
                    int32_t target = mode == 2 ? big + 2 : big;
                    // Pixel (1, 1, 1) in memory is what the read must reach.
                    d.pixels = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(img.desc.pixels) -
                                                             uintptr_t(pitch * (target - 1)));
                    // A 2D read ignores its z of 1 and stays on slice 0, so the expected pixel is
                    // (1, 1, 0) there.
                    Vec4 want = convert(pixel(img, 1, 1, f.three_d ? 1 : 0), f.result);
                    Vec4 got = call_read1(b, slot(b, true, f.block + mode), &d, Vec4::ints(c[0], c[1], c[2], c[3]));
                    EXPECT_TRUE(same_bits(got, want)) << build_name(b) << " " << f.name << " mode " << mode << " axis "
                                                      << axis << ": got " << to_string(got);
                }
            }
        }
    }
}

// M is the last valid index. With M = 0 some entries coincide, which only repeats a read.
std::vector<int32_t> int_values(int32_t M, std::mt19937& rng) {
    std::vector<int32_t> v = {0,  1,      -1, M, M + 1, M - 1, INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1,
                              -2, 1 << 24};
    // The generator yields 32 random bits, so the cast can produce any int32, negative ones
    // included.
    for (int i = 0; i < 6; ++i) v.push_back(int32_t(rng()));
    return v;
}

// Every case lies inside the contract (CLAMP and CLAMP_TO_EDGE take any
// integer coordinate), so every one is compared.
TEST(ReadIntCoords, ClampAndClampToEdgeOverTheWholeRangeWithGuardPages) {
    std::mt19937 rng(21);
    // The guard page can touch only one end of the image at a time, so both placements are needed
    // to catch reads before the first pixel and after the last.
    for (Guard g : {Guard::Before, Guard::After}) {
        // In the 1x1x1 image the first and last index are the same on every axis, so both clamping
        // limits meet in one pixel.
        for (auto [w, h, dpt] : {std::tuple{3, 2, 2}, std::tuple{1, 1, 1}}) {
            Image img(w, h, dpt, 0, g);
            fill_special(img, 1);
            std::vector<int32_t> xs = int_values(w - 1, rng), ys = int_values(h - 1, rng),
                                 zs = int_values(dpt - 1, rng);
            for (Build b : kBuilds) {
                if (!cpu_has(b)) continue;
                for (const IntCoordFamily& f : kIntCoordFamilies) {
                    // NONE is left out because it takes only coordinates inside the image; the
                    // next test covers it.
                    for (int mode : {1, 2}) {
                        for (size_t i = 0; i < xs.size(); ++i)
                            for (size_t j = 0; j < ys.size(); ++j) {
                                // For a fixed y, the 18 x values meet each of the 18 z entries
                                // once. The factor 3 shifts that pairing from one y to the next.
                                int32_t z = zs[(i + 3 * j) % zs.size()];
                                model::Result m = model::read_int_coord(img, mode, f.three_d, xs[i], ys[j], z);
                                ASSERT_FALSE(m.outside_contract);
                                // Lane 3 gets new random bits on each call, so a read that used it
                                // would be unlikely to go unnoticed.
                                Vec4 got = readi(b, f.block + mode, img, xs[i], ys[j], z, int32_t(rng()));
                                ASSERT_TRUE(same_bits(got, convert(m.value, f.result)))
                                    << build_name(b) << " " << f.name << " mode " << mode << " (" << xs[i] << ", "
                                    << ys[j] << ", " << z << "): got " << to_string(got);
                            }
                    }
                }
            }
        }
    }
}

// NONE inside the image, and every integer read against the fi read of the
// same build; all builds give the same bits.
TEST(ReadIntCoords, IntegerResultsAreTheConversionOfTheFloatReadInEveryBuild) {
    Image img(4, 3, 2, 2);
    fill_special(img, 4);
    for (const IntCoordFamily& f : kIntCoordFamilies) {
        // NONE walks exactly the valid indices, while the other modes go one step past each side:
        // x from -1 to 4, y from -1 to 3 and z from -1 to 2.
        for (int mode : {0, 1, 2}) {
            for (int z = mode == 0 ? 0 : -1; z <= (mode == 0 ? 1 : 2); ++z)
                for (int y = mode == 0 ? 0 : -1; y <= (mode == 0 ? 2 : 3); ++y)
                    for (int x = mode == 0 ? 0 : -1; x <= (mode == 0 ? 3 : 4); ++x) {
                        // Starts afresh for every coordinate, so results are compared across
                        // builds at one point and never between points.
                        Vec4 first{};
                        bool have = false;
                        for (Build b : kBuilds) {
                            if (!cpu_has(b)) continue;
                            Vec4 fi = readi(b, f.fi + mode, img, x, y, z);
                            model::Result m = model::read_int_coord(img, mode, f.three_d, x, y, z);
                            // The float read is tied to the model first; the next check derives
                            // the integer result from it. Together they separate a wrong pixel
                            // from a wrong conversion.
                            ASSERT_TRUE(same_bits(fi, m.value)) << build_name(b) << " " << f.name;
                            Vec4 got = readi(b, f.block + mode, img, x, y, z);
                            ASSERT_TRUE(same_bits(got, convert(fi, f.result)))
                                << build_name(b) << " " << f.name << " mode " << mode << " (" << x << ", " << y << ", "
                                << z << ")";
                            if (have) {
                                ASSERT_TRUE(same_bits(got, first)) << build_name(b) << " differs";
                            }
                            // Overwritten by every build, so each is compared with the one before
                            // it. A mismatch ends the test, so equality carries through the whole
                            // chain.
                            first = got, have = true;
                        }
                    }
        }
    }
}

}  // namespace
