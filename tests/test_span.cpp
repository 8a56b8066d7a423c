// The generic span reads, through the span blocks of both table kinds: the
// frame (group count, line parameters, coordinates, stores) and every group
// against the four-lane read of the same sampler, layout and build.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const int kGenericSamplers[] = {0, 2, 8, 10, 11, 12, 16, 24, 25, 26, 27, 28};

// Output arrays with canaries around them, 16-byte aligned.
constexpr uint32_t kCanary = 0xC0C0A5A5u;
struct Output {
    static constexpr size_t kPad = 16;  // floats before and after
    std::vector<uint32_t> storage;
    size_t floats;
    explicit Output(size_t n) : storage(n + 2 * kPad + 4, kCanary), floats(n) {}
    float* data() {
        uintptr_t p = reinterpret_cast<uintptr_t>(storage.data() + kPad);
        return reinterpret_cast<float*>((p + 15) & ~uintptr_t(15));
    }
    uint32_t bits(size_t i) {
        uint32_t b;
        std::memcpy(&b, data() + i, 4);
        return b;
    }
    // Every word outside [0, written) still holds the canary.
    bool untouched_outside(size_t written) {
        const uint32_t* begin = reinterpret_cast<const uint32_t*>(data());
        for (const uint32_t* p = storage.data(); p < storage.data() + storage.size(); ++p)
            if ((p < begin || p >= begin + written) && *p != kCanary) return false;
        return true;
    }
};

struct Span {
    int32_t first;
    uint64_t count;
    Vec4 start, step;
};

// Calls a span read; the output is one Pixel array or four channel arrays.
int32_t call_span(Build b, bool transposed, int mode, const Image& img, const Span& s, float* const* out) {
    MorvelSlot fn = slot(b, transposed, (transposed ? int(MORVEL_T_READ_SPAN_2D_FF) : int(MORVEL_I_READ_SPAN_2D_FF)) + mode);
    alignas(32) CallFrame frame;
    fill_garbage(frame, 11);
    std::memcpy(frame.vin[0], s.start.bits, 16);
    std::memcpy(frame.vin[1], s.step.bits, 16);
    StackImage stack;
    int outputs = transposed ? 4 : 1;
#if defined(__x86_64__)
    frame.gp[0] = reinterpret_cast<uintptr_t>(&img.desc);
    frame.gp[1] = uint32_t(s.first) | 0xDEAD000000000000ull;  // upper half is garbage to an int32
    frame.gp[2] = s.count;
    for (int i = 0; i < outputs && i < 3; ++i) frame.gp[3 + i] = reinterpret_cast<uintptr_t>(out[i]);
    if (transposed) stack.ptr(out[3]);
#else
    stack.ptr(&img.desc);
    stack.u32(uint32_t(s.first));
    stack.u64(s.count, 4);
    for (int i = 0; i < outputs; ++i) stack.ptr(out[i]);
#endif
    call_frame(b, fn, frame, stack.bytes, stack.size());
    return int32_t(frame.ret[0]);
}

// The four-lane read of the same sampler and layout, floats 0-15.
std::vector<uint32_t> read4(Build b, bool transposed, int mode, const Image& img, const Vec4& x, const Vec4& y) {
    MorvelSlot fn = slot(b, transposed, (transposed ? int(MORVEL_T_READ4_2D_FF) : int(MORVEL_I_READ4_2D_FF)) + mode);
    std::array<uint32_t, 16> r = four_lane_result(b, call(b, fn, {reinterpret_cast<uintptr_t>(&img.desc)}, {x, y}));
    return std::vector<uint32_t>(r.begin(), r.end());
}

// The frame's coordinates of group g, formed as the span forms them.
void group_coordinates(const Span& s, const ImageDescriptor& d, uint64_t g, Vec4& x, Vec4& y) {
    float t[4];
    for (int i = 0; i < 4; ++i) t[i] = float(int32_t(uint32_t(s.first) + uint32_t(d.runtime_constants->lane_index_vector[i])));
    for (uint64_t k = 0; k < g; ++k)
        for (int i = 0; i < 4; ++i) t[i] = t[i] + d.runtime_constants->group_step_vector[i];
    float x0 = s.start.f(0), y0 = s.start.f(1), dx = s.step.f(0), dy = s.step.f(1);
    for (int i = 0; i < 4; ++i) {
        x.bits[i] = float_bits(x0 + dx * t[i]);
        y.bits[i] = float_bits(y0 + dy * t[i]);
    }
}

// Runs one span in one layout and compares every group with the four-lane
// read at the frame's coordinates; checks that nothing else is written.
void check_span(Build b, bool transposed, int mode, const Image& img, const Span& s) {
    uint64_t groups = (s.count + 3) / 4;
    std::vector<Output> outs;
    for (int i = 0; i < (transposed ? 4 : 1); ++i) outs.emplace_back(size_t(groups) * (transposed ? 4 : 16));
    float* ptrs[4] = {};
    for (size_t i = 0; i < outs.size(); ++i) ptrs[i] = outs[i].data();
    ASSERT_EQ(call_span(b, transposed, mode, img, s, ptrs), 0);
    for (auto& o : outs) ASSERT_TRUE(o.untouched_outside(o.floats)) << "wrote outside its " << groups << " groups";
    for (uint64_t g = 0; g < groups; ++g) {
        Vec4 x, y;
        group_coordinates(s, img.desc, g, x, y);
        std::vector<uint32_t> expected = read4(b, transposed, mode, img, x, y);
        for (int k = 0; k < 16; ++k) {
            uint32_t got = transposed ? outs[k / 4].bits(4 * g + k % 4) : outs[0].bits(16 * g + k);
            bool nan_both = std::isnan(bits_float(expected[k])) && std::isnan(bits_float(got));
            ASSERT_TRUE(got == expected[k] || nan_both)
                << build_name(b) << " mode " << mode << (transposed ? " transposed" : "") << " group " << g
                << " float " << k << ": " << std::hex << got << " vs " << expected[k];
        }
    }
}

class GenericSpan : public ::testing::TestWithParam<Build> {};

TEST_P(GenericSpan, EveryGroupIsTheFourLaneReadAtTheFrameCoordinates) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(9, 6, 1, 2);
    const Span spans[] = {
        {0, 1, Vec4::of(0.5f, 0.5f, 0, 0), Vec4::of(1.0f, 0.0f, 0, 0)},        // one group for count 1
        {0, 3, Vec4::of(2.25f, 1.5f, 0, 0), Vec4::of(0.5f, 0.25f, 0, 0)},
        {-3, 5, Vec4::of(4.0f, 3.0f, 0, 0), Vec4::of(0.75f, -0.5f, 0, 0)},      // before and at the start
        {7, 21, Vec4::of(1.1f, 0.9f, 0, 0), Vec4::of(0.3f, 0.2f, 0, 0)},
        {0, 12, Vec4::of(3.5f, 2.5f, 0, 0), Vec4::of(0.0f, 0.0f, 0, 0)},        // every sample at the start
        {16777212, 8, Vec4::of(1.0f, 1.0f, 0, 0), Vec4::of(1e-7f, 0.0f, 0, 0)},  // parameters round past 2^24
        {0, 16, Vec4::of(-2.0f, 2.5f, 0, 0), Vec4::of(1.0f, 0.0f, 0, 0)},       // along a row, across the edges
    };
    for (int mode : kGenericSamplers) {
        bool normalized = mode & 8;
        for (Span s : spans) {
            if (normalized) {
                s.start = Vec4::of(s.start.f(0) / 9.0f, s.start.f(1) / 6.0f, 0, 0);
                s.step = Vec4::of(s.step.f(0) / 9.0f, s.step.f(1) / 6.0f, 0, 0);
            }
            // NONE keeps every sample inside the image: only spans that stay inside.
            if ((mode & 7) == 0 && s.first != 0 && s.count != 12) continue;
            if ((mode & 7) == 0 && s.step.f(0) != 0) continue;
            for (bool transposed : {false, true}) check_span(b, transposed, mode, img, s);
        }
    }
}

TEST_P(GenericSpan, FrameEdgeCases) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(8, 8);
    // Count 0 writes nothing and returns 0.
    for (bool transposed : {false, true}) {
        Output o(16);
        float* ptrs[4] = {o.data(), o.data(), o.data(), o.data()};
        ASSERT_EQ(call_span(b, transposed, 26, img, Span{0, 0, Vec4::of(0.5f, 0.5f, 0, 0), Vec4::of(0.1f, 0, 0, 0)}, ptrs), 0);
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
    for (int mode : {2, 10, 18 - 16 + 24, 25}) {
        for (const Span& s : spans)
            for (bool transposed : {false, true}) check_span(b, transposed, mode, img, s);
    }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, GenericSpan, ::testing::ValuesIn(kBuilds),
                         [](const auto& info) { return std::string(build_name(info.param)); });

}  // namespace
