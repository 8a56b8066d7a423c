// Four-lane 2D reads, called through the tables as the host calls them:
// each lane against the single-pixel read of the same sampler and build
// (with the group decisions as the only expected difference), named cases
// of the group rules, block paths against gathers, the layouts against
// each other, and rows wider than 2^16 pixels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>

#include "host.h"
#include "model.h"

#if defined(__x86_64__)
#include <sys/mman.h>
#endif

namespace {

// Four samples, one pixel value per lane.

struct Coords {
    // Lane i samples at (x[i], y[i]). The unit follows the sampler: pixels for the UN_ modes,
    // fractions of the extent for the N_ modes.
    Vec4 x, y;
};

MorvelSlot read4_slot(Build b, bool transposed, int mode) { return read4_2d_slot(b, transposed, mode); }

// Returns the sixteen result words still in the layout of the table used. The layout test needs
// them that way; read4 sorts them into lanes.
std::array<uint32_t, 16> read4_raw(Build b, bool transposed, int mode, const Image& img, const Coords& c,
                                   uint32_t seed = 7) {
    CallFrame f = call(b, read4_slot(b, transposed, mode), {reinterpret_cast<uintptr_t>(&img.desc)}, {c.x, c.y}, seed);
    return four_lane_result(b, f);
}
// Undoes the layout, so that one expected value serves both tables.
Lanes read4(Build b, bool transposed, int mode, const Image& img, const Coords& c, uint32_t seed = 7) {
    return lanes_of(read4_raw(b, transposed, mode, img, c, seed), transposed);
}
// The reference read goes through the transposed table, even where the four-lane read it is
// compared with came from the interleaved one.
Vec4 read1(Build b, int mode, const Image& img, float x, float y) {
    return call_read1(b, slot(b, true, MORVEL_T_READ_2D_FF + mode), &img.desc, Vec4::of(x, y, 0.0f, 0.0f));
}

using model::lerp;

std::string describe(const Coords& c) { return "x " + to_string(c.x) + " y " + to_string(c.y); }

// Infinite, negative-zero and NaN channels in some pixels, so that blends a
// lane should not make show up. One channel per marked pixel: the others
// stay finite and are compared bit for bit.
void mark_specials(Image& img, int every) {
    // As IEEE floats these are +infinity, -0.0, a NaN with a payload and -infinity. They are kept
    // as integers and copied as bits, so the payload reaches the pixel unchanged.
    const uint32_t specials[] = {0x7F800000u, 0x80000000u, 0x7FC12345u, 0xFF800000u};
    // Pixel (0, 0) is marked for any spacing. With a spacing of 7, pixel (5, 1) is marked too,
    // since 25 + 3 = 28: its channel is (5 + 1) % 4 = 2 and its value specials[(5 + 2) % 4], which
    // is -infinity.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if ((x * 5 + y * 3) % every == 0) std::memcpy(img.pixel(x, y) + (x + y) % 4, &specials[(x + 2 * y) % 4], 4);
}

// ---- The four-lane rules on top of the scalar per-axis rules -----------

using model::Expected4;
using model::kAsSingle;
using model::kDecisionNames;
using model::kDecisions;
using model::kGroupBlendsX;

// The group's samples by the four-lane rules, or nothing when a lane lies
// outside the caller's contract.
std::optional<Expected4> model4(const Image& img, int mode, const Coords& c, bool sse3) {
    return model::read4_2d(img, mode, c.x, c.y, sse3);
}

// ---- Coordinate groups -------------------------------------------------

struct Shape {
    int width, height, pad;
};
// The last shape holds 1.1 MiB: more than the reads keep their unrolled
// gathers for (they walk the lanes in a loop on it).
const Shape kShapes[] = {{8, 4, 0}, {5, 3, 2}, {1, 1, 0}, {6, 1, 1}, {2, 7, 2}, {13, 2, 0}, {1024, 72, 1}};

// Groups of every kind the paths tell apart: runs one and two pixels apart
// (on and off pixel centres, at and past the edges), runs with one lane
// moved, reversed runs, equal lanes, scattered lanes, lanes with special
// values, and lanes between the pixel centres. Unnormalized pixel units, divided by the extent for normalized
// samplers.
std::vector<Coords> groups(const Shape& s, bool normalized, uint32_t seed, int count) {
    // The same seed gives the same groups again, so a failure can be repeated. That holds for one
    // standard library: the standard fixes the numbers of mt19937, but not how
    // uniform_real_distribution turns them into floats.
    std::mt19937 rng(seed);
    const float W = float(s.width), H = float(s.height);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // Gives 0 to n - 1; n must be positive.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // One call in three gives any fraction, the others one from the list. As 0.5 stands there
    // twice, about 27% of the calls (2/3 of 2/5) land on a pixel centre, where a linear read has
    // weight 0 and may leave out a blend.
    auto frac = [&]() {
        const float fixed[] = {0.5f, 0.5f, 0.25f, 0.75f, 0.0f};
        return pick(3) == 0 ? uni(0.0f, 1.0f) : fixed[pick(5)];
    };
    // Besides NaN, infinities and signed zeros, the list has values past the int32 range (3.0e9),
    // one from which floats have no fraction (8388608 is 2^23), and -1e-30, which truncates to 0
    // but floors to -1.
    const float specials[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, 3.0e9f, -3.0e9f, k2p31, 8388608.0f, -1e-30f, 1e-30f};
    // These are meant as normalized coordinates. They are multiplied by the extent when chosen and
    // divided by it again at the end, so the sampler sees the listed value, apart from rounding:
    // 1.25 on 8 columns becomes 10 and then 1.25 again.
    const float unit_specials[] = {0.0f, 1.0f, -1.0f, 2.0f, 3.0f, -2.0f, 1.25f, -0.25f, 1.5f, 0.99999994f, -1e-9f};
    std::vector<Coords> out;
    for (int n = 0; n < count; ++n) {
        float x[4], y[4];
        // The kinds take turns, so a count of 64 gives eight groups of each kind and a count of 40
        // gives five.
        int kind = n % 8;
        // Runs start up to two pixels left of the image and as far as just past its right edge. On
        // 8 columns the first lane falls in columns -2 to 8, so many runs cross an edge.
        float x0 = std::floor(uni(-2.0f, W + 1.0f)) + frac(), y0 = std::floor(uni(-1.0f, H + 1.0f)) + frac();
        // About half the groups move to the centre of a row inside the image. There a linear read
        // needs no blend along y, which the cases with x blends alone, or with none, depend on.
        if (pick(2)) y0 = std::floor(uni(0.0f, H)) + 0.5f;
        float step = kind == 1 ? 2.0f : 1.0f;
        for (int i = 0; i < 4; ++i) {
            x[i] = x0 + step * float(i);
            y[i] = y0;
        }
        // Each kind starts from the run laid out above and disturbs it, or leaves it as it is.
        switch (kind) {
            case 0:
            case 1: break;                                                // runs
            // The lane moves by a whole pixel or by at most half a pixel. With lane 1 moved by
            // one, 2.5, 3.5, 4.5, 5.5 becomes 2.5, 4.5, 4.5, 5.5. A fraction of 0.5 moves it by
            // nothing and leaves the run whole.
            case 2: x[pick(4)] += pick(2) ? 1.0f : frac() - 0.5f; break;  // one lane off the run
            // A step of 0.2 often keeps the lane in its row for nearest reads yet gives it a y
            // weight in linear ones: 1.5 becomes 1.7, which lies 0.2 of the way from row 1 to row
            // 2.
            case 3: y[pick(4)] += pick(2) ? 1.0f : 0.2f; break;           // one lane in another row
            case 4: std::swap(x[0], x[3]), std::swap(x[1], x[2]); break;
            case 5:
                for (int i = 1; i < 4; ++i) x[i] = x[0], y[i] = y[0];
                break;
            case 6:
                for (int i = 0; i < 4; ++i) x[i] = uni(-1.5f, W + 1.5f), y[i] = uni(-1.5f, H + 1.5f);
                break;
            case 7: {
                int lane = pick(4);
                float* axis = pick(2) ? x : y;
                float v = specials[pick(int(std::size(specials)))];
                // For normalized samplers half the draws use the second list, scaled by the extent
                // of the axis that was picked, as the division below uses that same extent.
                if (normalized && pick(2)) v = unit_specials[pick(int(std::size(unit_specials)))] * (axis == x ? W : H);
                axis[lane] = v;
                break;
            }
        }
        Coords c;
        for (int i = 0; i < 4; ++i) {
            // Groups are built in pixels and divided only here, so both kinds of sampler get the
            // same geometry. Infinities and NaN pass through the division as they are.
            if (normalized) x[i] /= W, y[i] /= H;
            c.x.bits[i] = float_bits(x[i]);
            c.y.bits[i] = float_bits(y[i]);
        }
        out.push_back(c);
    }
    // Lanes between the first and last pixel centres, where linear NONE
    // reads (on a one-pixel axis, the centre itself).
    for (int n = 0; n < count / 8; ++n) {
        // Linear NONE samplers accept no lane outside these bounds, so most of the groups above
        // yield no model result for them. These extra groups, one for each eight asked for, make
        // sure there is something to compare. On one pixel both bounds are 0.5, an empty range
        // that the distribution allows.
        Coords c;
        for (int i = 0; i < 4; ++i) {
            float x = uni(0.5f, std::max(0.5f, W - 0.5f)), y = uni(0.5f, std::max(0.5f, H - 0.5f));
            c.x.bits[i] = float_bits(normalized ? x / W : x);
            c.y.bits[i] = float_bits(normalized ? y / H : y);
        }
        out.push_back(c);
    }
    return out;
}

// ---- Each lane against the single-pixel read ---------------------------

class Lanewise : public ::testing::TestWithParam<Build> {};

// Two checks work together here. The model predicts the whole group and says for each lane whether
// a group decision changed it. Lanes it calls unchanged must also equal a real single-pixel read,
// which ties the model to the scalar code as well.
TEST_P(Lanewise, EachLaneIsTheSinglePixelReadExceptForGroupDecisions) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP() << "no " << build_name(b) << " on this processor";
    bool sse3 = b == Build::SSE3;
    // Every sampler compared on every shape (CLAMP and CLAMP_TO_EDGE on every
    // group), and every group decision taken on some lane.
    std::set<std::pair<int, int>> compared;  // shape, mode
    // Counts lanes by decision over all shapes and samplers. Each build runs as its own test with
    // its own counts, so each has to meet the final checks by itself.
    int decisions[kDecisions] = {};
    for (int si = 0; si < int(std::size(kShapes)); ++si) {
        const Shape& s = kShapes[si];
        Image img(s.width, s.height, 1, s.pad, Guard::None, 3 + s.width);
        mark_specials(img, 7);
        for (int mode : kFloatSamplers) {
            // The seed depends on the shape's width and the sampler but not on the build, so all
            // builds see the same groups.
            for (const Coords& c : groups(s, is_normalized(mode), 100u * s.width + mode, 64)) {
                std::optional<Expected4> e = model4(img, mode, c, sse3);
                // A missing model result is accepted only for samplers that limit their
                // coordinates. For the others it would mean that a group was skipped unnoticed, so
                // it ends the test.
                ASSERT_TRUE(e || !takes_any_coordinate(mode)) << "mode " << mode << " " << describe(c);
                if (!e) continue;
                Lanes got = read4(b, false, mode, img, c);
                for (int i = 0; i < 4; ++i) {
                    Vec4 single = read1(b, mode, img, c.x.f(i), c.y.f(i));
                    ++decisions[e->decision[i]];
                    // For other decisions the group makes this lane differ from its single read,
                    // for instance by blending it with itself because a neighbour needs the blend.
                    // Then the model alone says what to expect.
                    if (e->decision[i] == kAsSingle) {
                        ASSERT_TRUE(same_result(single, got[i]))
                            << "mode " << mode << " lane " << i << " " << describe(c) << " on " << s.width << "x"
                            << s.height << ": single-pixel read " << to_string(single) << describe(got);
                    }
                }
                ASSERT_TRUE(same_lanes(e->value, got))
                    << "mode " << mode << " " << describe(c) << " on " << s.width << "x" << s.height << ": expected"
                    << describe(e->value) << "\ngot" << describe(got);
                // Pairs that come again collapse in the set, so its size tells how many pairs of
                // shape and sampler had at least one group that passed the comparison.
                compared.insert({si, mode});
            }
        }
    }
    EXPECT_EQ(compared.size(), std::size(kShapes) * std::size(kFloatSamplers))
        << "a sampler was never compared on some shape";
    // Decisions numbered below kGroupBlendsX are not required. A zero here means the generated
    // groups no longer reach a rule, so changes to groups() or kShapes can fail this line while
    // the reads are still right.
    for (int k = kGroupBlendsX; k < kDecisions; ++k) EXPECT_GT(decisions[k], 0) << kDecisionNames[k] << " never taken";
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, Lanewise, ::testing::ValuesIn(kBuilds), BuildParamName());

// ---- Named cases -------------------------------------------------------

struct NamedCase {
    const char* what;
    int mode;
    int width, height;
    Vec4 x, y;
    // Runs before the read and may change the image, so pixels it sets are seen both by the
    // expected lanes and by the read.
    std::function<Lanes(Image&)> expect;  // may set pixels first
    bool exact = false;                   // every bit, NaN payloads included
    Only only = Only::All;
};

Lanes each(const std::function<Vec4(int)>& f) { return Lanes{f(0), f(1), f(2), f(3)}; }
// This is not the same as p. An infinite channel blended with itself becomes NaN, and -0.0 becomes
// +0.0. That difference shows whether a lane was blended or passed through.
Vec4 same_blend(const Vec4& p, float w) { return lerp(p, p, w); }  // a lane blended with itself
float weight(float c) {                                            // the weight of a scaled coordinate
    // Pixel centres lie at .5, so half a pixel comes off before the split into tap and weight. 3.3
    // gives 2.8: first tap 2, weight 0.8. -0.2 gives -0.7: first tap -1, weight 0.3, as floor
    // rounds down below zero too.
    float t = c - 0.5f;
    return t - std::floor(t);
}
Vec4 v4(float a) { return Vec4::of(a, a, a, a); }
Vec4 v4(float a, float b, float c, float d) { return Vec4::of(a, b, c, d); }

// Expected lanes are spelled out from pixels and weights rather than taken from the model's group
// rules, of which only lerp is shared. Cases whose lanes pass through unblended set exact and are
// compared by bits; the blended ones leave it off.
const NamedCase kNamedCases[] = {
    // Nearest.
    {"nearest indices 0-3 from (0.0, 1.9, 2.0, 3.99): block", UN_NEAREST_NONE, 8, 4, v4(0.0f, 1.9f, 2.0f, 3.99f),
     v4(1.5f), [](Image& i) { return each([&](int k) { return pixel(i, k, 1); }); }, true},
    {"nearest indices (1, 2, 3, 4) from uneven coordinates", UN_NEAREST_NONE, 8, 4, v4(1.9f, 2.0f, 3.7f, 4.1f),
     v4(2.5f), [](Image& i) { return each([&](int k) { return pixel(i, k + 1, 2); }); }, true},
    {"nearest indices (3, 2, 1, 0): gathers", UN_NEAREST_NONE, 8, 4, v4(3.5f, 2.5f, 1.5f, 0.5f), v4(0.5f),
     [](Image& i) { return each([&](int k) { return pixel(i, 3 - k, 0); }); }, true},
    {"nearest NONE: 20, NaN, +inf read the last column, -0.5 column 0", UN_NEAREST_NONE, 13, 2,
     v4(20.0f, kNaN, kInf, -0.5f), v4(1.5f, 0.5f, kNaN, 0.5f),
     [](Image& i) { return Lanes{pixel(i, 12, 1), pixel(i, 12, 0), pixel(i, 12, 1), pixel(i, 0, 0)}; }, true},
    {"nearest NONE (10.5 .. 13.5) on 13 columns: (10, 11, 12, 12)", UN_NEAREST_NONE, 13, 2,
     v4(10.5f, 11.5f, 12.5f, 13.5f), v4(0.5f),
     [](Image& i) { return Lanes{pixel(i, 10, 0), pixel(i, 11, 0), pixel(i, 12, 0), pixel(i, 12, 0)}; }, true},
    {"nearest CLAMP run ending at the right edge: block", UN_NEAREST_CLAMP, 8, 4, v4(4.5f, 5.5f, 6.5f, 7.5f), v4(3.5f),
     [](Image& i) { return each([&](int k) { return pixel(i, 4 + k, 3); }); }, true},
    {"nearest CLAMP lane 3 past the right edge is the border colour", UN_NEAREST_CLAMP, 8, 4,
     v4(5.5f, 6.5f, 7.5f, 8.5f), v4(3.5f),
     [](Image& i) { return Lanes{pixel(i, 5, 3), pixel(i, 6, 3), pixel(i, 7, 3), zero()}; }, true},
    {"nearest CLAMP: -0.25 and NaN are border lanes, -0.0 is column 0", UN_NEAREST_CLAMP, 8, 4,
     v4(-0.25f, -0.0f, kNaN, 1.5f), v4(1.5f, 1.5f, 1.5f, kNaN),
     [](Image& i) { return Lanes{zero(), pixel(i, 0, 1), zero(), zero()}; }, true},
    {"nearest normalized CLAMP: 1.0, -1e-30, +inf outside", N_NEAREST_CLAMP, 8, 4, v4(1.0f, 0.5f, -1e-30f, kInf),
     v4(0.3f), [](Image& i) { return Lanes{zero(), pixel(i, 4, 1), zero(), zero()}; }, true},
    {"nearest CLAMP_TO_EDGE: 1.0 and NaN the last column, -3 and -inf column 0", N_NEAREST_EDGE, 8, 4,
     v4(1.0f, kNaN, -3.0f, -kInf), v4(0.3f),
     [](Image& i) { return Lanes{pixel(i, 7, 1), pixel(i, 7, 1), pixel(i, 0, 1), pixel(i, 0, 1)}; }, true},
    {"nearest REPEAT on 13: 1.0, -0.25, -1e-30, 0.99999994", N_NEAREST_REPEAT, 13, 2,
     v4(1.0f, -0.25f, -1e-30f, 0.99999994f), v4(0.25f),
     [](Image& i) { return Lanes{pixel(i, 0, 0), pixel(i, 9, 0), pixel(i, 0, 0), pixel(i, 12, 0)}; }, true},
    {"nearest REPEAT 3.0e9 reads column 0", N_NEAREST_REPEAT, 13, 2, v4(3.0e9f, -0.99999994f, 0.5f, 0.5f), v4(0.25f),
     [](Image& i) { return Lanes{pixel(i, 0, 0), pixel(i, 0, 0), pixel(i, 6, 0), pixel(i, 6, 0)}; }, true,
     Only::NotSSE3},
    {"nearest MIRRORED_REPEAT on 13: 1, -1, 3 the last column, 1.5 and -1.5 column 6", N_NEAREST_MIRROR, 13, 2,
     v4(1.0f, -1.0f, 3.0f, 1.5f), v4(0.25f, 0.25f, 0.25f, -1.5f),
     [](Image& i) { return Lanes{pixel(i, 12, 0), pixel(i, 12, 0), pixel(i, 12, 0), pixel(i, 6, 1)}; }, true},

    // Linear, NONE and CLAMP_TO_EDGE.
    {"linear on pixel centres: the pixels unchanged", UN_LINEAR_NONE, 8, 4, v4(2.5f, 3.5f, 4.5f, 5.5f), v4(1.5f),
     [](Image& i) { return each([&](int k) { return pixel(i, 2 + k, 1); }); }, true},
    {"linear consecutive run: wx 0.25, wy 0.75", UN_LINEAR_NONE, 8, 4, v4(2.75f, 3.75f, 4.75f, 5.75f), v4(1.25f),
     [](Image& i) {
         // x = 2.75 less 0.5 is 2.25, so lane 0 blends columns 2 and 3 with weight 0.25. y = 1.25
         // less 0.5 is 0.75, so rows 0 and 1 blend with weight 0.75.
         return each([&](int k) {
             return lerp(lerp(pixel(i, 2 + k, 0), pixel(i, 3 + k, 0), 0.25f),
                         lerp(pixel(i, 2 + k, 1), pixel(i, 3 + k, 1), 0.25f), 0.75f);
         });
     }},
    {"linear every second pixel", UN_LINEAR_NONE, 10, 4, v4(2.75f, 4.75f, 6.75f, 8.75f), v4(1.25f),
     [](Image& i) {
         // Lane k uses columns 2 + 2k and 3 + 2k. Lane 3 at 8.75 therefore needs columns 8 and 9,
         // which is why this image is ten pixels wide.
         return each([&](int k) {
             return lerp(lerp(pixel(i, 2 + 2 * k, 0), pixel(i, 3 + 2 * k, 0), 0.25f),
                         lerp(pixel(i, 2 + 2 * k, 1), pixel(i, 3 + 2 * k, 1), 0.25f), 0.75f);
         });
     }},
    {"linear gathers: lane 0 on a centre is blended with itself", UN_LINEAR_NONE, 8, 4, v4(2.5f, 3.75f, 4.75f, 5.75f),
     v4(1.5f), [](Image& i) {
         // Lane 0 sits on a centre and has a single tap, but the other lanes need the x blend and
         // the group decides as one, so lane 0 is blended with itself. All lanes are on the centre
         // of row 1, so nothing blends along y.
         return Lanes{same_blend(pixel(i, 2, 1), 0.0f), lerp(pixel(i, 3, 1), pixel(i, 4, 1), 0.25f),
                      lerp(pixel(i, 4, 1), pixel(i, 5, 1), 0.25f), lerp(pixel(i, 5, 1), pixel(i, 6, 1), 0.25f)};
     }},
    {"linear, four equal lanes", UN_LINEAR_NONE, 8, 4, v4(3.3f), v4(1.7f),
     [](Image& i) {
         float wx = weight(3.3f), wy = weight(1.7f);
         Vec4 p = lerp(lerp(pixel(i, 2, 1), pixel(i, 3, 1), wx), lerp(pixel(i, 2, 2), pixel(i, 3, 2), wx), wy);
         return Lanes{p, p, p, p};
     }},
    {"linear CLAMP_TO_EDGE: -3, -inf column 0, NaN, +inf the last, unblended", UN_LINEAR_EDGE, 8, 4,
     v4(-3.0f, -kInf, kNaN, kInf), v4(1.5f, 1.5f, 2.5f, 2.5f),
     [](Image& i) { return Lanes{pixel(i, 0, 1), pixel(i, 0, 1), pixel(i, 7, 2), pixel(i, 7, 2)}; }, true},
    {"linear CLAMP_TO_EDGE at the left edge keeps the run, x unblended", UN_LINEAR_EDGE, 8, 4,
     v4(0.25f, 1.5f, 2.5f, 3.5f), v4(1.5f),
     [](Image& i) { return each([&](int k) { return pixel(i, k, 1); }); }, true},
    {"linear CLAMP_TO_EDGE one pixel wide: never blended along x", UN_LINEAR_EDGE, 1, 3, v4(0.3f, 0.7f, -5.0f, kNaN),
     v4(0.5f, 1.5f, 2.5f, 1.5f),
     [](Image& i) { return Lanes{pixel(i, 0, 0), pixel(i, 0, 1), pixel(i, 0, 2), pixel(i, 0, 1)}; }, true},
    {"linear CLAMP_TO_EDGE: left of the image on row centres of rows apart: neither axis blended", UN_LINEAR_EDGE, 8,
     4, v4(-3.0f, -1.0f, -0.2f, 0.25f), v4(0.5f, 1.5f, 3.5f, 2.5f),
     [](Image& i) { return Lanes{pixel(i, 0, 0), pixel(i, 0, 1), pixel(i, 0, 3), pixel(i, 0, 2)}; }, true},
    {"linear CLAMP_TO_EDGE: right of the image, rows apart between centres: only y blended", UN_LINEAR_EDGE, 8, 4,
     v4(7.5f, 9.0f, kInf, 8.0f), v4(0.75f, 1.7f, 2.7f, 3.2f), [](Image& i) {
         // All four lanes clamp to column 7, so x has single taps and no blend. Along y, 0.75
         // gives rows 0 and 1 with weight 0.25, while 3.2 gives 2.7, which is rows 2 and 3 with
         // weight 0.7.
         return Lanes{lerp(pixel(i, 7, 0), pixel(i, 7, 1), 0.25f), lerp(pixel(i, 7, 1), pixel(i, 7, 2), weight(1.7f)),
                      lerp(pixel(i, 7, 2), pixel(i, 7, 3), weight(2.7f)),
                      lerp(pixel(i, 7, 2), pixel(i, 7, 3), weight(3.2f))};
     }},
    {"linear CLAMP_TO_EDGE: one lane on a column centre in a group that blends x", UN_LINEAR_EDGE, 8, 4,
     v4(1.5f, 2.7f, 4.2f, 5.9f), v4(0.5f, 1.5f, 2.5f, 3.5f), [](Image& i) {
         // 4.2 less 0.5 is 3.7: columns 3 and 4 with weight 0.7. The lanes lie in four different
         // rows but all on row centres, so y stays unblended.
         return Lanes{same_blend(pixel(i, 1, 0), 0.0f), lerp(pixel(i, 2, 1), pixel(i, 3, 1), weight(2.7f)),
                      lerp(pixel(i, 3, 2), pixel(i, 4, 2), weight(4.2f)),
                      lerp(pixel(i, 5, 3), pixel(i, 6, 3), weight(5.9f))};
     }},
    {"linear CLAMP_TO_EDGE: lane 3 past the right edge is blended with itself along x", UN_LINEAR_EDGE, 8, 4,
     v4(1.7f, 2.7f, 3.7f, 9.0f), v4(1.5f), [](Image& i) {
         // At x = 9.0 both taps clamp to column 7, and the weight is the fraction of 8.5. With an
         // infinite channel there, a lane passed through would keep the infinity where a blended
         // one shows NaN.
         i.set(7, 1, 0, kInf, -0.0f, 1.0f, 2.0f);  // blended with itself: NaN and +0.0
         return Lanes{lerp(pixel(i, 1, 1), pixel(i, 2, 1), weight(1.7f)),
                      lerp(pixel(i, 2, 1), pixel(i, 3, 1), weight(2.7f)),
                      lerp(pixel(i, 3, 1), pixel(i, 4, 1), weight(3.7f)), same_blend(pixel(i, 7, 1), 0.5f)};
     }},
    {"linear CLAMP_TO_EDGE: lane 3 below the last row is blended with itself along y", UN_LINEAR_EDGE, 8, 4,
     v4(1.5f, 2.5f, 3.5f, 4.5f), v4(0.7f, 1.7f, 2.7f, 9.0f), [](Image& i) {
         // The same check along y: at y = 9.0 both taps clamp to row 3. The x coordinates are all
         // centres, so the NaN can come from the y blend alone.
         i.set(4, 3, 0, kInf, -0.0f, 1.0f, 2.0f);
         return Lanes{lerp(pixel(i, 1, 0), pixel(i, 1, 1), weight(0.7f)),
                      lerp(pixel(i, 2, 1), pixel(i, 2, 2), weight(1.7f)),
                      lerp(pixel(i, 3, 2), pixel(i, 3, 3), weight(2.7f)), same_blend(pixel(i, 4, 3), 0.5f)};
     }},
    {"linear REPEAT: rows 3 and 0 by the wrap step", N_LINEAR_REPEAT, 8, 4,
     v4(2.75f / 8, 3.75f / 8, 4.75f / 8, 5.75f / 8), v4(0.9375f),
     [](Image& i) {
         // 0.9375 of 4 rows is 3.75, less 0.5 is 3.25: row 3 and the row after it, which wraps to
         // row 0, with weight 0.25.
         return each([&](int k) {
             return lerp(lerp(pixel(i, 2 + k, 3), pixel(i, 3 + k, 3), 0.25f),
                         lerp(pixel(i, 2 + k, 0), pixel(i, 3 + k, 0), 0.25f), 0.25f);
         });
     }},
    {"linear REPEAT: taps (5, 6), (1, 2), (7, 0) and (7, 0)", N_LINEAR_REPEAT, 8, 4, v4(-0.25f, 1.25f, 0.0f, 1.0f),
     v4(1.5f / 4), [](Image& i) {
         // -0.25 wraps to 0.75, which is 6.0 on 8 columns and 5.5 after the half pixel: taps 5 and
         // 6. Both 0.0 and 1.0 give -0.5, whose first tap wraps to column 7.
         return Lanes{lerp(pixel(i, 5, 1), pixel(i, 6, 1), 0.5f), lerp(pixel(i, 1, 1), pixel(i, 2, 1), 0.5f),
                      lerp(pixel(i, 7, 1), pixel(i, 0, 1), 0.5f), lerp(pixel(i, 7, 1), pixel(i, 0, 1), 0.5f)};
     }},
    {"linear REPEAT: a wrapped x does not force the y blend", N_LINEAR_REPEAT, 8, 4,
     v4(0.0f, 0.5f / 8, 1.5f / 8, 2.5f / 8), v4(1.5f / 4),
     [](Image& i) {
         i.set(0, 1, 0, kInf, -0.0f, 1.0f, 2.0f);  // a y blend would turn the infinity into NaN
         // Lane 0 is the one that tells. Halfway between 1.0 and infinity is still infinity, and a
         // further blend along y would make it NaN. Lane 1 is NaN already, as the group's x blend
         // mixes the infinite pixel with itself.
         i.set(7, 1, 0, 1.0f, -0.0f, 3.0f, 4.0f);
         return Lanes{lerp(pixel(i, 7, 1), pixel(i, 0, 1), 0.5f), same_blend(pixel(i, 0, 1), 0.0f),
                      same_blend(pixel(i, 1, 1), 0.0f), same_blend(pixel(i, 2, 1), 0.0f)};
     }},
    {"linear MIRRORED_REPEAT: 1.25 blends (5, 6); 1, 3, -1 are column 7 blended with itself", N_LINEAR_MIRROR, 8, 4,
     v4(1.25f, 1.0f, 3.0f, -1.0f), v4(2.5f / 4),
     [](Image& i) {
         // 1, 3 and -1 all mirror to the right edge: 8.0 less 0.5 is 7.5, and both taps stay on
         // column 7. Lane 0 at 1.25 mirrors to 0.75 and blends, so the other three are blended
         // too.
         Vec4 last = same_blend(pixel(i, 7, 2), 0.5f);
         return Lanes{lerp(pixel(i, 5, 2), pixel(i, 6, 2), 0.5f), last, last, last};
     }},
    {"linear MIRRORED_REPEAT: single taps only, unblended", N_LINEAR_MIRROR, 8, 4, v4(1.0f, 3.0f, -1.0f, 2.0f),
     v4(2.5f / 4), [](Image& i) { return Lanes{pixel(i, 7, 2), pixel(i, 7, 2), pixel(i, 7, 2), pixel(i, 0, 2)}; },
     true},

    // Linear CLAMP.
    {"linear CLAMP inside: the run's pixels unchanged", UN_LINEAR_CLAMP, 8, 4, v4(1.5f, 2.5f, 3.5f, 4.5f), v4(2.5f),
     [](Image& i) { return each([&](int k) { return pixel(i, 1 + k, 2); }); }, true},
    {"linear CLAMP: lane 0 half a tap left of the image", UN_LINEAR_CLAMP, 8, 4, v4(-0.25f, 2.5f, 3.5f, 4.5f),
     v4(2.5f), [](Image& i) {
         // -0.25 less 0.5 is -0.75: taps -1 and 0 with weight 0.25 on column 0. The tap outside
         // the image counts as zero.
         return Lanes{lerp(zero(), pixel(i, 0, 2), 0.25f), same_blend(pixel(i, 2, 2), 0.0f),
                      same_blend(pixel(i, 3, 2), 0.0f), same_blend(pixel(i, 4, 2), 0.0f)};
     }},
    {"linear CLAMP: lane 0 in the last half pixel", UN_LINEAR_CLAMP, 8, 4, v4(8.25f, 2.5f, 3.5f, 4.5f), v4(2.5f),
     [](Image& i) {
         // 8.25 less 0.5 is 7.75, so the border tap at column 8 gets weight 0.75.
         return Lanes{lerp(pixel(i, 7, 2), zero(), 0.75f), same_blend(pixel(i, 2, 2), 0.0f),
                      same_blend(pixel(i, 3, 2), 0.0f), same_blend(pixel(i, 4, 2), 0.0f)};
     }},
    {"linear CLAMP: both of lane 3's taps past the right edge coincide", UN_LINEAR_CLAMP, 8, 4,
     v4(1.5f, 2.5f, 3.5f, 8.5f), v4(2.5f),
     [](Image& i) { return Lanes{pixel(i, 1, 2), pixel(i, 2, 2), pixel(i, 3, 2), zero()}; }, true},
    {"linear CLAMP: lane 3 at -1.7 has two border taps, the group blends x", UN_LINEAR_CLAMP, 8, 4,
     v4(1.5f, 2.5f, 3.5f, -1.7f), v4(2.5f),
     [](Image& i) {
         // -1.7 less 0.5 is -2.2: taps -3 and -2. Both are border, but they are different taps, so
         // the lane still makes the group blend x. At -2.5, in the next case, the weight is 0, the
         // taps coincide and nothing is blended.
         return Lanes{same_blend(pixel(i, 1, 2), 0.0f), same_blend(pixel(i, 2, 2), 0.0f),
                      same_blend(pixel(i, 3, 2), 0.0f), zero()};
     }},
    {"linear CLAMP: lane 3 at -2.5 (taps coincide): nothing blended", UN_LINEAR_CLAMP, 8, 4,
     v4(1.5f, 2.5f, 3.5f, -2.5f), v4(2.5f),
     [](Image& i) { return Lanes{pixel(i, 1, 2), pixel(i, 2, 2), pixel(i, 3, 2), zero()}; }, true},
    {"linear CLAMP: +inf x with the others on centres is the border colour", UN_LINEAR_CLAMP, 8, 4,
     v4(kInf, 2.5f, 3.5f, 4.5f), v4(2.5f),
     [](Image& i) { return Lanes{zero(), pixel(i, 2, 2), pixel(i, 3, 2), pixel(i, 4, 2)}; }, true,
     Only::NotSSE3},
    {"SSE3: linear CLAMP +inf x is NaN and makes the group blend x", UN_LINEAR_CLAMP, 8, 4, v4(kInf, 2.5f, 3.5f, 4.5f),
     v4(2.5f), [](Image& i) {
         return Lanes{all_nan(), same_blend(pixel(i, 2, 2), 0.0f), same_blend(pixel(i, 3, 2), 0.0f),
                      same_blend(pixel(i, 4, 2), 0.0f)};
     },
     false, Only::SSE3},
    {"linear CLAMP: -inf x in a group that blends x is NaN", UN_LINEAR_CLAMP, 8, 4, v4(-kInf, 2.7f, 3.5f, 4.5f),
     v4(2.5f), [](Image& i) {
         return Lanes{all_nan(), lerp(pixel(i, 2, 2), pixel(i, 3, 2), weight(2.7f)), same_blend(pixel(i, 3, 2), 0.0f),
                      same_blend(pixel(i, 4, 2), 0.0f)};
     }},
    {"linear CLAMP: NaN x is NaN, also with every row of its lane outside", UN_LINEAR_CLAMP, 8, 4,
     v4(kNaN, 2.5f, 3.5f, 4.5f), v4(-5.0f, 2.5f, 2.5f, 2.5f),
     [](Image& i) {  // lane 0 makes the group blend both axes
         // Lane 0 forces both blends: x by its NaN, and y because -5.0 gives -5.5, which lies
         // between two rows. The other lanes, on centres along both axes, are then blended with
         // themselves twice.
         auto twice = [&](int x) { return same_blend(same_blend(pixel(i, x, 2), 0.0f), 0.0f); };
         return Lanes{all_nan(), twice(2), twice(3), twice(4)};
     }},
    {"linear CLAMP: +inf y with the others on row centres is the border colour", UN_LINEAR_CLAMP, 8, 4,
     v4(1.5f, 2.5f, 3.5f, 4.5f), v4(kInf, 2.5f, 2.5f, 2.5f),
     [](Image& i) { return Lanes{zero(), pixel(i, 2, 2), pixel(i, 3, 2), pixel(i, 4, 2)}; }, true,
     Only::NotSSE3},
    {"linear CLAMP: +inf y in a group that blends y is NaN", UN_LINEAR_CLAMP, 8, 4, v4(1.5f, 2.5f, 3.5f, 4.5f),
     v4(kInf, 2.7f, 2.5f, 2.5f), [](Image& i) {
         // Lane 1 at y = 2.7 needs the y blend, and that turns lane 0 into NaN. In the case before
         // the last, where no lane needed it, the same infinite y gave the border colour.
         return Lanes{all_nan(), lerp(pixel(i, 2, 2), pixel(i, 2, 3), weight(2.7f)), same_blend(pixel(i, 3, 2), 0.0f),
                      same_blend(pixel(i, 4, 2), 0.0f)};
     }},
    {"linear CLAMP: x = 3e9 is the border colour", UN_LINEAR_CLAMP, 8, 4, v4(3.0e9f, 2.5f, 3.5f, 4.5f), v4(2.5f),
     [](Image& i) { return Lanes{zero(), pixel(i, 2, 2), pixel(i, 3, 2), pixel(i, 4, 2)}; }, true,
     Only::NotSSE3},
    {"SSE3: linear CLAMP x = 3e9 is the border colour and makes the group blend x", UN_LINEAR_CLAMP, 8, 4,
     v4(3.0e9f, 2.5f, 3.5f, 4.5f), v4(2.5f),
     [](Image& i) {
         // The value of lane 0 is the same as in the case above; what differs on SSE3 is that its
         // neighbours are blended with themselves. An infinity or -0.0 in their pixels would show
         // it.
         return Lanes{zero(), same_blend(pixel(i, 2, 2), 0.0f), same_blend(pixel(i, 3, 2), 0.0f),
                      same_blend(pixel(i, 4, 2), 0.0f)};
     },
     false, Only::SSE3},
    {"linear CLAMP: the bottom half of the last row", UN_LINEAR_CLAMP, 8, 4, v4(1.5f, 2.5f, 3.5f, 5.5f), v4(3.75f),
     [](Image& i) {
         // 3.75 less 0.5 is 3.25: row 3 and the border row below it with weight 0.25. The columns
         // are uneven but all on centres, so x is not blended.
         return Lanes{lerp(pixel(i, 1, 3), zero(), 0.25f), lerp(pixel(i, 2, 3), zero(), 0.25f),
                      lerp(pixel(i, 3, 3), zero(), 0.25f), lerp(pixel(i, 5, 3), zero(), 0.25f)};
     }},
    {"linear CLAMP: only lane 2 reaches below the image", UN_LINEAR_CLAMP, 8, 4, v4(1.5f, 2.5f, 3.5f, 4.5f),
     v4(2.5f, 2.5f, 3.75f, 2.5f), [](Image& i) {
         return Lanes{same_blend(pixel(i, 1, 2), 0.0f), same_blend(pixel(i, 2, 2), 0.0f),
                      lerp(pixel(i, 3, 3), zero(), 0.25f), same_blend(pixel(i, 4, 2), 0.0f)};
     }},
    {"linear CLAMP at the left edge: taps (-1, 0, 1, 2) take the border path", UN_LINEAR_CLAMP, 8, 4,
     v4(0.25f, 1.25f, 2.25f, 3.25f), v4(1.5f), [](Image& i) {
         // 0.25 less 0.5 is -0.25: taps -1 and 0 with weight 0.75. The first tap of the run lies
         // outside the image, so lane 0 starts from the border colour.
         return Lanes{lerp(zero(), pixel(i, 0, 1), 0.75f), lerp(pixel(i, 0, 1), pixel(i, 1, 1), 0.75f),
                      lerp(pixel(i, 1, 1), pixel(i, 2, 1), 0.75f), lerp(pixel(i, 2, 1), pixel(i, 3, 1), 0.75f)};
     }},
    {"linear CLAMP: every lane above the image", UN_LINEAR_CLAMP, 8, 4, v4(1.25f, 2.5f, -3.0f, 9.0f), v4(-5.0f),
     [](Image&) { return Lanes{zero(), zero(), zero(), zero()}; }, true},
    {"linear normalized CLAMP: u = 0 and u = 1 are half the edge pixels", N_LINEAR_CLAMP, 8, 4,
     v4(0.0f, 1.0f, 2.5f / 8, 3.5f / 8), v4(2.5f / 4), [](Image& i) {
         // u = 0 gives -0.5, so the taps are the border and column 0; u = 1 gives 7.5, so they are
         // column 7 and the border. Each edge pixel gets weight 0.5.
         return Lanes{lerp(zero(), pixel(i, 0, 2), 0.5f), lerp(pixel(i, 7, 2), zero(), 0.5f),
                      same_blend(pixel(i, 2, 2), 0.0f), same_blend(pixel(i, 3, 2), 0.0f)};
     }},
};

class Named : public ::testing::TestWithParam<Build> {};

TEST_P(Named, GroupRulesGiveTheNamedValues) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    for (const NamedCase& c : kNamedCases) {
        if (!holds_for(c.only, b)) continue;
        // A new image for each case keeps the pixels one case sets from reaching the next.
        Image img(c.width, c.height, 1, 1);
        mark_specials(img, 3);
        // Must come before the reads, since expect may still change pixels.
        Lanes expected = c.expect(img);
        for (bool transposed : {false, true}) {
            Lanes got = read4(b, transposed, c.mode, img, Coords{c.x, c.y});
            // Comparing bytes tells NaN payloads and the sign of zero apart, which exact cases are
            // about.
            bool ok = c.exact ? std::memcmp(expected.data(), got.data(), sizeof got) == 0 : same_lanes(expected, got);
            EXPECT_TRUE(ok) << c.what << (transposed ? " (transposed)" : "") << ": expected" << describe(expected)
                            << "\ngot" << describe(got);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, Named, ::testing::ValuesIn(kBuilds), BuildParamName());

// ---- Paths and layouts ---------------------------------------------------

Coords permuted(const Coords& c, const int (&order)[4]) {
    // Lane i of the result is lane order[i] of the input, so a result computed from it has to be
    // compared with lane order[i] of the original, as the caller does.
    Coords p;
    for (int i = 0; i < 4; ++i) p.x.bits[i] = c.x.bits[order[i]], p.y.bits[i] = c.y.bits[order[i]];
    return p;
}

// Groups whose lanes form a one-row run (consecutive, or every second
// pixel for the linear reads), anywhere the run fits: rows shared, both
// axes blended or not, REPEAT rows wrapping. Reversed or rotated, the same
// lanes go to the gathers; the group decisions do not depend on lane order.
TEST(Paths, BlockPathsReturnWhatGathersReturnWithTheLanesPermuted) {
    // None of these orders keeps equal forward steps. Columns 2, 3, 4, 5 become 5, 4, 3, 2, or 3,
    // 4, 5, 2, or 2, 4, 3, 5. The identity must stay out of the list, as it would compare a block
    // read with itself.
    const int orders[][4] = {{3, 2, 1, 0}, {1, 2, 3, 0}, {0, 2, 1, 3}};
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        for (const Shape& s : {Shape{9, 4, 0}, Shape{12, 3, 3}}) {
            Image img(s.width, s.height, 1, s.pad, Guard::None, 11);
            mark_specials(img, 5);
            for (int mode : kFloatSamplers) {
                bool normalized = is_normalized(mode);
                for (int step : {1, 2}) {
                    if (step == 2 && !is_linear(mode)) continue;
                    for (float fx : {0.5f, 0.25f, 0.8f}) {
                        // The rows are, in turn, a row centre, a point between two rows, the lower
                        // half of the last row (on 4 rows, 3.75 reaches for row 4), and a point
                        // just above the image.
                        for (float y : {0.5f, 1.25f, float(s.height) - 0.25f, -0.25f}) {
                            // The bound leaves room for the second tap of lane 3. On 9 columns
                            // with step 1, x0 goes up to 4: lane 3 is in column 7 and may also
                            // need column 8. With step 2 it stops at 1, where lane 3 again ends at
                            // column 8.
                            for (int x0 = 0; x0 + 3 * step + 1 < s.width; ++x0) {
                                Coords c;
                                for (int i = 0; i < 4; ++i) {
                                    float x = float(x0 + step * i) + fx;
                                    c.x.bits[i] = float_bits(normalized ? x / float(s.width) : x);
                                    c.y.bits[i] = float_bits(normalized ? y / float(s.height) : y);
                                }
                                // The model serves here only to skip groups outside the sampler's
                                // contract. The comparison below is between two reads of the same
                                // build.
                                if (!model4(img, mode, c, b == Build::SSE3)) continue;
                                Lanes block = read4(b, false, mode, img, c);
                                for (const auto& order : orders) {
                                    Lanes gathered = read4(b, false, mode, img, permuted(c, order));
                                    for (int i = 0; i < 4; ++i)
                                        ASSERT_TRUE(same_result(block[order[i]], gathered[i]))
                                            << build_name(b) << " mode " << mode << " " << describe(c) << " lane " << i;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// The transposed read is its interleaved twin transposed: every bit where
// values pass through (NaN payloads, -0.0, infinities), NaN for NaN where
// they are computed.
TEST(Layouts, TransposedIsTheInterleavedResultTransposed) {
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        for (const Shape& s : kShapes) {
            Image img(s.width, s.height, 1, s.pad, Guard::None, 21);
            mark_specials(img, 4);
            for (int mode : kFloatSamplers) {
                for (const Coords& c : groups(s, is_normalized(mode), 7u * s.height + mode, 40)) {
                    if (!model4(img, mode, c, b == Build::SSE3)) continue;
                    // Both reads are kept raw, so the words are compared where each layout puts
                    // them, and payload bits are still there to check.
                    std::array<uint32_t, 16> in = read4_raw(b, false, mode, img, c);
                    std::array<uint32_t, 16> tr = read4_raw(b, true, mode, img, c);
                    int i = 0;
                    // The flag tells whether the sampler computes its values, in which case one
                    // NaN may stand for another. The lane number is for the message.
                    ASSERT_TRUE(transposed_matches(in, tr, is_linear(mode), &i))
                        << build_name(b) << " mode " << mode << " " << describe(c) << " lane " << i;
                }
            }
        }
    }
}

// ---- Rows wider than 2^16 ------------------------------------------------

// Tap steps beyond 16 bits: rows of 65536 and 65537 pixels, where the
// second x tap of the last pixel lies 65535 or 65536 pixels back (REPEAT's
// wrap to pixel 0) or is a border tap (CLAMP). Steps read modulo 2^16 would
// look like a step of one (a load past the row, which the guard page after
// the image catches) or like a single tap (no x blend).
TEST(WideRows, FarTapStepsAreNotUnitStepsOrSingleTaps) {
    // Seen modulo 2^16, the wrap steps look harmless: on 65536 columns -65535 becomes 1, on 65537
    // columns -65536 becomes 0. The two widths thus cover the two mix-ups, a unit step and a
    // single tap.
    for (int width : {65536, 65537}) {
        Image img(width, 1, 1, 0, Guard::After, 71);
        const float W = float(width);
        // The first group puts all four lanes in the last pixel: W - 0.25 less 0.5 is W - 0.75, so
        // the taps are W - 1 and W. The second is a run of consecutive pixels in which only lane 3
        // steps past the row.
        const Coords runs[] = {
            {Vec4::of(W - 0.25f, W - 0.3f, W - 0.2f, W - 0.4f), Vec4::of(0.5f, 0.5f, 0.5f, 0.5f)},
            {Vec4::of(W - 3.25f, W - 2.25f, W - 1.25f, W - 0.25f), Vec4::of(0.5f, 0.5f, 0.5f, 0.5f)},
        };
        for (Build b : kBuilds) {
            if (!cpu_has(b)) continue;
            for (int mode : {int(UN_LINEAR_CLAMP), int(N_LINEAR_CLAMP), int(N_LINEAR_REPEAT)}) {
                // Taken by value, because normalized samplers change the coordinates and the next
                // sampler needs them in pixels again.
                for (Coords c : runs) {
                    if (is_normalized(mode))
                        for (int i = 0; i < 4; ++i)
                            c.x.bits[i] = float_bits(c.x.f(i) / W), c.y.bits[i] = float_bits(0.5f);
                    std::optional<Expected4> e = model4(img, mode, c, b == Build::SSE3);
                    ASSERT_TRUE(e.has_value());
                    for (bool transposed : {false, true})
                        ASSERT_TRUE(same_lanes(e->value, read4(b, transposed, mode, img, c)))
                            << build_name(b) << " mode " << mode << " width " << width << " " << describe(c);
                }
            }
        }
    }
}

// One row of six pixels read as an image of 70000 rows with pitch 0, so
// that every row is that row: lanes between pixel centres along both axes,
// at rows past 2^16, blend the row's pixels with themselves along y, as
// the model does. The guard page after the row catches a tap formed from a
// row index.
TEST(PitchZero, TallImageReadsItsOneRow) {
    Image img(6, 1, 1, 0, Guard::After, 73);
    // The image's own fields and the descriptor handed to the reads must describe the same shape,
    // so both are changed. Only one row of pixels exists, and pitch 0 makes each of the 70000 rows
    // point at it.
    img.row_pitch = 0;
    img.height = 70000;
    img.desc.row_pitch = 0;
    // The largest valid row index, one less than the height.
    img.desc.max_index[1] = 69999;
    img.desc.size[1] = 70000.0f;
    // All lanes lie between the first and last pixel centres, as linear NONE requires. 65536.3
    // less 0.5 is about 65535.8, so lane 0 blends rows 65535 and 65536, one on each side of 2^16.
    const Coords c{Vec4::of(0.7f, 2.25f, 3.5f, 4.9f), Vec4::of(65536.3f, 69998.9f, 0.75f, 40000.6f)};
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        for (int mode : {int(UN_LINEAR_NONE), int(UN_LINEAR_EDGE), int(N_LINEAR_EDGE), int(N_LINEAR_REPEAT)}) {
            Coords m = c;
            if (is_normalized(mode))
                for (int i = 0; i < 4; ++i)
                    m.x.bits[i] = float_bits(c.x.f(i) / 6.0f), m.y.bits[i] = float_bits(c.y.f(i) / 70000.0f);
            std::optional<Expected4> e = model4(img, mode, m, b == Build::SSE3);
            ASSERT_TRUE(e.has_value());
            for (bool transposed : {false, true})
                EXPECT_TRUE(same_lanes(e->value, read4(b, transposed, mode, img, m)))
                    << build_name(b) << " mode " << mode << (transposed ? " transposed" : "");
        }
    }
}

#if defined(__x86_64__)
// Gathers over a footprint of more than 4 GiB: rows 2^28 bytes apart, of
// which only the three the lanes read are mapped, and lanes too far apart
// to walk. An address formed from a 32-bit offset would find row 17 at
// row 1.
TEST(HugeFootprint, GathersFormWholeAddresses) {
    // Row 17 starts at 17 * 2^28 = 2^32 + 2^28 bytes, which cut to 32 bits is the start of row 1.
    // Row 20 would land on row 4, which is not accessible and faults.
    const uint64_t pitch = uint64_t(1) << 28;
    const int width = 8, height = 24;
    const size_t bytes = size_t(pitch) * (height - 1) + width * 16;
    // Reserves about 5.75 GiB of addresses without access, so that little memory is really used. A
    // stray read inside the range faults instead of returning a plausible value.
    void* m = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) GTEST_SKIP() << "no 6 GiB of address space";
    char* base = static_cast<char*>(m);
    for (int row : {1, 17, 20}) {
        // One page is enough, as a row holds 8 * 16 = 128 bytes. Row starts are multiples of 2^28
        // and so page aligned, as mprotect demands.
        ASSERT_EQ(mprotect(base + row * pitch, 4096, PROT_READ | PROT_WRITE), 0);
        // Each value names its place: row 17, column 5, channel 2 holds 1752, while the same spot
        // in row 1 holds 152. All are small whole numbers, exact as floats.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                reinterpret_cast<float*>(base + row * pitch)[4 * x + c] = float(100 * row + 10 * x + c);
    }
    alignas(16) ImageDescriptor d{};
    d.max_index[0] = width - 1, d.max_index[1] = height - 1;
    d.size[0] = float(width), d.size[1] = float(height), d.size[2] = d.size[3] = 1.0f;
    d.row_pitch = int64_t(pitch);
    d.pixels = base;
    d.runtime_constants = &constant_blocks().rc;
    d.runtime_constants_2 = &constant_blocks().rc2;
    // Scattered lanes of rows 1, 17 and 20; lanes 4-7 the same reversed.
    alignas(32) float x[8] = {0.5f, 5.5f, 2.5f, 7.5f, 7.5f, 2.5f, 5.5f, 0.5f};
    alignas(32) float y[8] = {1.5f, 17.5f, 20.5f, 1.5f, 1.5f, 20.5f, 17.5f, 1.5f};
    // The row is multiplied by a 64-bit pitch, so the expected address is formed whole. Casting to
    // int gives the pixel index, as all coordinates are positive.
    auto pixel = [&](int i) { return reinterpret_cast<const float*>(base + int(y[i]) * pitch) + 4 * int(x[i]); };
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        // Nearest reads return stored values unblended, so the results can be compared for
        // equality. All lanes lie inside the image, so the three address modes must agree.
        for (int mode : {int(UN_NEAREST_NONE), int(UN_NEAREST_CLAMP), int(UN_NEAREST_EDGE)}) {
            for (bool transposed : {false, true}) {
                Vec4 vx, vy;
                // Sixteen bytes take lanes 0 to 3 for the four-lane read; the eight-lane read
                // below gets the whole arrays.
                std::memcpy(vx.bits, x, 16);
                std::memcpy(vy.bits, y, 16);
                Lanes four = lanes_of(four_lane_result(b, call(b, read4_slot(b, transposed, mode),
                                                               {reinterpret_cast<uintptr_t>(&d)}, {vx, vy})),
                                      transposed);
                alignas(32) float eight[32];
                call_read8(b, layout_slot(b, transposed, MORVEL_T_READ8_2D_FF, MORVEL_I_READ8_2D_FF, mode), &d, x, y,
                           eight, 5);
                for (int i = 0; i < 8; ++i)
                    for (int c = 0; c < 4; ++c) {
                        // Transposed, the eight lanes of one channel lie together: channel 1 of
                        // lane 2 is at 8 * 1 + 2 = 10. Interleaved it is at 4 * 2 + 1 = 9.
                        float got8 = transposed ? eight[8 * c + i] : eight[4 * i + c];
                        EXPECT_EQ(got8, pixel(i)[c]) << build_name(b) << " mode " << mode << " lane " << i;
                        if (i < 4) {
                            EXPECT_EQ(four[i].f(c), pixel(i)[c]) << build_name(b) << " mode " << mode;
                        }
                    }
            }
        }
    }
    // Has to wait until the last read and comparison, since pixel() reads the expected values from
    // the mapping as well.
    munmap(m, bytes);
}
#endif

}  // namespace
