// The incremental linear span reads (unnormalized linear CLAMP and
// CLAMP_TO_EDGE, both layouts) against the scalar model of their cases, and
// a span standing still against the table's single-pixel read. Four-lane and
// single-pixel groups come from the library's own reads of the same build.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "elf_symbols.h"
#include "span_host.h"
#include "model_span.h"

namespace {

// A library function by its symbol name (local symbols included).
MorvelSlot by_name(const std::string& name) {
    static const std::map<std::string, uint64_t> names = [] {
        std::map<std::string, uint64_t> m;
        for (const auto& [address, list] : loaded_library().functions_by_address)
            for (const auto& n : list) m[n] = address;
        return m;
    }();
    auto it = names.find(name);
    if (it == names.end()) return nullptr;
    return reinterpret_cast<MorvelSlot>(loaded_library().base + it->second);
}

std::string span_name(Build b, bool edge, bool transposed) {
    return std::string("__read_array_2d_ff_unnormalized_linear_clamp") + (edge ? "_edge" : "") +
           (transposed ? "_transposed" : "") + "_morvel_" + build_name(b);
}

struct Span {
    int32_t first;
    uint64_t count;
    float start[2], step[2];
};

// Calls a span read through the shim and returns its 4 G samples.
std::vector<Px> run_span(Build b, bool edge, bool transposed, const Image& img, const Span& s) {
    MorvelSlot fn = span_slot(b, transposed, edge ? UN_LINEAR_EDGE : UN_LINEAR_CLAMP);
    EXPECT_EQ(fn, by_name(span_name(b, edge, transposed)));
    SpanArgs args{s.first, s.count, Vec4::of(s.start[0], s.start[1], 0, 0), Vec4::of(s.step[0], s.step[1], 0, 0)};
    std::vector<uint32_t> bits = run_span(b, fn, transposed, img, args);
    std::vector<Px> r(bits.size() / 4);
    for (size_t k = 0; k < r.size(); ++k)
        for (int c = 0; c < 4; ++c) r[k][c] = bits_float(bits[4 * k + c]);
    return r;
}

SpanModelReads library_reads(Build b, bool edge, bool transposed, const Image& img) {
    int mode = edge ? UN_LINEAR_EDGE : UN_LINEAR_CLAMP;
    SpanModelReads r;
    r.read4 = [b, mode, transposed, &img](const float x[4], const float y[4]) {
        MorvelSlot fn = read4_2d_slot(b, transposed, mode);
        CallFrame f = call(b, fn, {reinterpret_cast<uintptr_t>(&img.desc)},
                           {Vec4::of(x[0], x[1], x[2], x[3]), Vec4::of(y[0], y[1], y[2], y[3])});
        std::array<uint32_t, 16> v = four_lane_result(b, f);
        std::array<Px, 4> q;
        for (int k = 0; k < 16; ++k) {
            int lane = transposed ? k % 4 : k / 4, ch = transposed ? k / 4 : k % 4;
            q[lane][ch] = bits_float(v[k]);
        }
        return q;
    };
    r.read1 = [b, mode, &img](const float c[4]) {
        Vec4 v =
            call_read1(b, slot(b, true, int(MORVEL_T_READ_2D_FF) + mode), &img.desc, Vec4::of(c[0], c[1], c[2], c[3]));
        return Px{v.f(0), v.f(1), v.f(2), v.f(3)};
    };
    return r;
}

bool same(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y || (std::isnan(a) && std::isnan(b));
}

// Runs one span and compares it with the model; returns the model's path.
std::string check(Build b, bool edge, bool transposed, const Image& img, const Span& s) {
    std::vector<Px> got = run_span(b, edge, transposed, img, s);
    float start[4] = {s.start[0], s.start[1], 0, 0}, step[4] = {s.step[0], s.step[1], 0, 0};
    SpanModelResult want = model_linear_span(img, edge, transposed, s.first, s.count, start, step,
                                             library_reads(b, edge, transposed, img));
    EXPECT_EQ(got.size(), want.samples.size());
    for (size_t k = 0; k < got.size() && k < want.samples.size(); ++k)
        for (int c = 0; c < 4; ++c)
            if (!same(got[k][c], want.samples[k][c])) {
                ADD_FAILURE() << build_name(b) << (edge ? " edge" : " clamp") << (transposed ? " transposed" : "")
                              << " path " << want.path << " first " << s.first << " count " << s.count << " start ("
                              << s.start[0] << ", " << s.start[1] << ") step (" << s.step[0] << ", " << s.step[1]
                              << "): sample " << k << " channel " << c << ": " << got[k][c] << " vs "
                              << want.samples[k][c];
                return want.path;
            }
    return want.path;
}

// An image whose size lanes 2 and 3 keep the CLAMP whole-span-outside test
// quiet for zero lanes 2 and 3 of start and step (the host's promise).
struct SpanImage : Image {
    SpanImage(int w, int h, int pad = 0, Guard guard = Guard::None, uint64_t seed = 1)
        : Image(w, h, 1, pad, guard, seed) {
        desc.size[3] = 1.0f;
    }
};

class SpanLinear : public ::testing::TestWithParam<Build> {};

// Spans that select each case; "edge" and "clamp" name the expected path
// of each address mode.
struct Case {
    int w, h;
    Span s;
    const char* edge_path;
    const char* clamp_path;
};
const Case kCases[] = {
    // Whole span outside (CLAMP), padding samples included.
    {8, 8, {0, 10, {-10.5f, 2.5f}, {1, 0}}, "horizontal", "outside"},
    {8, 8, {0, 5, {-10, 2}, {-1, 0}}, "horizontal", "outside"},
    {8, 8, {0, 3, {2, 2}, {kInf, 0}}, "fractional", "outside"},
    // Zero step.
    {6, 4, {0, 1000, {3.7f, 2.2f}, {0, 0}}, "zero", "zero"},
    {6, 4, {0, 5, {-0.25f, 1.5f}, {-0.0f, 0.0f}}, "zero", "zero"},
    {6, 4, {0, 7, {kNaN, 0.5f}, {0, 0}}, "zero", "fractional"},
    {6, 4, {8388604, 5, {3.7f, 2.2f}, {0, 0}}, "per-group", "per-group"},
    // Per-group path.
    {9, 7, {0, 40, {-5.0f, 2.5f}, {0.01f, 1e-8f}}, "per-group", "outside"},
    {9, 7, {-3, 37, {-2.3f, -1.7f}, {0.61f, 0.37f}}, "per-group", "per-group"},
    {9, 7, {0, 30, {12.1f, 3.3f}, {-0.77f, 0.29f}}, "per-group", "per-group"},
    {6, 6, {0, 8, {2.5f, 1.5f}, {1e38f, 0.5f}}, "per-group", "per-group"},
    {9, 7, {0, 16, {2.5f, 2.5f}, {kNaN, 0.5f}}, "per-group", "per-group"},
    {9, 7, {0, 12, {1.0f, 2.5f}, {1.0f, 0.5f}}, "per-group", "per-group"},
    {9, 7, {0, 12, {1.0f, -3.0f}, {0.5f, 0.0f}}, "per-group", "outside"},
    // Fractional row.
    {16, 4, {0, 64, {-3.0f, 1.5f}, {0.5f, 0}}, "fractional", "fractional"},
    {16, 4, {0, 80, {40.0f, 1.5f}, {-0.75f, 0}}, "fractional", "fractional"},
    {16, 4, {0, 30, {1.3f, 1.75f}, {0.37f, 0}}, "fractional", "fractional"},
    {6, 2, {0, 1001, {5.4999f, 1.5f}, {0, 0}}, "fractional", "fractional"},
    {6, 2, {0, 12, {3.5f, 1.5f}, {1e-8f, 0}}, "fractional", "fractional"},
    {6, 3, {0, 12, {3.5f, 1.25f}, {1e-8f, 0}}, "fractional", "fractional"},
    {6, 3, {0, 12, {3.5f, 1.25f}, {-1e-8f, 0}}, "fractional", "fractional"},
    {9, 4, {0, 20, {3.0f, 1.5f}, {kNaN, 0}}, "fractional", "fractional"},
    // Sloped integral steps, all four sign cases.
    {16, 16, {0, 5, {1.5f, 1.5f}, {1, 1}}, "sloped", "sloped"},
    {16, 16, {0, 13, {1.5f, 1.5f}, {1, 1}}, "sloped", "sloped"},
    {16, 16, {0, 60, {5.5f, -20.5f}, {0, 1}}, "sloped", "sloped"},
    {16, 16, {0, 12, {14.5f, 14.5f}, {-1, -1}}, "sloped", "sloped"},
    {16, 16, {0, 40, {10.5f, 2.5f}, {-1, 1}}, "sloped", "sloped"},
    {16, 16, {0, 8, {2.5f, 2.5f}, {0, 1000}}, "sloped", "sloped"},
    {16, 16, {0, 24, {-3.25f, 1.75f}, {2, 1}}, "sloped", "sloped"},
    {16, 16, {0, 20, {2.75f, 14.25f}, {2, -3}}, "sloped", "sloped"},
    {8, 8, {0, 40, {-10.25f, -10.25f}, {1, 1}}, "sloped", "sloped"},
    {8, 8, {0, 32, {14.5f, -5.25f}, {-1, 1}}, "sloped", "sloped"},
    {8, 8, {0, 24, {0.5f, -20.5f}, {0, 3}}, "sloped", "sloped"},
    {8, 8, {0, 12, {0.25f, 2.5f}, {0, 1}}, "sloped", "sloped"},
    {8, 8, {0, 12, {7.75f, 2.5f}, {0, 1}}, "sloped", "sloped"},
    {4101, 8, {4096, 4, {0.5f + 1.0f / 8192, -4094.5f}, {1, 1}}, "sloped", "sloped"},
    // Horizontal integral steps, both directions, fills and straddling groups.
    {20, 6, {0, 40, {-5.3f, 2.7f}, {1, 0}}, "horizontal", "horizontal"},
    {20, 6, {0, 40, {24.3f, 2.7f}, {-1, 0}}, "horizontal", "horizontal"},
    {20, 6, {0, 40, {-5.3f, 0.2f}, {1, 0}}, "horizontal", "horizontal"},
    {20, 6, {0, 40, {-5.3f, 5.8f}, {1, 0}}, "horizontal", "horizontal"},
    {20, 6, {0, 40, {-5.3f, -0.4f}, {1, 0}}, "horizontal", "horizontal"},
    {20, 6, {0, 40, {24.3f, 6.4f}, {-1, 0}}, "horizontal", "horizontal"},
    {20, 6, {0, 40, {10.5f, 2.5f}, {1, 0}}, "horizontal", "horizontal"},
    {3, 4, {0, 12, {-1.7f, 1.7f}, {1, 0}}, "horizontal", "horizontal"},
    {100, 4, {0, 8, {-10.3f, 1.5f}, {50, 0}}, "horizontal", "horizontal"},
    {16, 4, {0, 32, {-20.5f, 0.75f}, {2, 0}}, "horizontal", "horizontal"},
    {8, 4, {0, 16, {20.5f, 1.5f}, {-2, 0}}, "horizontal", "horizontal"},
    {10, 4, {0, 16, {-7.5f, 1.5f}, {3, 0}}, "horizontal", "horizontal"},
    {32, 4, {0, 8, {2.75f, 3.75f}, {2, 0}}, "horizontal", "horizontal"},
    {2000, 3, {1000, 4, {0.3f, 1.5f}, {1, 0}}, "horizontal", "horizontal"},
    {20, 6, {-20, 8, {10.7f, 2.5f}, {1, 0}}, "horizontal", "outside"},
    {16, 4, {0, 4, {kNaN, 1.5f}, {1, 0}}, "horizontal", "fractional"},
    {16, 4, {0, 4, {2147483648.0f, 0.5f}, {-1073741824.0f, 0}}, "horizontal", "fractional"},
    {20, 6, {0, 5, {14.5f, 2.25f}, {1, 0}}, "horizontal", "horizontal"},
    {40, 6, {0, 37, {1.25f, 2.25f}, {1, 0}}, "horizontal", "horizontal"},
    {40, 6, {0, 39, {38.75f, 2.25f}, {-1, 0}}, "horizontal", "horizontal"},
    {40, 6, {0, 30, {39.5f, 2.5f}, {-1, 0}}, "horizontal", "horizontal"},
    {40, 6, {0, 30, {0.5f, 2.5f}, {3, 0}}, "horizontal", "horizontal"},
    {40, 6, {0, 30, {39.25f, 2.5f}, {-3, 0}}, "horizontal", "horizontal"},
    {40, 6, {0, 30, {39.25f, 2.5f}, {-2, 0}}, "horizontal", "horizontal"},
    // Transposed +-1 closing steps and their added groups.
    {9, 4, {0, 11, {1.7123f, 1.5f}, {1, 0}}, "horizontal", "horizontal"},
    {9, 4, {0, 11, {1.7123f, 2.75f}, {1, 0}}, "horizontal", "horizontal"},
    {9, 3, {0, 11, {1.7123f, 2.8f}, {1, 0}}, "horizontal", "horizontal"},
    {9, 3, {0, 11, {1.7123f, 0.2f}, {1, 0}}, "horizontal", "horizontal"},
    {12, 4, {-10, 12, {0.7123f, 1.5f}, {-1, 0}}, "horizontal", "horizontal"},
    {12, 2, {-10, 12, {0.7123f, 1.75f}, {-1, 0}}, "horizontal", "horizontal"},
    {16, 4, {0, 16, {14.7123f, 1.5f}, {-1, 0}}, "horizontal", "horizontal"},
    {14, 4, {0, 16, {2.75f, 1.5f}, {1, 0}}, "horizontal", "horizontal"},
    {14, 2, {0, 16, {2.75f, 1.75f}, {1, 0}}, "horizontal", "horizontal"},
    {16, 4, {0, 12, {10.75f, 1.5f}, {-1, 0}}, "horizontal", "horizontal"},
    {16, 4, {0, 4, {3.75f, 1.5f}, {-1, 0}}, "horizontal", "horizontal"},
    {26, 4, {0, 24, {25.25f, 1.5f}, {-1, 0}}, "horizontal", "horizontal"},
    {27, 4, {0, 24, {1.25f, 1.5f}, {1, 0}}, "horizontal", "horizontal"},
};

TEST_P(SpanLinear, EveryCaseGivesTheValuesOfItsRule) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    for (const Case& c : kCases) {
        SpanImage img(c.w, c.h, 1, Guard::None, uint64_t(c.w) * 31 + c.h);
        for (bool edge : {true, false})
            for (bool transposed : {false, true}) {
                std::string path = check(b, edge, transposed, img, c.s);
                EXPECT_EQ(path, edge ? c.edge_path : c.clamp_path)
                    << (edge ? "edge" : "clamp") << " start (" << c.s.start[0] << ", " << c.s.start[1] << ") step ("
                    << c.s.step[0] << ", " << c.s.step[1] << ")";
            }
    }
}

// Which groups go to the four-lane read and to a single-pixel read, on
// spans whose division is known: checked on the model the reads are
// compared with.
TEST(SpanLinearModel, DividesKnownSpansAsExpected) {
    struct Known {
        int w, h;
        Span s;
        bool edge, transposed;
        int four_lane, single;
    };
    const Known known[] = {
        {20, 6, {0, 40, {-5.3f, 2.7f}, {1, 0}}, true, false, 2, 2},
        {20, 6, {0, 40, {-5.3f, 2.7f}, {1, 0}}, true, true, 2, 2},
        {20, 6, {0, 40, {-5.3f, 2.7f}, {1, 0}}, false, false, 2, 0},
        {20, 6, {0, 40, {24.3f, 2.7f}, {-1, 0}}, false, true, 2, 0},
        {3, 4, {0, 12, {-1.7f, 1.7f}, {1, 0}}, true, false, 2, 1},
        {100, 4, {0, 8, {-10.3f, 1.5f}, {50, 0}}, true, false, 1, 1},
        {9, 4, {0, 11, {1.7123f, 1.5f}, {1, 0}}, true, true, 0, 1},
        {9, 4, {0, 11, {1.7123f, 1.5f}, {1, 0}}, true, false, 1, 1},
        {12, 4, {-10, 12, {0.7123f, 1.5f}, {-1, 0}}, true, true, 0, 0},
        {12, 4, {-10, 12, {0.7123f, 1.5f}, {-1, 0}}, false, false, 1, 0},
        {16, 4, {0, 16, {14.7123f, 1.5f}, {-1, 0}}, true, true, 1, 0},
        {16, 4, {0, 4, {3.75f, 1.5f}, {-1, 0}}, true, false, 0, 0},
        {9, 3, {0, 11, {1.7123f, 2.8f}, {1, 0}}, false, true, 1, 0},
        {9, 3, {0, 11, {1.7123f, 0.2f}, {1, 0}}, false, true, 0, 0},
        {9, 3, {0, 11, {1.7123f, 0.2f}, {1, 0}}, false, false, 1, 0},
        {16, 16, {0, 60, {5.5f, -20.5f}, {0, 1}}, true, false, 12, 0},
        {16, 16, {0, 60, {5.5f, -20.5f}, {0, 1}}, false, false, 7, 0},
        {16, 16, {0, 40, {10.5f, 2.5f}, {-1, 1}}, true, false, 8, 0},
        {16, 16, {0, 40, {10.5f, 2.5f}, {-1, 1}}, false, false, 1, 0},
        {16, 16, {0, 13, {1.5f, 1.5f}, {1, 1}}, true, false, 1, 0},
        {8, 8, {0, 40, {-10.25f, -10.25f}, {1, 1}}, false, false, 2, 0},
        {8, 8, {0, 32, {14.5f, -5.25f}, {-1, 1}}, false, true, 2, 0},
        {8, 8, {0, 24, {0.5f, -20.5f}, {0, 3}}, false, false, 5, 0},
        {16, 4, {0, 64, {-3.0f, 1.5f}, {0.5f, 0}}, true, false, 9, 0},
        {16, 4, {0, 64, {-3.0f, 1.5f}, {0.5f, 0}}, false, false, 8, 0},
        {16, 4, {0, 80, {40.0f, 1.5f}, {-0.75f, 0}}, false, false, 8, 0},
        {6, 4, {0, 1000, {3.7f, 2.2f}, {0, 0}}, false, true, 0, 1},
    };
    SpanModelReads dummy;
    dummy.read4 = [](const float*, const float*) { return std::array<Px, 4>{}; };
    dummy.read1 = [](const float*) { return Px{}; };
    for (const Known& k : known) {
        SpanImage img(k.w, k.h);
        float start[4] = {k.s.start[0], k.s.start[1], 0, 0}, step[4] = {k.s.step[0], k.s.step[1], 0, 0};
        SpanModelResult r = model_linear_span(img, k.edge, k.transposed, k.s.first, k.s.count, start, step, dummy);
        EXPECT_EQ(r.four_lane_calls, k.four_lane)
            << k.w << "x" << k.h << " start (" << k.s.start[0] << ", " << k.s.start[1] << ") "
            << (k.edge ? "edge" : "clamp") << (k.transposed ? " transposed" : "");
        EXPECT_EQ(r.single_calls, k.single) << k.w << "x" << k.h << " start (" << k.s.start[0] << ")";
    }
}

// Integral rows at steps +1 and -1 walk the row four new pixels per group,
// two groups at a time, and close with one or two groups (the transposed
// reads with an added group at the row's end). Every phase of the first
// group against those pairs, runs of odd and even length, lone last groups
// and runs that end exactly at the row's end, on the first row (guard page
// before the image) and on the last (guard page after it).
TEST_P(SpanLinear, UnitStepRowRunsOfEveryPhaseStayInsideTheRow) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    struct Row {
        int w;
        float y;  // start y: row 0 (and a border row under CLAMP) or the last two rows
        Guard guard;
    };
    const Row rows[] = {
        {13, 0.25f, Guard::Before}, {20, 1.75f, Guard::After}, {27, 2.2f, Guard::After}, {24, 0.75f, Guard::Before}};
    for (const Row& r : rows) {
        SpanImage img(r.w, 3, 0, r.guard, uint64_t(r.w));
        for (int phase = 0; phase < 9; ++phase)
            for (float dx : {1.0f, -1.0f}) {
                // First taps from column phase on (step +1), or down from
                // column w - 1 - phase; fractions that blend and one that
                // rounds in the four-lane read's coordinates.
                float fraction = phase % 2 ? 0.25f : 0.7123f;
                float x = dx > 0 ? phase + 0.5f + fraction : r.w - 1 - phase + 0.5f + fraction;
                for (uint64_t count : {uint64_t(r.w - phase), uint64_t(r.w - phase - 4), uint64_t(r.w + 3)})
                    for (bool edge : {true, false})
                        for (bool transposed : {false, true})
                            EXPECT_EQ(check(b, edge, transposed, img, Span{0, count, {x, r.y}, {dx, 0}}), "horizontal")
                                << r.w << " start " << x << " step " << dx << " count " << count;
            }
    }
}

TEST_P(SpanLinear, CountZeroWritesNothing) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    SpanImage img(8, 8);
    // A size lane 2 of -1 trips the CLAMP test for every span.
    {
        SpanImage odd(8, 8);
        odd.desc.size[2] = -1.0f;
        for (bool transposed : {false, true}) {
            std::vector<Px> r = run_span(b, false, transposed, odd, Span{0, 6, {2.5f, 2.5f}, {0.5f, 0.25f}});
            for (const Px& p : r)
                for (float v : p) EXPECT_EQ(float_bits(v), 0u);
        }
    }
    for (const Span& s :
         {Span{0, 0, {1.5f, 1.5f}, {0, 0}}, Span{0, 0, {-10.5f, 2.5f}, {1, 0}}, Span{0, 0, {1.5f, 1.5f}, {0.3f, 0.2f}}})
        for (bool edge : {true, false})
            for (bool transposed : {false, true}) EXPECT_TRUE(run_span(b, edge, transposed, img, s).empty());
}

// The fast run blends with the start weight, not the sample's own.
TEST_P(SpanLinear, FastRunUsesTheStartWeight) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    SpanImage img(2000, 3);
    img.set(999, 1, 0, 5, 5, 5, 5);
    img.set(1000, 1, 0, 6, 6, 6, 6);
    for (bool edge : {true, false})
        for (bool transposed : {false, true}) {
            std::vector<Px> r = run_span(b, edge, transposed, img, Span{1000, 4, {0.3f, 1.5f}, {1, 0}});
            EXPECT_EQ(r[0][0], 5.800000190734863f);
        }
}

// The per-group path blends a pixel with itself where the four-lane read
// keeps it: -0.0 becomes +0.0, an infinity NaN.
TEST_P(SpanLinear, PerGroupPathNeverSkipsABlend) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    SpanImage img(9, 7);
    img.set(0, 2, 0, -0.0f, kInf, 1.25f, -0.0f);
    for (bool transposed : {false, true}) {
        std::vector<Px> r = run_span(b, true, transposed, img, Span{0, 8, {-5.0f, 2.5f}, {0.01f, 1e-8f}});
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(float_bits(r[k][0]), 0u);
            EXPECT_TRUE(std::isnan(r[k][1]));
            EXPECT_EQ(r[k][2], 1.25f);
        }
    }
    // CLAMP: huge x gives +0.0 by guarded blends of zeros, infinite x NaN.
    SpanImage img2(6, 6);
    for (bool transposed : {false, true}) {
        std::vector<Px> r = run_span(b, false, transposed, img2, Span{0, 8, {2.5f, 1.5f}, {1e38f, 0.5f}});
        for (int k = 1; k < 4; ++k)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(float_bits(r[k][c]), 0u) << k;
        for (int k = 4; k < 8; ++k)
            for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isnan(r[k][c])) << k;
    }
}

// The transposed CLAMP read blends an all-integral fractional-row group with
// itself; the interleaved one copies it.
TEST_P(SpanLinear, FractionalRowSkippingDiffersByLayoutUnderClamp) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    SpanImage img(6, 3);
    // The interleaved read keeps -0.0 in the upper row's x "blend"; the y
    // blend with a denormal then stays -0.0 there and +0.0 transposed.
    img.set(3, 1, 0, -0.0f, 1.0f, 2.0f, 3.0f);
    img.set(3, 2, 0, -1e-45f, 1.0f, 2.0f, 3.0f);
    Span s{0, 4, {3.5f, 1.75f}, {1e-8f, 0}};
    std::vector<Px> in = run_span(b, false, false, img, s), tr = run_span(b, false, true, img, s);
    EXPECT_EQ(float_bits(in[0][0]), 0x80000000u);
    EXPECT_EQ(float_bits(tr[0][0]), 0u);
    EXPECT_EQ(in[0][1], tr[0][1]);
}

// Random spans around guarded images: no access outside the image, the
// model's values, and the same output in every build.
TEST_P(SpanLinear, AnySpanStaysInsideTheImage) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    std::mt19937 rng(4242);
    const float specials[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e9f, -3e9f, 1073741824.0f, 0.0f, -0.0f, 0.5f};
    auto coordinate = [&](int extent) {
        switch (rng() % 6) {
            case 0: return specials[rng() % 11];
            case 1: return float(int(rng() % (3 * extent)) - extent) + 0.5f;
            case 2: return float(int(rng() % (3 * extent)) - extent) + float(rng() % 4) * 0.25f;
            default: return std::uniform_real_distribution<float>(-2.0f * extent, 3.0f * extent)(rng);
        }
    };
    auto step = [&]() {
        switch (rng() % 7) {
            case 0: return specials[rng() % 11];
            case 1: return 0.0f;
            case 2:
            case 3: return float(int(rng() % 9) - 4);
            case 4: return float(int(rng() % 201) - 100);
            default: return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng);
        }
    };
    std::map<std::string, int> paths;
    for (int round = 0; round < 300; ++round) {
        int w = 1 + rng() % 23, h = 1 + rng() % 7;
        SpanImage img(w, h, rng() % 2, round % 2 ? Guard::After : Guard::Before, round);
        Span s{int32_t(rng() % 40) - 20, uint64_t(rng() % 41), {coordinate(w), coordinate(h)}, {step(), step()}};
        if (rng() % 2 == 0) s.step[1] = 0.0f;
        for (bool edge : {true, false})
            for (bool transposed : {false, true}) {
                ++paths[check(b, edge, transposed, img, s)];
                for (Build other : kBuilds) {
                    if (other == b || !cpu_has(other)) continue;
                    std::vector<Px> x = run_span(b, edge, transposed, img, s),
                                    y = run_span(other, edge, transposed, img, s);
                    for (size_t k = 0; k < x.size(); ++k)
                        for (int c = 0; c < 4; ++c)
                            ASSERT_TRUE(same(x[k][c], y[k][c])) << build_name(other) << " sample " << k;
                }
            }
    }
    // The spans took every path the model names, and no other.
    const std::set<std::string> kPaths = {"empty",      "outside", "zero",      "per-group",
                                          "fractional", "sloped",  "horizontal"};
    for (const std::string& p : kPaths) EXPECT_GT(paths[p], 0) << "no span took the " << p << " path";
    EXPECT_EQ(paths.size(), kPaths.size()) << "a path the model does not name";
}

// A span that stands still (step 0) is the table's single-pixel read at its
// start, in both layouts. (A start of -inf goes to the per-group path, which
// blends every axis, and is left out.)
TEST_P(SpanLinear, StandingSpanIsTheTablesSinglePixelRead) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    MorvelSlot table_read = slot(b, true, int(MORVEL_T_READ_2D_FF) + UN_LINEAR_EDGE);
    const float values[] = {kNaN, kInf, -5.0f, -0.0f, 0.0f, 0.25f, 0.5f,  1.0f, 1.7f,
                            2.5f, 3.5f, 4.0f,  4.75f, 5.0f, 5.5f,  12.0f, 1e30f};
    auto standing = [&](const Image& img, float x, float y, bool transposed) {
        std::vector<Px> r = run_span(b, true, transposed, img, Span{0, 4, {x, y}, {0, 0}});
        std::vector<Vec4> v;
        for (const Px& p : r) v.push_back(Vec4::of(p[0], p[1], p[2], p[3]));
        return v;
    };
    for (int size : {1, 6}) {
        Image img(size, size == 1 ? 1 : 5, 1, 1, Guard::After, 3 + size);
        img.set(0, 0, 0, -0.0f, kInf, -kInf, 1.0f);
        for (float x : values)
            for (float y : values) {
                Vec4 want = call_read1(b, table_read, &img.desc, Vec4::of(x, y, kNaN, -kInf));
                for (bool transposed : {false, true})
                    for (const Vec4& got : standing(img, x, y, transposed))
                        EXPECT_TRUE(same_result(want, got)) << x << ", " << y << (transposed ? " transposed" : "")
                                                            << ": " << to_string(got) << " vs " << to_string(want);
            }
    }
    // Pixel centres give the pixel bit for bit.
    Image img(4, 5);
    for (bool transposed : {false, true})
        for (const Vec4& got : standing(img, 2.5f, 3.5f, transposed))
            for (int c = 0; c < 4; ++c) EXPECT_EQ(got.f(c), img.pixel(2, 3)[c]);
}

INSTANTIATE_TEST_SUITE_P(Builds, SpanLinear, ::testing::ValuesIn(kBuilds), BuildParamName());

}  // namespace
