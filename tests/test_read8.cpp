// The eight-lane 2D reads through their blocks: two four-lane reads (lanes
// 0-3, then 4-7) joined into the caller's buffer, each half deciding alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "host.h"

namespace {

struct alignas(32) Buffer {
    uint32_t f[32 + 16];  // 32 floats and a canary tail
};

// Calls an eight-lane read with lanes x[8], y[8] into `out`.
uintptr_t call_read8(Build b, bool transposed, int mode, const ImageDescriptor* d, const float* x, const float* y,
                     void* out) {
    return ::call_read8(b, layout_slot(b, transposed, MORVEL_T_READ8_2D_FF, MORVEL_I_READ8_2D_FF, mode), d, x, y, out,
                        5);
}

// The four-lane read of the same sampler and layout: floats 0-15.
void read4(Build b, bool transposed, int mode, const ImageDescriptor* d, const float* x, const float* y,
           uint32_t* out) {
    MorvelSlot fn = read4_2d_slot(b, transposed, mode);
    Vec4 vx, vy;
    std::memcpy(vx.bits, x, 16);
    std::memcpy(vy.bits, y, 16);
    std::array<uint32_t, 16> r = four_lane_result(b, call(b, fn, {reinterpret_cast<uintptr_t>(d)}, {vx, vy}));
    std::memcpy(out, r.data(), 64);
}

// The buffer two four-lane reads give, joined by the layout's rule.
void expected8(Build b, bool transposed, int mode, const ImageDescriptor* d, const float* x, const float* y,
               uint32_t* out) {
    uint32_t first[16], second[16];
    read4(b, transposed, mode, d, x, y, first);
    read4(b, transposed, mode, d, x + 4, y + 4, second);
    for (int k = 0; k < 16; ++k) {
        if (transposed) {
            out[8 * (k / 4) + k % 4] = first[k];
            out[8 * (k / 4) + 4 + k % 4] = second[k];
        } else {
            out[k] = first[k];
            out[16 + k] = second[k];
        }
    }
}

class EightLane : public ::testing::TestWithParam<Build> {};

// Images small enough for the unrolled gathers and one of 1.1 MiB, on which
// the reads walk their lanes in a loop (a linear read both groups' lanes in
// one loop where both gather with the same blends).
TEST_P(EightLane, IsTwoFourLaneReadsJoined) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    for (int width : {11, 1024}) {
        const int height = width == 11 ? 7 : 72;
        Image img(width, height, 1, 1);
        img.pixel(5, 3)[1] = kInf;  // a blend where a half skips it shows
        const float W = float(width), H = float(height);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> ux(0.6f, W - 0.6f), uy(0.6f, H - 0.6f), out(-2.0f, W + 2.0f),
            out_none(-0.9f, W + 2.0f);
        for (int mode : kFloatSamplers) {
            // Under NONE the caller keeps every index inside the image: its
            // lanes leave it only where the rules bring them back (c in
            // (-1, 0), or beyond the upper edge).
            const bool none = (mode & 7) == MORVEL_ADDRESS_NONE;
            constexpr int kKinds = 8;
            for (int trial = 0; trial < 2 * kKinds; ++trial) {
                const bool second = trial >= kKinds;
                alignas(32) float x[8], y[8];
                for (int i = 0; i < 8; ++i) {
                    // Runs along a row, scattered lanes, scattered lanes
                    // with some outside the image, one half on pixel
                    // centres and the other off them, one half wholly
                    // outside the image, one half a run and the other
                    // scattered, or each half down a column that drifts
                    // across it (or along a row that drifts down it; each
                    // either way round).
                    const bool in_half = (i < 4) == second;
                    switch (trial % kKinds) {
                        case 0:
                        case 1: x[i] = 1.5f + i + (second ? 0.25f : 0.0f), y[i] = 3.5f; break;
                        case 2: x[i] = ux(rng), y[i] = uy(rng); break;
                        case 3: x[i] = i % 3 ? ux(rng) : none ? out_none(rng) : out(rng), y[i] = uy(rng); break;
                        case 4:
                            x[i] = 5.5f + 2 * i + (i < 4 ? 0.0f : 0.3f), y[i] = (i < 4 ? 3.5f : 2.8f) + i % 2;
                            if (second) std::swap(x[i], y[i]);
                            break;
                        case 5: x[i] = in_half ? ux(rng) : none ? W + 1.5f + i : -1.5f - i, y[i] = uy(rng); break;
                        case 6: x[i] = in_half ? ux(rng) : 1.5f + i, y[i] = in_half ? uy(rng) : 2.5f; break;
                        case 7:
                            x[i] = 4.5f + 0.4f * (i % 4) + (i < 4 ? 0.0f : 0.3f), y[i] = 0.5f + 1.5f * (i % 4);
                            if (second) std::swap(x[i], y[i]);
                            break;
                    }
                    if (is_normalized(mode)) x[i] /= W, y[i] /= H;
                }
                for (bool transposed : {false, true}) {
                    Buffer buf;
                    std::memset(&buf, 0xEE, sizeof buf);
                    uintptr_t ret = call_read8(b, transposed, mode, &img.desc, x, y, buf.f);
                    EXPECT_EQ(ret, reinterpret_cast<uintptr_t>(buf.f)) << "returns the buffer";
                    uint32_t want[32];
                    expected8(b, transposed, mode, &img.desc, x, y, want);
                    for (int k = 0; k < 32; ++k) {
                        bool nan_both = std::isnan(bits_float(want[k])) && std::isnan(bits_float(buf.f[k]));
                        ASSERT_TRUE(buf.f[k] == want[k] || nan_both) << build_name(b) << " " << width << " wide, mode "
                                                                     << mode << " trial " << trial << " float " << k;
                    }
                    for (int k = 32; k < 48; ++k) ASSERT_EQ(buf.f[k], 0xEEEEEEEEu) << "wrote past the buffer";
                }
            }
        }
    }
}

// Consecutive pixels of one row come back as pixels; a lane outside under
// CLAMP is the border alone; blend skipping is decided per half.
TEST_P(EightLane, HalvesDecideAlone) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(12, 4);
    alignas(32) float x[8], y[8];
    for (int i = 0; i < 8; ++i) x[i] = 2.5f + i, y[i] = 1.5f;
    Buffer buf;
    call_read8(b, false, 0, &img.desc, x, y, buf.f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(std::memcmp(buf.f + 4 * i, img.pixel(2 + i, 1), 16), 0) << i;
    call_read8(b, true, 0, &img.desc, x, y, buf.f);
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(buf.f[8 * c + i], float_bits(img.pixel(2 + i, 1)[c]));

    x[6] = -3.0f;  // outside under CLAMP
    call_read8(b, false, 1, &img.desc, x, y, buf.f);
    for (int i = 0; i < 8; ++i) {
        if (i == 6)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(buf.f[4 * i + c], 0u);
        else
            EXPECT_EQ(std::memcmp(buf.f + 4 * i, img.pixel(2 + i, 1), 16), 0) << i;
    }

    // Lanes 0 and 4 at the centre of a pixel with an infinite red: group 0
    // sits on centres and keeps it, group 1 has a lane off centre and blends
    // every lane, turning it into NaN.
    img.pixel(3, 2)[0] = kInf;
    for (int i = 0; i < 8; ++i) x[i] = 3.5f, y[i] = 2.5f;
    x[7] = 3.75f;
    call_read8(b, false, 16, &img.desc, x, y, buf.f);
    EXPECT_EQ(buf.f[0], float_bits(kInf));
    EXPECT_TRUE(std::isnan(bits_float(buf.f[16])));
}

// Both groups' lanes read at once where their blends agree: every lane
// with two taps along both axes, or under CLAMP_TO_EDGE one tap along an
// axis in every lane; a group of the two with other blends decides alone,
// and shared rows (one-row runs) change neither. Against two four-lane reads, and
// where nothing is blended against the pixels as stored (special values
// in every pixel show any blend).
TEST_P(EightLane, CellsOfBothGroupsDecideAsEachGroup) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(16, 12, 1, 1);
    const uint32_t specials[] = {0x7F800000u, 0x80000000u, 0x7FC12345u, 0xFF800000u};
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) std::memcpy(img.pixel(x, y) + (x + y) % 4, &specials[(x + 2 * y) % 4], 4);
    struct Case {
        const char* what;
        float x[8], y[8];
        int unblended;   // lanes that return their pixel as stored (x clamped to the row)
        bool edge_only;  // outside the image: CLAMP_TO_EDGE only
    };
    const Case cases[] = {
        {"between centres",
         {1.7f, 3.2f, 4.9f, 6.1f, 7.3f, 8.8f, 10.2f, 11.6f},
         {1.2f, 1.6f, 2.1f, 2.7f, 3.3f, 3.6f, 4.2f, 4.9f},
         0,
         false},
        {"left of the image on row centres",
         {-3.0f, -1.0f, 0.25f, -9.0f, 0.1f, -0.5f, -kInf, 0.0f},
         {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f},
         0xFF,
         true},
        {"left of the image, rows between centres",
         {-3.0f, -1.0f, 0.25f, -9.0f, 0.1f, -0.5f, -kInf, 0.0f},
         {0.7f, 1.8f, 2.6f, 3.9f, 4.2f, 5.7f, 6.6f, 7.2f},
         0,
         true},
        {"right of the image, one group on row centres",
         {16.0f, 17.0f, 15.75f, kInf, 16.0f, 17.0f, 15.75f, kInf},
         {0.5f, 1.5f, 2.5f, 3.5f, 4.7f, 5.5f, 6.5f, 7.5f},
         0x0F,
         true},
        {"one group on centres, the other between them",
         {2.5f, 3.5f, 5.5f, 7.5f, 2.7f, 3.2f, 5.9f, 7.1f},
         {1.5f, 2.5f, 3.5f, 4.5f, 1.7f, 2.2f, 3.9f, 4.1f},
         0x0F,
         false},
        {"the second group on one row",
         {1.7f, 3.2f, 4.9f, 6.1f, 7.3f, 8.3f, 9.3f, 10.3f},
         {1.2f, 1.6f, 2.1f, 2.7f, 3.3f, 3.3f, 3.3f, 3.3f},
         0,
         false},
        {"the first group on one row",
         {1.7f, 2.7f, 3.7f, 4.7f, 7.3f, 8.8f, 10.2f, 11.6f},
         {9.6f, 9.6f, 9.6f, 9.6f, 3.3f, 3.6f, 4.2f, 4.9f},
         0,
         false},
    };
    for (const Case& c : cases) {
        for (int mode : kLinearSamplers) {
            if (c.edge_only && address_of(mode) != MORVEL_ADDRESS_CLAMP_TO_EDGE) continue;
            alignas(32) float x[8], y[8];
            for (int i = 0; i < 8; ++i)
                x[i] = is_normalized(mode) ? c.x[i] / 16 : c.x[i], y[i] = is_normalized(mode) ? c.y[i] / 12 : c.y[i];
            for (bool transposed : {false, true}) {
                Buffer buf;
                call_read8(b, transposed, mode, &img.desc, x, y, buf.f);
                uint32_t want[32];
                expected8(b, transposed, mode, &img.desc, x, y, want);
                for (int k = 0; k < 32; ++k) {
                    bool nan_both = std::isnan(bits_float(want[k])) && std::isnan(bits_float(buf.f[k]));
                    ASSERT_TRUE(buf.f[k] == want[k] || nan_both)
                        << build_name(b) << " " << c.what << ", mode " << mode << " float " << k;
                }
                for (int i = 0; i < 8; ++i) {
                    if (!(c.unblended >> i & 1)) continue;
                    const float* p = img.pixel(c.x[i] < 0.0f ? 0 : c.x[i] >= 15.0f ? 15 : int(c.x[i]), int(c.y[i]));
                    for (int ch = 0; ch < 4; ++ch)
                        EXPECT_EQ(buf.f[transposed ? 8 * ch + i : 4 * i + ch], float_bits(p[ch]))
                            << build_name(b) << " " << c.what << ", mode " << mode << " lane " << i;
                }
            }
        }
    }
}

// All eight samples are taken before the first store: a buffer over the
// image's own pixels changes no sample of the same call.
// (On the small image the lanes gather; on the large one, of 1.1 MiB,
// they walk in a loop.)
TEST_P(EightLane, BufferOverTheImage) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    for (int width : {8, 1024}) {
        const int height = width == 8 ? 4 : 72;
        Image img(width, height);
        Image copy(width, height);
        std::memcpy(copy.pixel(0, 0), img.pixel(0, 0), size_t(width) * height * 16);
        alignas(32) float x[8], y[8];
        for (int i = 0; i < 8; ++i) x[i] = 7.5f - i, y[i] = 0.5f;  // row 0, right to left
        for (int mode : {0, 18}) {                                 // nearest; linear off the centres
            if (mode == 18)
                for (int i = 0; i < 8; ++i) x[i] += 0.25f, y[i] += 0.5f;
            uint32_t want[32];
            expected8(b, false, mode, &copy.desc, x, y, want);
            call_read8(b, false, mode, &img.desc, x, y, img.pixel(0, 0));  // the buffer is row 0 itself
            EXPECT_EQ(std::memcmp(img.pixel(0, 0), want, 128), 0) << width << " wide, mode " << mode;
            std::memcpy(img.pixel(0, 0), copy.pixel(0, 0), 128);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, EightLane, ::testing::ValuesIn(kBuilds), BuildParamName());

}  // namespace
