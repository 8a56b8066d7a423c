// Four-lane 3D reads, called through the tables as the host calls them:
// each lane against the single-pixel 3D read of the same sampler and build
// (the reads that never skip a blend may differ only on an axis with a
// single tap or a weight that is not finite), named cases, the layouts and
// the lanes against each other, and pitches that only unsigned 32-bit
// products get right.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>

#include "host.h"
#include "model_3d.h"

namespace {

// Component i of x, y and z together is the 3D coordinate of lane i, so one Coords holds four
// independent reads.
struct Coords {
    Vec4 x, y, z;
};

// Both layouts come from the same two table bases. The sampler number mode picks the entry and
// transposed picks the layout, so one mode names the same sampler in either layout.
MorvelSlot read4_slot(Build b, bool transposed, int mode) {
    return layout_slot(b, transposed, MORVEL_T_READ4_3D_FF, MORVEL_I_READ4_3D_FF, mode);
}
// The descriptor's address is the one integer argument and x, y and z are the three vector
// arguments. The result comes back as sixteen raw words still in the layout of the call, so NaN
// payloads and the sign of zero can be compared before the lanes are sorted out.
std::array<uint32_t, 16> read4_raw(Build b, bool transposed, int mode, const ImageDescriptor& d, const Coords& c,
                                   uint32_t seed = 7) {
    CallFrame f = call(b, read4_slot(b, transposed, mode), {reinterpret_cast<uintptr_t>(&d)}, {c.x, c.y, c.z}, seed);
    return four_lane_result(b, f);
}
// lanes_of must get the same transposed flag that chose the slot. With it, got[i] is lane i in
// either layout, and a caller can compare the two without caring which one was read.
Lanes read4(Build b, bool transposed, int mode, const Image& img, const Coords& c, uint32_t seed = 7) {
    return lanes_of(read4_raw(b, transposed, mode, img.desc, c, seed), transposed);
}
// The reference for one lane. The fourth component holds no coordinate and is set to NaN, so a
// read that let it into its arithmetic would give itself away in the result.
Vec4 read1(Build b, int mode, const ImageDescriptor& d, float x, float y, float z) {
    return call_read1(b, slot(b, true, MORVEL_T_READ_3D_FF + mode), &d, Vec4::of(x, y, z, kNaN));
}

using model::lerp;

std::string describe(const Coords& c) {
    return "x " + to_string(c.x) + "\n  y " + to_string(c.y) + "\n  z " + to_string(c.z);
}

// ---- Images --------------------------------------------------------------

// Extents, row padding in pixels, and slice padding in rows (the image is
// allocated taller and the descriptor names fewer rows, so slices lie
// further apart than rows times height).
struct Shape {
    int width, height, depth, row_pad, slice_pad;
};

// The image is built with height + slice_pad rows, and then the image and its descriptor are both
// cut down to height rows. The distance between slices stays that of the taller image. For {3, 2,
// 4, 1, 2} four rows lie in each slice and two of them are named, so a read that took height times
// the row pitch as the slice pitch would land in the wrong slice.
std::unique_ptr<Image> make_image(const Shape& s, Guard g, uint64_t seed) {
    auto img = std::make_unique<Image>(s.width, s.height + s.slice_pad, s.depth, s.row_pad, g, seed);
    // The height has to change in all three places together: the loops over the image go by
    // img->height, while the read goes by the descriptor's last index and its float size.
    img->height = s.height;
    img->desc.max_index[1] = s.height - 1;
    img->desc.size[1] = float(s.height);
    return img;
}

// One special channel (infinity, -0.0, a NaN with payload) in some pixels,
// so that the blends the single-pixel read skips show.
void mark_specials(Image& img, int every) {
    // The values are kept as bit patterns and copied with memcpy, so that the NaN payload and the
    // sign of zero reach the image unchanged.
    const uint32_t specials[] = {0x7F800000u, 0x80000000u, 0x7FC12345u, 0xFF800000u};
    int n = 0;
    for (int z = 0; z < img.depth; ++z)
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x, ++n)
                if (n % every == 0) std::memcpy(img.pixel(x, y, z) + n % 4, &specials[(n / every) % 4], 4);
}

// ---- The four-lane rule, one lane at a time --------------------------------

using model::LaneExpect;

// Nearest: the single-pixel rule. Linear: all eight taps, border taps as
// zeros under CLAMP, and all seven blends.
LaneExpect model_lane(const Image& img, int mode, float x, float y, float z, bool sse3) {
    // sse3 has to match the build under test, because the expected value and the contract both
    // depend on it for some coordinates. The named cases marked NotSSE3 below are examples.
    return model::read4_3d_lane(img, mode, x, y, z, sse3);
}

// ---- Coordinate groups --------------------------------------------------

// Each lane by itself: on pixel centres, at and around the edges, anywhere
// around the image, or special values; normalized samplers get the same
// values divided by the extent, and values of their own. A value outside
// the sampler's contract is replaced by one inside the image.
std::vector<Coords> groups(const Shape& s, int mode, uint32_t seed, int count) {
    const bool normalized = is_normalized(mode);
    // The generator depends on the seed alone, so a failing group comes back when the test is run
    // again. Each draw moves it on, so adding or removing a draw changes every group after it.
    std::mt19937 rng(seed);
    const float extent[3] = {float(s.width), float(s.height), float(s.depth)};
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const float specials[] = {kNaN, kInf, -kInf, -0.0f, 3.0e9f, -3.0e9f, k2p31, -k2p31, 1e-30f, -1e-30f};
    const float unit[] = {0.0f, 1.0f,  -1.0f,          2.0f,       3.0f,           1.25f,        -0.25f,
                          1.5f, -0.2f, -2.9802322e-8f, 8388608.0f, -4294967296.0f, 4294967296.0f};
    std::vector<Coords> out;
    // Each of the twelve coordinates of a group makes its own choice, so one group can mix a lane
    // on a centre, a lane at an edge and a lane at infinity. A shortcut taken for the whole group
    // because of one lane would show in the others.
    for (int n = 0; n < count; ++n) {
        Coords c;
        Vec4* axes[3] = {&c.x, &c.y, &c.z};
        for (int k = 0; k < 3; ++k) {
            const float E = extent[k];
            for (int i = 0; i < 4; ++i) {
                float v;
                bool scale = true;
                // Out of eight draws two are pixel centres, one an edge value and one a special.
                // Draw 4 is a value from the unit table for a normalized sampler and otherwise
                // joins the remaining three, which are uniform from 1.5 pixels before the image to
                // 1.5 pixels after it.
                switch (pick(8)) {
                    case 0:
                    case 1: v = std::floor(uni(0.0f, E)) + 0.5f; break;
                    case 2: {
                        // Linear reads change taps at half pixels and nearest reads at whole ones,
                        // so both kinds of border are here, inside and outside. With E = 4 the
                        // list has 3.5, 3.75, 4, 4.25 and 4.5 at the far end.
                        const float edges[] = {0.0f, 0.25f,     0.5f,     E - 0.5f, E - 0.25f,
                                               E,    E + 0.25f, E + 0.5f, -0.5f,    -0.25f};
                        v = edges[pick(10)];
                        break;
                    }
                    case 3:
                        v = specials[pick(int(std::size(specials)))];
                        // Specials go to a normalized sampler as they are. Divided by the extent,
                        // 2^31 would no longer be the value at the edge of the 32-bit integers.
                        scale = false;
                        break;
                    case 4:
                        if (normalized) {
                            v = unit[pick(int(std::size(unit)))];
                            // These values are already in normalized units, where 1.0 is the far
                            // edge of the image, so they must not be divided by the extent again.
                            scale = false;
                            break;
                        }
                        [[fallthrough]];
                    default: v = uni(-1.5f, E + 1.5f); break;
                }
                // A value in pixels becomes a normalized one by the extent: with E = 4, the centre
                // 2.5 turns into 0.625.
                float u = normalized && scale ? v / E : v;
                if (!in_contract(mode, u, E)) {
                    // The replacement lies between the first and the last pixel centre. On an axis
                    // one pixel long that range shrinks to the single value 0.5, which is still
                    // the centre of its pixel.
                    u = uni(0.5f, E - 0.5f);
                    if (normalized) u /= E;
                }
                // The coordinate is stored by its bits, so -0.0 and NaN go to the read and to the
                // model as the same pattern.
                axes[k]->bits[i] = float_bits(u);
            }
        }
        out.push_back(c);
    }
    return out;
}

// Together the shapes have an axis of length one in x, y and z: the third on all three, the fourth
// in y and the last in z. Row padding and slice padding appear both together and apart. The widths
// are all different, which the tests use to give each shape its own seed.
const Shape kShapes[] = {{4, 3, 5, 0, 0}, {3, 2, 4, 1, 2}, {1, 1, 1, 0, 0}, {5, 1, 2, 2, 1}, {2, 4, 1, 0, 3}};

// ---- Each lane against the single-pixel read ------------------------------

class FourLane3dLanewise : public ::testing::TestWithParam<Build> {};

// Where the single-pixel read blends every axis (and under CLAMP with finite
// weights), a lane returns exactly what that read returns; everywhere the
// lane follows the rule of eight taps and seven blends.
TEST_P(FourLane3dLanewise, EachLaneIsTheSinglePixelReadUnlessABlendIsSkippedThere) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP() << "no " << build_name(b) << " on this processor";
    bool sse3 = b == Build::SSE3;
    // Every sampler compared on every shape, and a skipped blend shown on
    // each axis by a lane where only that axis has one tap.
    std::set<std::pair<int, int>> compared;  // shape, mode
    // shown[k] counts the lanes whose single-pixel result really differed while axis k was the
    // only one on which the model allowed it.
    int shown[3] = {};
    for (int si = 0; si < int(std::size(kShapes)); ++si) {
        const Shape& s = kShapes[si];
        std::unique_ptr<Image> img = make_image(s, Guard::None, 3 + s.width);
        // Without infinities, NaNs and negative zeros in the pixels, a blend of a pixel with
        // itself would give the pixel back, and a skipped blend could not be told from one that
        // was done.
        mark_specials(*img, 9);
        for (int mode : kFloatSamplers) {
            for (const Coords& c : groups(s, mode, 100u * s.width + mode, 6)) {
                LaneExpect e[4];
                // One lane outside the contract drops the whole group, since the four lanes are
                // read by a single call. Which values are outside can depend on the build, so the
                // filter in groups() does not replace this check.
                bool outside = false;
                for (int i = 0; i < 4; ++i) {
                    e[i] = model_lane(*img, mode, c.x.f(i), c.y.f(i), c.z.f(i), sse3);
                    outside |= e[i].outside_contract;
                }
                if (outside) continue;
                Lanes got = read4(b, false, mode, *img, c);
                for (int i = 0; i < 4; ++i) {
                    std::string where = "mode " + std::to_string(mode) + " lane " + std::to_string(i) + "\n  " +
                                        describe(c) + "\n on " + std::to_string(s.width) + "x" +
                                        std::to_string(s.height) + "x" + std::to_string(s.depth);
                    // The model decides first and without any allowance. The single-pixel read is
                    // looked at only after the lane has matched it.
                    ASSERT_TRUE(same_result(e[i].value, got[i]))
                        << where << ": expected " << to_string(e[i].value) << " got " << to_string(got[i]);
                    // The second check needs no model of the value: the same coordinate goes
                    // through the single-pixel read of the same build and sampler.
                    Vec4 single = read1(b, mode, img->desc, c.x.f(i), c.y.f(i), c.z.f(i));
                    if (same_result(single, got[i])) continue;
                    // The two reads may disagree only where the model names an axis. A mask of
                    // zero means that the single-pixel read makes the same blends, and then any
                    // difference is an error.
                    ASSERT_NE(e[i].may_differ, 0u) << where << ": single-pixel read " << to_string(single);
                    // Bit k of may_differ stands for axis k, and the mask must be that bit alone.
                    // A mask of 2 counts for y; a mask of 3 counts for no axis, because it would
                    // not tell which of the two skipped blends made the difference.
                    for (int k = 0; k < 3; ++k) shown[k] += e[i].may_differ == 1u << k;
                }
                // A pair is entered only after a group has been compared in full. If every group
                // of a sampler were dropped above, its pair would be absent and the count below
                // would fail instead of the test passing with nothing checked.
                compared.insert({si, mode});
            }
        }
    }
    EXPECT_EQ(compared.size(), std::size(kShapes) * std::size(kFloatSamplers))
        << "a sampler was never compared on some shape";
    for (int k = 0; k < 3; ++k) EXPECT_GT(shown[k], 0) << "no skipped blend shown on axis " << k;
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, FourLane3dLanewise, ::testing::ValuesIn(kBuilds), BuildParamName());

// Groups whose every lane lies between pixel centres along every axis: on
// an image whose rows and slices lie further apart than its pixels need,
// and in the far corner of one that ends at a guard page. Each lane is the
// model's, in both layouts.
TEST(FourLane3dInterior, GroupsBetweenPixelCentresAreTheModelsSamples) {
    // The first image has rows of seven pixels and seven rows to a slice, of which six and five
    // are named. The second has no padding at all, so its last pixel is the last thing before the
    // guard page and a load that runs past it faults.
    const std::pair<Shape, Guard> images[] = {{{6, 5, 4, 1, 2}, Guard::None}, {{9, 3, 3, 0, 0}, Guard::After}};
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        for (const auto& [s, guard] : images) {
            std::unique_ptr<Image> img = make_image(s, guard, 13 + s.width);
            mark_specials(*img, 7);
            const float extent[3] = {float(s.width), float(s.height), float(s.depth)};
            // The generator is started again for each build and image, so every build is given the
            // same coordinates. It runs on across the samplers, so each sampler gets groups of its
            // own.
            std::mt19937 rng(s.width);
            auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
            for (int mode : kFloatSamplers) {
                // Only a linear read has taps to lie between; nearest samplers are left to the
                // other tests.
                if (!is_linear(mode)) continue;
                for (int n = 0; n < 8; ++n) {
                    Coords c;
                    Vec4* axes[3] = {&c.x, &c.y, &c.z};
                    for (int k = 0; k < 3; ++k) {
                        const float E = extent[k];
                        // For later groups floor gives j from 0 to E - 2, so j + 1 is still inside
                        // the image. In the first group an axis with E = 9 gets 8.375, 8.25, 8.125
                        // and 8.0, that is t from 7.875 down to 7.5 with taps 7 and 8. As this
                        // holds on all three axes, each lane touches the very last pixel.
                        for (int i = 0; i < 4; ++i) {
                            // t = c - 0.5 between the taps (j, j + 1); the first group at the last two.
                            float v = n == 0 ? E - 0.5f - 0.125f * float(i + 1)
                                             : std::floor(uni(0.5f, E - 1.5f)) + 0.5f + uni(0.05f, 0.95f);
                            // Dividing by the extent may round, so a normalized read need not see
                            // exactly v again. The model is given the same bits and scales them
                            // itself, so the comparison stays exact.
                            axes[k]->bits[i] = float_bits(is_normalized(mode) ? v / E : v);
                        }
                    }
                    for (bool transposed : {false, true}) {
                        Lanes got = read4(b, transposed, mode, *img, c);
                        for (int i = 0; i < 4; ++i) {
                            LaneExpect e = model_lane(*img, mode, c.x.f(i), c.y.f(i), c.z.f(i), b == Build::SSE3);
                            // Every coordinate here lies inside the image, so no group may be
                            // dropped as outside the contract. If the model said otherwise, the
                            // test has to fail and not skip.
                            ASSERT_FALSE(e.outside_contract);
                            ASSERT_TRUE(same_result(e.value, got[i]))
                                << build_name(b) << " mode " << mode << (transposed ? " transposed" : "") << " lane "
                                << i << "\n  " << describe(c) << "\n expected " << to_string(e.value) << " got "
                                << to_string(got[i]);
                        }
                    }
                }
            }
        }
    }
}

// ---- Named cases -------------------------------------------------------

struct NamedCase {
    const char* what;
    int mode;
    int width, height, depth;
    Coords c;
    // It runs before the read, on the image that is then read, so a pixel set here is what the
    // read sees. An expected value that uses such a pixel must be computed after setting it.
    std::function<Lanes(Image&)> expect;  // may set pixels first
    // Exact suits values that are copied or are plain zeros. A NaN that comes out of arithmetic is
    // compared only as being NaN, so cases that expect one leave this false.
    bool exact = false;                   // every bit, NaN payloads included
    // Limits a case to the builds for which its values hold.
    Only only = Only::All;
};

// One argument gives all four lanes the same coordinate. Four arguments are lanes 0 to 3 in order,
// so the table below is read by columns: the i-th value of x, y and z makes lane i.
Vec4 v4(float a) { return Vec4::of(a, a, a, a); }
Vec4 v4(float a, float b, float c, float d) { return Vec4::of(a, b, c, d); }
float weight(float c) {  // the weight of a scaled coordinate
    // The weight is found in float arithmetic and not written as a decimal, so that it carries the
    // rounding: 1.3f gives a t near 0.8, but not the float nearest to 0.8.
    float t = c - 0.5f;
    return t - std::floor(t);
}
// A pixel blended with itself along all three axes: finite channels
// unchanged, except -0.0, which becomes +0.0; infinities become NaN.
Vec4 self_blended(const Vec4& p) {
    Vec4 r = p;
    for (uint32_t& b : r.bits) {
        // The blend adds a multiple of the difference of its two taps. For -0.0 that difference is
        // +0.0, and -0.0 plus +0.0 is +0.0.
        if (b == 0x80000000u) b = 0;
        // The mask drops the sign, so both infinities match. Infinity minus itself is NaN,
        // whatever the weight.
        if ((b & 0x7FFFFFFFu) == 0x7F800000u) b = 0x7FC00000u;
    }
    return r;
}
const uint32_t kSpecials[] = {0x80000000u, 0x7F800000u, 0x3FC00000u, 0xFF800000u};  // -0, +inf, 1.5, -inf
// Writing floats one by one could alter a NaN, so the sixteen bytes are copied as they are.
void set_bits(Image& img, int x, int y, int z, const uint32_t (&bits)[4]) { std::memcpy(img.pixel(x, y, z), bits, 16); }

const NamedCase kNamedCases[] = {
    // Nearest.
    {"nearest: four consecutive pixels of one row are four gathers",
     0,
     4,
     3,
     5,
     {v4(0.5f, 1.5f, 2.5f, 3.5f), v4(1.5f), v4(2.5f)},
     [](Image& i) {
         // A nearest read takes the floor of each coordinate: 0.5 to 3.5 are columns 0 to 3, y =
         // 1.5 is row 1 and z = 2.5 is slice 2.
         return Lanes{pixel(i, 0, 1, 2), pixel(i, 1, 1, 2), pixel(i, 2, 1, 2), pixel(i, 3, 1, 2)};
     },
     true},
    {"nearest: lanes in four slices, rows and columns",
     0,
     4,
     3,
     5,
     {v4(3.9f, 0.0f, 2.2f, 1.0f), v4(0.1f, 2.7f, 1.5f, 0.9f), v4(4.5f, 0.2f, 2.0f, 3.99f)},
     [](Image& i) {
         // A whole number belongs to the pixel that starts there. Lane 3 has x = 1.0, y = 0.9 and
         // z = 3.99, which is column 1, row 0 and slice 3.
         return Lanes{pixel(i, 3, 0, 4), pixel(i, 0, 2, 0), pixel(i, 2, 1, 2), pixel(i, 1, 0, 3)};
     },
     true},
    {"nearest CLAMP: z = -0.0 reads slice 0; -0.25, D and NaN are border lanes",
     1,
     4,
     3,
     5,
     {v4(1.5f), v4(2.5f), v4(-0.0f, -0.25f, 5.0f, kNaN)},
     [](Image& i) {
         // -0.0 counts as zero and is inside. The floor of -0.25 is -1, and 5.0 is the depth
         // itself, one past the last slice.
         return Lanes{pixel(i, 1, 2, 0), zero(), zero(), zero()};
     },
     true},
    {"nearest CLAMP: one axis outside in each of three lanes",
     1,
     4,
     3,
     5,
     {v4(3.99f, 4.0f, 1.5f, 0.5f), v4(2.99f, 0.5f, -1e-30f, 1.5f), v4(4.99f, 0.5f, 0.5f, kInf)},
     [](Image& i) {
         // Lane 1 is out by x = W, lane 2 by y just below zero and lane 3 by an infinite z.
         // Cutting -1e-30 towards zero would make it row 0, so the sign must be noticed before the
         // value becomes an index.
         return Lanes{pixel(i, 3, 2, 4), zero(), zero(), zero()};
     },
     true},
    {"nearest normalized CLAMP: NaN and 1.0 are border lanes, 0.999 is inside",
     9,
     4,
     3,
     5,
     {v4(0.125f, kNaN, 0.999f, 1.0f), v4(0.5f), v4(0.999f)},
     [](Image& i) {
         // Scaled by the extents, 0.125 is x = 0.5, 0.999 is 3.996 in x and 4.995 in z, and 1.0 is
         // 4.0, which is already outside.
         return Lanes{pixel(i, 0, 1, 4), zero(), pixel(i, 3, 1, 4), zero()};
     },
     true},
    {"nearest NONE: z = 20, NaN and +inf read slice D-1 (D = 6), -0.5 slice 0",
     0,
     4,
     3,
     6,
     {v4(0.5f, 1.5f, 2.5f, 3.5f), v4(0.5f), v4(20.0f, kNaN, kInf, -0.5f)},
     [](Image& i) {
         return Lanes{pixel(i, 0, 0, 5), pixel(i, 1, 0, 5), pixel(i, 2, 0, 5), pixel(i, 3, 0, 0)};
     },
     true},
    {"nearest normalized CLAMP_TO_EDGE: NaN z reads slice D-1, -inf slice 0, 1.0 slice D-1",
     10,
     4,
     3,
     5,
     {v4(0.125f, 0.375f, 0.625f, 0.875f), v4(0.5f), v4(kNaN, -kInf, 1.0f, 0.5f)},
     [](Image& i) {
         // 1.0 scales to 5.0 and is held at slice 4, and 0.5 scales to 2.5, which is slice 2.
         return Lanes{pixel(i, 0, 1, 4), pixel(i, 1, 1, 0), pixel(i, 2, 1, 4), pixel(i, 3, 1, 2)};
     },
     true},
    {"nearest CLAMP_TO_EDGE: x = W and +inf read column M, NaN too",
     2,
     4,
     3,
     5,
     {v4(4.0f, kInf, kNaN, -3.0f), v4(1.5f), v4(2.5f)},
     [](Image& i) {
         return Lanes{pixel(i, 3, 1, 2), pixel(i, 3, 1, 2), pixel(i, 3, 1, 2), pixel(i, 0, 1, 2)};
     },
     true},
    {"nearest REPEAT: z = -1e-30 reads slice 0, -0.25 slice 3, 1.0 slice 0 (D = 4)",
     11,
     4,
     2,
     4,
     {v4(0.375f), v4(0.75f), v4(-1e-30f, -0.25f, 1.0f, 2.5f)},
     [](Image& i) {
         // -1e-30 minus its floor, -1, rounds to 1.0 in float and scales to 4, the depth. That has
         // to count as slice 0, neither as slice 3 nor as one past the end. The other lanes are
         // plain: -0.25 wraps to 0.75 and slice 3, 2.5 to 0.5 and slice 2.
         return Lanes{pixel(i, 1, 1, 0), pixel(i, 1, 1, 3), pixel(i, 1, 1, 0), pixel(i, 1, 1, 2)};
     },
     true},
    {"nearest MIRRORED_REPEAT: z = 1.0 and -1.0 read slice D-1, 2.0 slice 0, 1.25 slice 3",
     12,
     4,
     2,
     4,
     {v4(0.375f), v4(0.75f), v4(1.0f, -1.0f, 2.0f, 1.25f)},
     [](Image& i) {
         // 1.0 and -1.0 fold to 1.0, scale to 4 and are held at slice 3. 1.25 folds back to 0.75,
         // which is slice 3 as well, and 2.0 folds to 0.
         return Lanes{pixel(i, 1, 1, 3), pixel(i, 1, 1, 3), pixel(i, 1, 1, 0), pixel(i, 1, 1, 3)};
     },
     true},
    {"nearest REPEAT and huge coordinates: 3e9 reads index 0 (not SSE3)",
     11,
     4,
     2,
     4,
     {v4(3.0e9f, 0.375f, -1e30f, 0.375f), v4(0.75f), v4(0.375f, 3.0e9f, 0.375f, -k2p31)},
     [](Image& i) {
         // A float of this size is a whole number, so nothing is left after wrapping and the index
         // is 0. Each lane has one ordinary axis in x or z, which shows that the huge value does
         // not disturb it.
         return Lanes{pixel(i, 0, 1, 1), pixel(i, 1, 1, 0), pixel(i, 0, 1, 1), pixel(i, 1, 1, 0)};
     },
     true,
     Only::NotSSE3},
    {"nearest on one slice: every z reads slice 0 under CLAMP_TO_EDGE",
     2,
     3,
     2,
     1,
     {v4(0.5f, 1.5f, 2.5f, 0.5f), v4(1.5f), v4(-5.0f, 0.5f, 7.0f, kNaN)},
     [](Image& i) {
         return Lanes{pixel(i, 0, 1, 0), pixel(i, 1, 1, 0), pixel(i, 2, 1, 0), pixel(i, 0, 1, 0)};
     },
     true},
    {"nearest on one slice: every finite z reads slice 0 under REPEAT",
     11,
     3,
     2,
     1,
     {v4(0.5f), v4(0.75f), v4(-3.7f, 0.2f, 5.5f, -1e-30f)},
     [](Image& i) {
         // A wrapped z is scaled by a depth of one. Even where -1e-30 rounds up to 1.0, the index
         // must come back to 0, as there is no other slice.
         return Lanes{pixel(i, 1, 1, 0), pixel(i, 1, 1, 0), pixel(i, 1, 1, 0), pixel(i, 1, 1, 0)};
     },
     true},
    {"nearest on one slice: every finite z reads slice 0 under MIRRORED_REPEAT",
     12,
     3,
     2,
     1,
     {v4(0.5f), v4(0.75f), v4(-3.7f, 1.0f, 5.5f, -2.0f)},
     [](Image& i) {
         return Lanes{pixel(i, 1, 1, 0), pixel(i, 1, 1, 0), pixel(i, 1, 1, 0), pixel(i, 1, 1, 0)};
     },
     true},
    {"nearest on one slice: CLAMP z outside [0, 1) is a border lane",
     1,
     3,
     2,
     1,
     {v4(0.5f), v4(1.5f), v4(1.0f, -0.1f, 0.999f, 0.0f)},
     [](Image& i) {
         // With a depth of one the last slice is also the first: 1.0 is outside at the far end,
         // -0.1 at the near end, and 0.0 and 0.999 are both slice 0.
         return Lanes{zero(), zero(), pixel(i, 0, 1, 0), pixel(i, 0, 1, 0)};
     },
     true},

    // Linear: no blend skipped.
    {"linear NONE on pixel centres: -0.0 comes back +0.0, infinities NaN",
     16,
     4,
     3,
     5,
     {v4(1.5f, 2.5f, 0.5f, 3.5f), v4(1.5f, 0.5f, 2.5f, 0.5f), v4(1.5f, 3.5f, 4.5f, 0.5f)},
     [](Image& i) {
         // Lane 0 is at 1.5 on each axis, so t = 1.0 with weight 0 and pixel (1, 1, 1). Lane 1 is
         // pixel (2, 0, 3). The pixels of lanes 2 and 3 keep their ordinary values, which blending
         // with themselves leaves alone.
         set_bits(i, 1, 1, 1, kSpecials);
         const uint32_t nan_first[4] = {0x7FC12345u, 0x40000000u, 0x80000000u, 0x40400000u};
         set_bits(i, 2, 0, 3, nan_first);
         return Lanes{self_blended(pixel(i, 1, 1, 1)), self_blended(pixel(i, 2, 0, 3)), pixel(i, 0, 2, 4),
                      pixel(i, 3, 0, 0)};
     }},
    {"linear normalized NONE on pixel centres: the same",
     24,
     4,
     2,
     4,
     {v4(0.375f, 0.125f, 0.875f, 0.625f), v4(0.75f, 0.25f, 0.75f, 0.25f), v4(0.125f, 0.625f, 0.875f, 0.375f)},
     [](Image& i) {
         // Scaled by 4, 2 and 4, lane 0 is at (1.5, 1.5, 0.5) and lane 2 at (3.5, 1.5, 3.5), so
         // pixels (1, 1, 0) and (3, 1, 3) get the specials. Lane 2 is the last pixel of the image,
         // with no neighbour to either side of it in front.
         set_bits(i, 1, 1, 0, kSpecials);
         set_bits(i, 3, 1, 3, kSpecials);
         return Lanes{self_blended(pixel(i, 1, 1, 0)), pixel(i, 0, 0, 2), self_blended(pixel(i, 3, 1, 3)),
                      pixel(i, 2, 0, 1)};
     }},
    {"linear: z on a centre is the bilinear blend of that slice; blends run x, y, z",
     16,
     4,
     3,
     5,
     {v4(1.25f, 2.75f, 2.75f, 1.0f), v4(0.75f, 1.125f, 1.125f, 1.0f), v4(2.5f, 3.375f, 2.5f, 1.0f)},
     [](Image& i) {
         // The helpers nest in the order of the read: r blends along x, s blends two such rows
         // along y and v two such slices along z. Rounding makes another order give slightly
         // different values, so the nesting is part of what is tested.
         auto r = [&](int x, float wx, int y, int z) { return lerp(pixel(i, x, y, z), pixel(i, x + 1, y, z), wx); };
         auto s = [&](int x, float wx, int y, float wy, int z) { return lerp(r(x, wx, y, z), r(x, wx, y + 1, z), wy); };
         auto v = [&](int x, float wx, int y, float wy, int z, float wz) {
             return lerp(s(x, wx, y, wy, z), s(x, wx, y, wy, z + 1), wz);
         };
         // Lane 1 at (2.75, 1.125, 3.375) has t = (2.25, 0.625, 2.875): columns 2 and 3 at 0.25,
         // rows 0 and 1 at 0.625, slices 2 and 3 at 0.875. Lane 2 differs from it only in z, which
         // is on the centre of slice 2, so its z blend changes nothing.
         return Lanes{s(0, 0.75f, 0, 0.25f, 2), v(2, 0.25f, 0, 0.625f, 2, 0.875f), s(2, 0.25f, 0, 0.625f, 2),
                      v(0, 0.5f, 0, 0.5f, 0, 0.5f)};
     }},
    {"linear: a NaN channel in any tap is NaN, also in coinciding taps",
     16,
     4,
     3,
     5,
     {v4(1.25f, 2.5f, 0.5f, 1.5f), v4(1.5f, 1.5f, 0.5f, 0.5f), v4(2.5f, 2.5f, 0.5f, 0.5f)},
     [](Image& i) {
         // Lane 0 has x = 1.25, taps 0 and 1 at weight 0.75, and meets the NaN in its second tap.
         // Lane 1 is on the centre of pixel (2, 1, 2), so there both taps of each axis are the
         // pixel that holds the NaN.
         i.pixel(1, 1, 2)[0] = kNaN;
         i.pixel(2, 1, 2)[1] = kNaN;
         Lanes l{lerp(pixel(i, 0, 1, 2), pixel(i, 1, 1, 2), 0.75f), pixel(i, 2, 1, 2), pixel(i, 0, 0, 0),
                 pixel(i, 1, 0, 0)};
         return l;
     }},
    // A blend that overflows to infinity: every blend after it gives NaN,
    // also along axes on which every lane lies on a pixel centre.
    {"linear: an x blend overflowing to -inf is NaN after the y and z blends",
     16,
     4,
     3,
     5,
     {v4(1.0f, 2.5f, 3.0f, 0.5f), v4(1.5f, 0.5f, 1.5f, 2.5f), v4(2.5f, 0.5f, 2.5f, 4.5f)},
     [](Image& i) {
         // The difference -3e38 - 3e38 is beyond the float range and becomes -inf, and half of
         // that plus 3e38 is still -inf. Lanes 0 and 2 are on centres in y and z, so the next
         // blend takes -inf from itself and gives NaN. The two lanes overflow in different
         // channels, 0 and 3.
         i.pixel(0, 1, 2)[0] = 3e38f, i.pixel(1, 1, 2)[0] = -3e38f;
         i.pixel(2, 1, 2)[3] = 3e38f, i.pixel(3, 1, 2)[3] = -3e38f;
         return Lanes{self_blended(lerp(pixel(i, 0, 1, 2), pixel(i, 1, 1, 2), 0.5f)), pixel(i, 2, 0, 0),
                      self_blended(lerp(pixel(i, 2, 1, 2), pixel(i, 3, 1, 2), 0.5f)), pixel(i, 0, 2, 4)};
     }},
    {"linear: a y blend overflowing to -inf is NaN after the z blend",
     16,
     4,
     3,
     5,
     {v4(2.5f, 1.5f, 2.5f, 0.5f), v4(1.0f, 0.5f, 1.5f, 2.5f), v4(2.5f, 0.5f, 3.5f, 4.5f)},
     [](Image& i) {
         // y = 1.0 gives t = 0.5 between rows 0 and 1, so the overflow arises in the second blend
         // and one blend is left to turn it into NaN. The x blend before it sees finite values.
         i.pixel(2, 0, 2)[1] = 3e38f, i.pixel(2, 1, 2)[1] = -3e38f;
         return Lanes{self_blended(lerp(pixel(i, 2, 0, 2), pixel(i, 2, 1, 2), 0.5f)), pixel(i, 1, 0, 0),
                      pixel(i, 2, 1, 3), pixel(i, 0, 2, 4)};
     }},
    {"linear: a z blend overflowing gives -inf",
     16,
     4,
     3,
     5,
     {v4(2.5f, 1.5f, 2.5f, 0.5f), v4(1.5f, 0.5f, 1.5f, 2.5f), v4(3.0f, 0.5f, 3.5f, 4.5f)},
     [](Image& i) {
         // z = 3.0 is halfway between slices 2 and 3. The z blend is the last one, so its -inf is
         // the result and must not become NaN.
         i.pixel(2, 1, 2)[2] = 3e38f, i.pixel(2, 1, 3)[2] = -3e38f;
         return Lanes{lerp(pixel(i, 2, 1, 2), pixel(i, 2, 1, 3), 0.5f), pixel(i, 1, 0, 0), pixel(i, 2, 1, 3),
                      pixel(i, 0, 2, 4)};
     }},
    {"linear on an axis one pixel long: blended anyway, infinity becomes NaN",
     16,
     3,
     1,
     2,
     {v4(1.5f, 0.75f, 2.5f, 1.5f), v4(0.5f), v4(1.5f, 0.5f, 1.0f, 0.5f)},
     [](Image& i) {
         // With a height of one, both y taps are row 0. Lane 0 is on a pixel centre, so its
         // infinity passes through blends with itself only and still has to end as NaN.
         i.pixel(1, 0, 1)[2] = kInf;
         return Lanes{self_blended(pixel(i, 1, 0, 1)), lerp(pixel(i, 0, 0, 0), pixel(i, 1, 0, 0), 0.25f),
                      lerp(pixel(i, 2, 0, 0), pixel(i, 2, 0, 1), 0.5f), pixel(i, 1, 0, 0)};
     }},

    // Linear CLAMP.
    {"linear CLAMP: z = 0.25 on x, y centres is 0.75 of slice 0",
     17,
     4,
     3,
     5,
     {v4(1.5f, 0.5f, 3.5f, 2.5f), v4(2.5f, 0.5f, 1.5f, 0.5f), v4(0.25f)},
     [](Image& i) {
         // z = 0.25 gives t = -0.25, taps -1 and 0 with weight 0.75. The slice before the image is
         // the border, so the zeros are the first operand.
         return Lanes{lerp(zero(), pixel(i, 1, 2, 0), 0.75f), lerp(zero(), pixel(i, 0, 0, 0), 0.75f),
                      lerp(zero(), pixel(i, 3, 1, 0), 0.75f), lerp(zero(), pixel(i, 2, 0, 0), 0.75f)};
     }},
    {"linear CLAMP: z at D + 0.5 and beyond, and x at W + 0.5, are the border colour",
     17,
     4,
     3,
     5,
     {v4(1.3f, -7.0f, 2.5f, 4.5f), v4(0.7f, 1.5f, 1e6f, 1.5f), v4(5.5f, 6.0f, 1e6f, 2.5f)},
     [](Image&) {
         // x = 4.5 gives t = 4.0, whose lower tap is already column 4, one past the last. As
         // neither tap is inside, the result must be +0.0 in every bit.
         return Lanes{zero(), zero(), zero(), zero()};
     },
     true},
    {"linear CLAMP: z between D - 0.5 and D + 0.5 blends the last slice with the border",
     17,
     4,
     3,
     5,
     {v4(1.5f), v4(2.5f), v4(5.25f, 4.5f, 4.75f, 5.0f)},
     [](Image& i) {
         // z = 5.25 gives t = 4.75, taps 4 and 5 with weight 0.75. Here the border is the second
         // operand, the other way round from the near edge.
         Vec4 p = pixel(i, 1, 2, 4);
         return Lanes{lerp(p, zero(), 0.75f), p, lerp(p, zero(), 0.25f), lerp(p, zero(), 0.5f)};
     }},
    {"linear CLAMP: infinite coordinates give NaN, 2.5e9 the border colour, others unaffected",
     17,
     4,
     3,
     5,
     {v4(kInf, 2.5e9f, 1.5f, 1.3f), v4(1.5f, 1.5f, -kInf, 1.5f), v4(2.5f)},
     [](Image& i) {
         // Infinity minus its floor is NaN, so the weight is NaN and reaches each channel. 2.5e9
         // is finite and whole: its weight is 0 and both taps are the border, hence zeros.
         return Lanes{all_nan(), zero(), all_nan(), lerp(pixel(i, 0, 1, 2), pixel(i, 1, 1, 2), weight(1.3f))};
     }},
    {"linear CLAMP: NaN in any axis is NaN, also where no row is inside",
     17,
     4,
     3,
     5,
     {v4(kNaN, 1.5f, -5.0f, kNaN), v4(-5.0f, kNaN, -5.0f, 1.5f), v4(2.5f, 9.0f, kNaN, 2.5f)},
     [](Image&) {
         // Lanes 1 and 2 also lie wholly outside on another axis. An early return of the border
         // colour for such a lane would lose the NaN, so the weights have to take part even when
         // every tap is a zero.
         return Lanes{all_nan(), all_nan(), all_nan(), all_nan()};
     }},
    {"linear CLAMP: (NaN, -3e9, 3.5) on depth 3 is NaN",
     17,
     4,
     3,
     3,
     {v4(kNaN, 1.5f, 1.5f, 1.5f), v4(-3.0e9f, 1.5f, 1.5f, 1.5f), v4(3.5f, 1.5f, 1.5f, 1.5f)},
     [](Image& i) {
         // Lane 0 combines NaN in x, a huge negative y and z = D + 0.5, where t is exactly the
         // depth. The other lanes sit on the centre of pixel (1, 1, 1) and must not be affected.
         Vec4 p = pixel(i, 1, 1, 1);
         return Lanes{all_nan(), p, p, p};
     }},
    {"linear CLAMP: (0, 0, 0) and (W, H, D) are an eighth of the corner pixels; 3e9, -3e9, 1e30 the border",
     17,
     4,
     3,
     5,
     {v4(0.0f, 4.0f, 3.0e9f, 1.5f), v4(0.0f, 3.0f, 1.5f, -3.0e9f), v4(0.0f, 5.0f, 2.5f, 1e30f)},
     [](Image& i) {
         // At 0 each axis has t = -0.5 and taps -1 and 0 at weight 0.5, so the pixel is halved
         // three times. At (W, H, D) the pixel is the first operand instead of the second. Halving
         // is exact, so these can be compared bit by bit.
         Vec4 first = lerp(zero(), lerp(zero(), lerp(zero(), pixel(i, 0, 0, 0), 0.5f), 0.5f), 0.5f);
         Vec4 last = lerp(lerp(lerp(pixel(i, 3, 2, 4), zero(), 0.5f), zero(), 0.5f), zero(), 0.5f);
         return Lanes{first, last, zero(), zero()};
     },
     true},
    {"linear CLAMP at a centre: -0.0 comes back +0.0, infinities NaN",
     17,
     4,
     3,
     5,
     {v4(2.5f, 0.5f, 3.5f, 1.5f), v4(1.5f, 0.5f, 2.5f, 1.5f), v4(3.5f, 0.5f, 4.5f, 0.5f)},
     [](Image& i) {
         // Pixel (3, 2, 4) is the last on each axis. A read on its centre has weight 0, and the
         // border beyond must not add anything to it.
         set_bits(i, 2, 1, 3, kSpecials);
         set_bits(i, 3, 2, 4, kSpecials);
         return Lanes{self_blended(pixel(i, 2, 1, 3)), pixel(i, 0, 0, 0), self_blended(pixel(i, 3, 2, 4)),
                      pixel(i, 1, 1, 0)};
     }},
    {"linear normalized CLAMP: x = 1.0 is half the last column, 1.5 the border, overflow NaN",
     25,
     4,
     3,
     5,
     {v4(1.0f, 1.5f, 1e38f, 0.375f), v4(0.5f), v4(0.5f)},
     [](Image& i) {
         // 1.0 scales to 4 and t = 3.5, between column 3 and the border. 1e38 is finite, but four
         // times that exceeds the float range, so the overflow of the scaling acts like an
         // infinite coordinate.
         return Lanes{lerp(pixel(i, 3, 1, 2), zero(), 0.5f), zero(), all_nan(), pixel(i, 1, 1, 2)};
     }},

    // Linear REPEAT and MIRRORED_REPEAT.
    {"linear REPEAT: t_z in [-0.5, 0) blends slice D-1 and slice 0 with weight t_z + 1",
     27,
     4,
     2,
     4,
     {v4(0.375f), v4(0.75f), v4(0.0625f, 0.0f, 0.6875f, -0.0625f)},
     [](Image& i) {
         // 0.0625 scales to 0.25, so t = -0.25 and the weight is 0.75 from slice 3 to slice 0.
         // -0.0625 wraps to 0.9375, scales to 3.75 and has t = 3.25: the same two slices, now at
         // weight 0.25.
         Vec4 last = pixel(i, 1, 1, 3), first = pixel(i, 1, 1, 0);
         return Lanes{lerp(last, first, 0.75f), lerp(last, first, 0.5f), lerp(pixel(i, 1, 1, 2), last, 0.25f),
                      lerp(last, first, 0.25f)};
     }},
    {"linear REPEAT, W = 4: x = 0, -0.0, 1, -1 take taps 3 and 0 at weight 0.5",
     27,
     4,
     2,
     4,
     {v4(0.0f, -0.0f, 1.0f, -1.0f), v4(0.75f), v4(0.375f)},
     [](Image& i) {
         // Each of the four values is whole and wraps to 0, which gives t = -0.5. Coming from
         // below or from above makes no difference to the taps or their order.
         Vec4 v = lerp(pixel(i, 3, 1, 1), pixel(i, 0, 1, 1), 0.5f);
         return Lanes{v, v, v, v};
     }},
    {"linear REPEAT, W = 4: 2^23, -2^-25 and -2^31 wrap as 0; 0.5 takes 1 and 2, 0.125 pixel 0",
     27,
     4,
     2,
     4,
     {v4(8388608.0f, -2.9802322e-8f, 0.5f, 0.125f), v4(0.75f, 0.75f, 0.75f, 0.25f), v4(0.375f, 0.375f, 0.375f, -k2p31)},
     [](Image& i) {
         // 2^23 is whole and wraps to 0. -2^-25 minus its floor rounds to 1.0, which scales to 4
         // with t = 3.5: tap 3, then tap 4 wrapped to 0, again at weight 0.5. Both ways of
         // arriving at the seam must agree.
         Vec4 v = lerp(pixel(i, 3, 1, 1), pixel(i, 0, 1, 1), 0.5f);
         Vec4 corner = lerp(pixel(i, 0, 0, 3), pixel(i, 0, 0, 0), 0.5f);
         return Lanes{v, v, lerp(pixel(i, 1, 1, 1), pixel(i, 2, 1, 1), 0.5f), corner};
     }},
    {"linear REPEAT: 2^31, 1e30 and -1e30 wrap as 0 (not SSE3)",
     27,
     4,
     2,
     4,
     {v4(k2p31, 1e30f, -1e30f, 0.375f), v4(0.75f), v4(0.375f, 0.375f, 0.375f, 3.0e9f)},
     [](Image& i) {
         Vec4 v = lerp(pixel(i, 3, 1, 1), pixel(i, 0, 1, 1), 0.5f);
         return Lanes{v, v, v, lerp(pixel(i, 1, 1, 3), pixel(i, 1, 1, 0), 0.5f)};
     },
     false,
     Only::NotSSE3},
    {"linear REPEAT: the corner cell of the image blends its eight wrapped corners",
     27,
     4,
     2,
     4,
     {v4(0.0f, 0.5f, 0.0f, 0.375f), v4(0.0f, 0.0f, 0.5f, 0.0f), v4(0.0f, 0.0f, 0.0f, 0.0f)},
     [](Image& i) {
         // Each argument pair gives the two taps of one axis in the order they are blended. z = 0
         // in every lane, so the slices are 3 and then 0 throughout.
         auto corners = [&](int x0, int x1, int y0, int y1) {
             auto row = [&](int y, int z) { return lerp(pixel(i, x0, y, z), pixel(i, x1, y, z), 0.5f); };
             auto slice = [&](int z) { return lerp(row(y0, z), row(y1, z), 0.5f); };
             return lerp(slice(3), slice(0), 0.5f);
         };
         // Row taps are 1, 0 for y = 0 and 0, 1 for y = 0.5, which scales to 1.0 on a height of
         // two. Lane 3 is on the centre of column 1, so both its column taps are 1.
         return Lanes{corners(3, 0, 1, 0), corners(1, 2, 1, 0), corners(3, 0, 0, 1), corners(1, 1, 1, 0)};
     }},
    {"linear MIRRORED_REPEAT, W = 4: 0, 2, -2 fold to column 0; 1, 3, -1 to column 3",
     28,
     4,
     2,
     4,
     {v4(0.0f, 2.0f, -2.0f, 1.0f), v4(0.75f), v4(0.375f)},
     [](Image& i) {
         // 0 has t = -0.5 and 1 has t = 3.5. Under mirroring the tap beyond the edge is the edge
         // column again, so both taps coincide and a finite pixel comes back unchanged.
         return Lanes{pixel(i, 0, 1, 1), pixel(i, 0, 1, 1), pixel(i, 0, 1, 1), pixel(i, 3, 1, 1)};
     }},
    {"linear MIRRORED_REPEAT: 3 and -1 fold to column 3; +-0.25 alike; 1.25 as 0.75",
     28,
     4,
     2,
     4,
     {v4(3.0f, -1.0f, -0.25f, 1.25f), v4(0.75f), v4(0.375f)},
     [](Image& i) {
         // -0.25 folds to 0.25, scales to 1.0 and lies halfway between columns 0 and 1. 1.25 folds
         // to 0.75, scales to 3.0 and lies halfway between columns 2 and 3.
         return Lanes{pixel(i, 3, 1, 1), pixel(i, 3, 1, 1), lerp(pixel(i, 0, 1, 1), pixel(i, 1, 1, 1), 0.5f),
                      lerp(pixel(i, 2, 1, 1), pixel(i, 3, 1, 1), 0.5f)};
     }},
    {"linear MIRRORED_REPEAT: z = 1.0 is the last slice twice at weight 0.5, -0.0 as +0.0",
     28,
     4,
     2,
     4,
     {v4(0.375f), v4(0.75f), v4(1.0f, -1.0f, 2.0f, 0.25f)},
     [](Image& i) {
         // The weight is 0.5 and not 0 here, yet both taps are the same slice. The -0.0 shows that
         // the blend is made: it comes back as +0.0, where a copy would keep its sign.
         const uint32_t bits[4] = {0x80000000u, 0x3F800000u, 0x40000000u, 0x40400000u};
         set_bits(i, 1, 1, 3, bits);
         Vec4 last = self_blended(pixel(i, 1, 1, 3));
         return Lanes{last, last, pixel(i, 1, 1, 0), lerp(pixel(i, 1, 1, 0), pixel(i, 1, 1, 1), 0.5f)};
     }},
    {"linear MIRRORED_REPEAT: -2^32 and 2^32 - 512 fold to 0 in every build",
     28,
     4,
     2,
     4,
     {v4(-4294967296.0f, 4294966784.0f, 0.375f, 0.375f), v4(0.75f), v4(0.375f, 0.375f, -4294967296.0f, 0.375f)},
     [](Image& i) {
         // Mirroring repeats every 2, and both values are even whole numbers, so they fold to 0
         // exactly.
         return Lanes{pixel(i, 0, 1, 1), pixel(i, 0, 1, 1), pixel(i, 1, 1, 0), pixel(i, 1, 1, 1)};
     }},
    {"linear MIRRORED_REPEAT: 2^32 and -2^32 - 512 fold to 0 (not SSE3)",
     28,
     4,
     2,
     4,
     {v4(4294967296.0f, -4294967808.0f, 1e30f, 0.375f), v4(0.75f), v4(0.375f)},
     [](Image& i) {
         // These are 2^32 and the next float below -2^32, which are even as well, together with
         // 1e30.
         return Lanes{pixel(i, 0, 1, 1), pixel(i, 0, 1, 1), pixel(i, 0, 1, 1), pixel(i, 1, 1, 1)};
     },
     false,
     Only::NotSSE3},

    // Linear CLAMP_TO_EDGE.
    {"linear CLAMP_TO_EDGE: -3, 0.25 read column 0; W + 7, W - 0.25 column M",
     18,
     4,
     3,
     5,
     {v4(-3.0f, 0.25f, 11.0f, 3.75f), v4(1.5f), v4(2.5f)},
     [](Image& i) {
         // 0.25 has t = -0.25 and 3.75 has t = 3.25. Each would need a tap outside the image, so
         // both taps come to rest on the edge column, as they do for -3 and 11.
         return Lanes{pixel(i, 0, 1, 2), pixel(i, 0, 1, 2), pixel(i, 3, 1, 2), pixel(i, 3, 1, 2)};
     }},
    {"linear CLAMP_TO_EDGE: NaN samples the last index, -inf index 0, +inf index M",
     18,
     4,
     3,
     5,
     {v4(kNaN, -kInf, kInf, 1.5f), v4(1.5f, 1.5f, 1.5f, kNaN), v4(2.5f, 2.5f, 2.5f, -kInf)},
     [](Image& i) {
         // The infinity marks that lanes 0 and 2 still blend the last column with itself, since a
         // copied pixel would keep it. Lane 3 tries the other axes: NaN in y gives row 2 and -inf
         // in z gives slice 0.
         i.pixel(3, 1, 2)[1] = kInf;  // blended with itself: NaN
         Vec4 m = self_blended(pixel(i, 3, 1, 2));
         return Lanes{m, pixel(i, 0, 1, 2), m, pixel(i, 1, 2, 0)};
     }},
    {"linear normalized CLAMP_TO_EDGE: 1.5 and -0.2 are clamped before scaling",
     26,
     4,
     3,
     5,
     {v4(1.5f, -0.2f, 0.375f, 0.375f), v4(0.5f), v4(0.5f, 0.5f, 1.5f, -0.2f)},
     [](Image& i) {
         // 1.5 is held at 1.0, which scales to the far edge, and -0.2 at 0, the near edge. The
         // edge pixels follow: columns 3 and 0 in x, slices 4 and 0 in z.
         return Lanes{pixel(i, 3, 1, 2), pixel(i, 0, 1, 2), pixel(i, 1, 1, 4), pixel(i, 1, 1, 0)};
     }},
};

class FourLane3dNamed : public ::testing::TestWithParam<Build> {};

TEST_P(FourLane3dNamed, TheNamedCasesGiveTheNamedValues) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    for (const NamedCase& c : kNamedCases) {
        if (!holds_for(c.only, b)) continue;
        // Each case gets a fresh image, so pixels set by one case do not reach the next. One pixel
        // of padding keeps the row pitch apart from the width.
        Image img(c.width, c.height, c.depth, 1);
        // This must come before the reads, because it may set pixels. Both layouts are then read
        // from that one image and held to the same expected lanes.
        Lanes expected = c.expect(img);
        for (bool transposed : {false, true}) {
            Lanes got = read4(b, transposed, c.mode, img, c.c);
            // The exact comparison covers each byte of the four lanes, so +0.0 and -0.0 differ
            // there and a NaN must keep its payload.
            bool ok = c.exact ? std::memcmp(expected.data(), got.data(), sizeof got) == 0 : same_lanes(expected, got);
            EXPECT_TRUE(ok) << c.what << (transposed ? " (transposed)" : "") << ": expected" << describe(expected)
                            << "\ngot" << describe(got);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, FourLane3dNamed, ::testing::ValuesIn(kBuilds), BuildParamName());

// ---- Layouts and lanes -------------------------------------------------------

// The transposed read is its interleaved twin transposed: every bit where
// values pass through (NaN payloads, -0.0, infinities), NaN for NaN where
// they are computed.
TEST(FourLane3dLayouts, TransposedIsTheInterleavedResultTransposed) {
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        // The heights 3, 2 and 1 differ, which gives each of these shapes its own seed below.
        for (const Shape& s : {kShapes[0], kShapes[1], kShapes[3]}) {
            std::unique_ptr<Image> img = make_image(s, Guard::None, 21);
            mark_specials(*img, 4);
            for (int mode : kFloatSamplers) {
                for (const Coords& c : groups(s, mode, 7u * s.height + mode, 6)) {
                    // The group is filtered before either read, by the same per-build rule as in
                    // the lanewise test.
                    bool outside = false;
                    for (int i = 0; i < 4; ++i)
                        outside |=
                            model_lane(*img, mode, c.x.f(i), c.y.f(i), c.z.f(i), b == Build::SSE3).outside_contract;
                    if (outside) continue;
                    // The raw words are compared without going through lanes_of, so that the
                    // transposition itself is what the test checks.
                    std::array<uint32_t, 16> in = read4_raw(b, false, mode, img->desc, c);
                    std::array<uint32_t, 16> tr = read4_raw(b, true, mode, img->desc, c);
                    int i = 0;
                    // The linear flag tells whether values were computed, in which case one NaN
                    // may stand for another. For nearest samplers each word must be the same.
                    ASSERT_TRUE(transposed_matches(in, tr, is_linear(mode), &i))
                        << build_name(b) << " mode " << mode << "\n  " << describe(c) << "\n lane " << i;
                }
            }
        }
    }
}

// Nothing is decided for the group: the same coordinates in another lane
// order give the same samples in that order.
TEST(FourLane3dLanes, PermutingTheLanesPermutesTheSamples) {
    // A reversal and a rotation by one. Between them each lane is moved to two other places, or to
    // a neighbouring one and the opposite end.
    const int orders[][4] = {{3, 2, 1, 0}, {1, 2, 3, 0}};
    const Shape s = kShapes[1];
    std::unique_ptr<Image> img = make_image(s, Guard::None, 71);
    mark_specials(*img, 5);
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        for (int mode : kFloatSamplers) {
            for (const Coords& c : groups(s, mode, 5u + mode, 3)) {
                bool outside = false;
                for (int i = 0; i < 4; ++i)
                    outside |= model_lane(*img, mode, c.x.f(i), c.y.f(i), c.z.f(i), b == Build::SSE3).outside_contract;
                if (outside) continue;
                Lanes base = read4(b, false, mode, *img, c);
                for (const auto& order : orders) {
                    Coords p;
                    for (int i = 0; i < 4; ++i) {
                        // Result lane i takes the coordinates of lane order[i], so got[i] is
                        // compared with base[order[i]]. The bits are copied so that a NaN or -0.0
                        // travels unchanged.
                        p.x.bits[i] = c.x.bits[order[i]];
                        p.y.bits[i] = c.y.bits[order[i]];
                        p.z.bits[i] = c.z.bits[order[i]];
                    }
                    Lanes got = read4(b, false, mode, *img, p);
                    for (int i = 0; i < 4; ++i)
                        ASSERT_TRUE(same_result(base[order[i]], got[i]))
                            << build_name(b) << " mode " << mode << "\n  " << describe(c) << "\n lane " << i;
                }
            }
        }
    }
}

// ---- Pitches beyond 2^31 ---------------------------------------------------

#if defined(__x86_64__)
// A slice pitch of 2^31 bytes and more: the row and slice terms are the
// indices times the pitches as unsigned 32-bit numbers, into 64 bits (the
// last slice lies beyond 2^32 bytes). Only the pages that hold pixels are
// mapped.
TEST(FourLane3dPitches, IndexTimesPitchIsAnUnsigned64BitProduct) {
    // The slice pitch is exactly two rows. Read as a signed 32-bit number it would be negative,
    // and slice 2 starts at 0x100000040, which cut to 32 bits would be 0x40, inside the first row.
    const uint64_t row_pitch = 0x40000010u, slice_pitch = 0x80000020u;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = size_t(slice_pitch) * 3;
    // The range is only reserved: PROT_NONE makes any access fault until a page is opened below,
    // so a wrongly computed address is likely to stop the test at once.
    void* m = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // A machine that cannot give so large a range of addresses skips the test, since this says
    // nothing about the reads.
    if (m == MAP_FAILED) GTEST_SKIP() << "no room for a 4 GiB mapping";
    char* base = static_cast<char*>(m);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    // The pitches are 64-bit, so these products are made in 64 bits. The addresses used to fill
    // the pixels therefore do not share the arithmetic that is being tested.
    auto pixel = [&](int x, int y, int z) {
        return reinterpret_cast<float*>(base + 16 * x + row_pitch * y + slice_pitch * z);
    };
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 2; ++y) {
            char* p = reinterpret_cast<char*>(pixel(0, y, z));
            // mprotect needs an address on a page boundary, so the row's start is rounded down.
            // One page is enough: a row starts at most 80 bytes into its page and holds two pixels
            // of 16 bytes.
            char* start = base + (size_t(p - base) / page) * page;
            ASSERT_EQ(mprotect(start, page, PROT_READ | PROT_WRITE), 0);
            for (int x = 0; x < 2; ++x)
                for (int c = 0; c < 4; ++c) pixel(x, y, z)[c] = dist(rng);
        }
    // No Image stands behind this descriptor, so each field the read may need is filled in by hand
    // and the rest start as zero.
    alignas(16) ImageDescriptor d{};
    // The extents are 2, 2 and 3, and max_index is one less on each axis.
    for (int k = 0; k < 3; ++k) d.max_index[k] = k == 2 ? 2 : 1, d.size[k] = k == 2 ? 3.0f : 2.0f;
    d.row_pitch = int64_t(row_pitch);
    d.slice_pitch = int64_t(slice_pitch);
    d.pixels = base;
    d.runtime_constants = &constant_blocks().rc;
    d.runtime_constants_2 = &constant_blocks().rc2;
    auto at = [&](int x, int y, int z) {
        Vec4 v;
        std::memcpy(v.bits, pixel(x, y, z), 16);
        return v;
    };
    // The lanes are pixels (0, 1, 0), (1, 0, 1), (0, 1, 2) and (1, 1, 2), each on its centre.
    // Nearest and linear reads therefore give the same finite pixel, and two of the lanes lie
    // beyond 2^32 bytes.
    const Coords corners{v4(0.5f, 1.5f, 0.5f, 1.5f), v4(1.5f, 0.5f, 1.5f, 1.5f), v4(0.5f, 1.5f, 2.5f, 2.5f)};
    // No coordinate is on a centre, so each lane blends eight different pixels. Lane 1 has z =
    // 2.0, t = 1.5, and takes slices 1 and 2, one on each side of the 2^32 boundary.
    const Coords middle{v4(1.0f, 1.25f, 0.75f, 1.0f), v4(1.0f, 1.0f, 1.0f, 1.0f), v4(1.0f, 2.0f, 1.75f, 2.25f)};
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        // These samplers take coordinates in pixels, as both groups are written. A normalized one
        // would need them divided by the extents.
        for (int mode : {0, 1, 2, 16, 17, 18}) {
            for (bool transposed : {false, true}) {
                Lanes got = lanes_of(read4_raw(b, transposed, mode, d, corners), transposed);
                const Lanes want{at(0, 1, 0), at(1, 0, 1), at(0, 1, 2), at(1, 1, 2)};
                EXPECT_TRUE(same_lanes(want, got)) << build_name(b) << " mode " << mode << describe(got);
                if (!is_linear(mode)) continue;
                got = lanes_of(read4_raw(b, transposed, mode, d, middle), transposed);
                for (int i = 0; i < 4; ++i) {
                    // With two distinct taps and a finite weight on each axis, the single-pixel
                    // read has no blend to skip and must agree with the lane.
                    Vec4 single = read1(b, mode, d, middle.x.f(i), middle.y.f(i), middle.z.f(i));
                    EXPECT_TRUE(same_result(single, got[i])) << build_name(b) << " mode " << mode << " lane " << i;
                }
            }
        }
    }
    // The whole range is given back in one call, the opened pages with it.
    munmap(m, bytes);
}
#endif

}  // namespace
