// Single-pixel reads of 1D and 2D image arrays (float, int32 and uint32
// results; float and integer coordinates), called through the transposed
// tables: the layer rule, the 1D-array reads, the conversions of the
// integer results, and a sweep against the scalar reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "host.h"
#include "model_array.h"

namespace {

constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// Block bases of the array families.
constexpr int k1dArrFF = 1792, k2dArrFI = 2048, k2dArrFF = 2304, k2dArrII = 3844, k2dArrIF = 4100, k2dArrUI = 5382,
              k2dArrUF = 5638;
const int kIntCoordModes[] = {MORVEL_ADDRESS_NONE, MORVEL_ADDRESS_CLAMP, MORVEL_ADDRESS_CLAMP_TO_EDGE};

enum class Value { Float, Int, Uint };

// A family with float coordinates: its block and result type. Block 1792
// holds the 1D-array reads at 17 and 25; every other slot equals block 2304.
struct FloatFamily {
    int block;
    Value value;
};
const FloatFamily kFloatFamilies[] = {
    {k2dArrFF, Value::Float}, {k1dArrFF, Value::Float}, {k2dArrIF, Value::Int}, {k2dArrUF, Value::Uint}};
struct IntFamily {
    int block;
    Value value;
};
const IntFamily kIntFamilies[] = {{k2dArrFI, Value::Float}, {k2dArrII, Value::Int}, {k2dArrUI, Value::Uint}};

bool is_1d_array_read(int block, int mode) { return block == k1dArrFF && (mode == 17 || mode == 25); }
// Integer results have nearest samplers only; of block 1792 only the
// 1D-array reads need testing of their own.
bool has_mode(const FloatFamily& f, int mode) {
    if (f.block == k1dArrFF) return mode == 17 || mode == 25;
    return f.value == Value::Float || !is_linear(mode);
}

Vec4 convert(Value v, const Vec4& pixel) {
    return v == Value::Int ? model::to_int(pixel) : v == Value::Uint ? model::to_uint(pixel) : pixel;
}
// Float results compare NaN as NaN; integer results bit for bit.
bool same(Value v, const Vec4& expected, const Vec4& actual) {
    return v == Value::Float ? same_result(expected, actual) : same_bits(expected, actual);
}

// One read through the call shim. The register garbage is made once, in a
// few variants picked by the call: seeding a generator for every call would
// cost far more than the reads, and the sweeps make a few hundred thousand.
Vec4 read1(Build b, int table_slot, const ImageDescriptor* d, const Vec4& coord, uint32_t variant) {
    struct Garbage {
        CallFrame frames[4];
        Garbage() {
            for (uint32_t k = 0; k < 4; ++k) fill_garbage(frames[k], 7 + k);
        }
    };
    static const Garbage garbage;
    alignas(32) CallFrame frame = garbage.frames[variant & 3];
    StackImage stack;
#if defined(__x86_64__)
    frame.gp[0] = reinterpret_cast<uintptr_t>(d);
#else
    stack.ptr(d);
#endif
    std::memcpy(frame.vin[0], coord.bits, 16);
    call_frame(b, slot(b, true, table_slot), frame, stack.bytes, stack.size());
    Vec4 r;
    std::memcpy(r.bits, frame.vout[0], 16);
    return r;
}
// Float or integer coordinates, with lane 3 as given (it must change nothing).
Vec4 read_f(Build b, int table_slot, const Image& img, float x, float y, float z, uint32_t lane3 = 0x7FC00000u) {
    Vec4 c = Vec4::of(x, y, z, 0.0f);
    c.bits[3] = lane3;
    return read1(b, table_slot, &img.desc, c, lane3 >> 7);
}
Vec4 read_i(Build b, int table_slot, const Image& img, int32_t x, int32_t y, int32_t z, uint32_t lane3 = 0x80000000u) {
    return read1(b, table_slot, &img.desc, Vec4::ints(x, y, z, int32_t(lane3)), lane3 >> 7);
}

// The reference for one float-coordinate family at a given layer.
model::Result expect_in_layer(const Image& img, const FloatFamily& f, int mode, float x, float y, int32_t layer,
                              bool sse3) {
    model::Result m = is_1d_array_read(f.block, mode)
                          ? model::read_1d_arr_in_layer(img, is_normalized(mode), x, layer, sse3)
                          : model::read_2d_arr_in_layer(img, mode, x, y, layer, sse3);
    m.value = convert(f.value, m.value);
    return m;
}
model::Result expect(const Image& img, const FloatFamily& f, int mode, float x, float y, float z, bool sse3) {
    return expect_in_layer(img, f, mode, x, y, model::array_layer(img, z), sse3);
}
model::Result expect_int(const Image& img, const IntFamily& f, int address, int32_t x, int32_t y, int32_t z) {
    model::Result m = model::read_2d_arr_int(img, address, x, y, z);
    m.value = convert(f.value, m.value);
    return m;
}

Vec4 lerp(const Vec4& a, const Vec4& b, float w) { return model::lerp(a, b, w); }

class ArrayReads : public ::testing::TestWithParam<Build> {};
INSTANTIATE_TEST_SUITE_P(AllBuilds, ArrayReads, ::testing::ValuesIn(kBuilds), BuildParamName());

// --- The layer rule, float coordinates ----------------------------------

struct LayerCase {
    float z;
    int32_t layer;  // of an array of four layers
};
const LayerCase kLayerCases[] = {
    {0.5f, 0},         {1.5f, 2},  {2.5f, 2},  {3.5f, 3},   {-0.5f, 0},      {-0.0f, 0},       {-7.0f, 0},
    {-kInf, 0},        {kInf, 3},  {kNaN, 3},  {4.4f, 3},   {1e20f, 3},      {-1e20f, 0},      {100.0f, 3},
    {1.0f, 1},         {5.0f, 3},  {-3.0f, 0}, {1.4f, 1},   {1.6f, 2},       {0.49999997f, 0}, {2.5000002f, 3},
    {k2p23 - 0.5f, 3}, {-3e9f, 0}, {k2p31, 3}, {-k2p31, 0}, {2.9999998f, 3}, {-1e-30f, 0},     {0.3f, 0},
};

// Coordinates inside a 5 x 3 layer, off pixel centres (x and y blend).
void sample_xy(int mode, float& x, float& y) {
    x = is_normalized(mode) ? 0.3f : 1.3f;
    y = is_normalized(mode) ? 0.55f : 1.7f;
}

// Every float-coordinate member reads the layer of the table, whatever its
// sampler: never scaled, folded, border-tested or blended. One layer: every
// lane-2 value reads it.
void check_layer_cases(Build b, const Image& img, const char* what) {
    bool sse3 = b == Build::SSE3;
    int layers = img.depth;
    for (const FloatFamily& f : kFloatFamilies) {
        for (int mode : kFloatSamplers) {
            if (!has_mode(f, mode)) continue;
            float x, y;
            sample_xy(mode, x, y);
            for (const LayerCase& c : kLayerCases) {
                int32_t layer = layers == 1 ? 0 : c.layer;
                model::Result m = expect_in_layer(img, f, mode, x, y, layer, sse3);
                ASSERT_FALSE(m.outside_contract);
                Vec4 got = read_f(b, f.block + mode, img, x, y, c.z);
                EXPECT_TRUE(same(f.value, m.value, got))
                    << what << ": slot " << f.block << "+" << mode << " layer coordinate " << c.z
                    << " should read layer " << layer << ": expected " << to_string(m.value) << " got "
                    << to_string(got);
            }
        }
    }
}

TEST_P(ArrayReads, LayerIsRoundedToNearestEvenAndClampedUpperFirst) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image four(5, 3, 4, 1);
    four.desc.max_index[2] = -77;  // the float layer's bound is size lane 2 alone
    check_layer_cases(b, four, "four layers");
    Image one(5, 3, 1);
    check_layer_cases(b, one, "one layer");
}

// The SSE3 build rounds the layer through the host's rounding_threshold;
// any threshold of at most 2^31 selects the same layer (the other builds
// never read it).
TEST_P(ArrayReads, AnyRoundingThresholdUpTo2p31SelectsTheSameLayer) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(5, 3, 4, 1);
    for (float threshold : {k2p31, 1.0f, 0.25f}) {
        static ConstantBlocks blocks;
        for (float& t : blocks.rc.rounding_threshold) t = threshold;
        img.desc.runtime_constants = &blocks.rc;
        check_layer_cases(b, img, threshold == k2p31 ? "threshold 2^31" : "small threshold");
    }
}

// A normalized coordinate on a pixel centre in x and y with a layer
// coordinate beside it: no blend with a neighbouring layer, also for
// channels that would turn any blend into NaN; the last pixel of the last
// layer sits against a guard page.
TEST_P(ArrayReads, PixelCentresReturnThePixelOfTheOneLayerBitForBit) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(4, 2, 3, 0, Guard::After);
    const uint32_t specials[] = {0x7F800000u, 0xFF800000u, 0x7FC12345u, 0x80000000u};
    struct Centre {
        int x, y, layer;
        float z;
    };
    for (const Centre& c :
         {Centre{3, 1, 2, 2.4f}, Centre{0, 0, 1, 1.4f}, Centre{2, 1, 2, 1.6f}, Centre{1, 0, 0, -0.4f}}) {
        std::memcpy(img.pixel(c.x, c.y, c.layer), specials, 16);
        for (int mode : {16, 17, 18, 24, 25, 26, 27, 28}) {
            float x = c.x + 0.5f, y = c.y + 0.5f;
            if (is_normalized(mode)) x /= 4.0f, y /= 2.0f;  // exact
            Vec4 got = read_f(b, k2dArrFF + mode, img, x, y, c.z);
            EXPECT_EQ(std::memcmp(got.bits, specials, 16), 0) << "mode " << mode << " " << to_string(got);
            if (c.y == 0 && (mode == 17 || mode == 25)) {
                got = read_f(b, k1dArrFF + mode, img, x, kNaN, c.z);
                EXPECT_EQ(std::memcmp(got.bits, specials, 16), 0) << "1D-array mode " << mode << " " << to_string(got);
            }
        }
    }
}

// --- Integer coordinates: the layer clamped in every address mode --------

struct IntCase {
    const char* what;
    int address;
    int32_t x, y, z;
    int ex, ey, layer;  // ex < 0: the border colour
};
// An array of 4 x 3 pixels and five layers.
const IntCase kIntCases[] = {
    {"NONE layer -1 reads layer 0", MORVEL_ADDRESS_NONE, 2, 1, -1, 2, 1, 0},
    {"NONE layer L reads layer L - 1", MORVEL_ADDRESS_NONE, 3, 2, 5, 3, 2, 4},
    {"NONE layer 2", MORVEL_ADDRESS_NONE, 0, 2, 2, 0, 2, 2},
    {"CLAMP (W, 0, 0) is border", MORVEL_ADDRESS_CLAMP, 4, 0, 0, -1, 0, 0},
    {"CLAMP (0, -1, 0) is border", MORVEL_ADDRESS_CLAMP, 0, -1, 0, -1, 0, 0},
    {"CLAMP (0, H, 0) is border", MORVEL_ADDRESS_CLAMP, 0, 3, 0, -1, 0, 0},
    {"CLAMP extremes are border", MORVEL_ADDRESS_CLAMP, kIntMin, kIntMax, 1, -1, 0, 0},
    {"CLAMP layer -5 reads layer 0", MORVEL_ADDRESS_CLAMP, 1, 1, -5, 1, 1, 0},
    {"CLAMP layer L + 9 reads layer L - 1", MORVEL_ADDRESS_CLAMP, 0, 0, 14, 0, 0, 4},
    {"CLAMP (W - 1, H - 1, -7) reads layer 0", MORVEL_ADDRESS_CLAMP, 3, 2, -7, 3, 2, 0},
    {"CLAMP layer L + 100 reads layer L - 1", MORVEL_ADDRESS_CLAMP, 0, 0, 105, 0, 0, 4},
    {"CLAMP layer INT_MIN reads layer 0", MORVEL_ADDRESS_CLAMP, 2, 0, kIntMin, 2, 0, 0},
    {"CLAMP_TO_EDGE x = INT_MAX reads column W - 1", MORVEL_ADDRESS_CLAMP_TO_EDGE, kIntMax, 1, 3, 3, 1, 3},
    {"CLAMP_TO_EDGE x = INT_MIN reads column 0", MORVEL_ADDRESS_CLAMP_TO_EDGE, kIntMin, 1, 3, 0, 1, 3},
    {"CLAMP_TO_EDGE (-7, 100)", MORVEL_ADDRESS_CLAMP_TO_EDGE, -7, 100, 0, 0, 2, 0},
    {"CLAMP_TO_EDGE layer INT_MAX reads layer L - 1", MORVEL_ADDRESS_CLAMP_TO_EDGE, 1, 1, kIntMax, 1, 1, 4},
    {"CLAMP_TO_EDGE layer -5 reads layer 0", MORVEL_ADDRESS_CLAMP_TO_EDGE, 1, 2, -5, 1, 2, 0},
};

TEST_P(ArrayReads, IntegerCoordinatesClampTheLayerInEveryAddressMode) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(4, 3, 5, 2);
    for (float& s : img.desc.size) s = kNaN;  // integer coordinates never read size
    for (const IntFamily& f : kIntFamilies) {
        for (const IntCase& c : kIntCases) {
            Vec4 expected = c.ex < 0 ? Vec4{} : convert(f.value, pixel(img, c.ex, c.ey, c.layer));
            Vec4 got = read_i(b, f.block + c.address, img, c.x, c.y, c.z);
            EXPECT_TRUE(same_bits(expected, got)) << "block " << f.block << ": " << c.what << ": expected "
                                                  << to_string(expected) << " got " << to_string(got);
        }
    }
}

// --- The 1D-array reads ----------------------------------------------

struct OneDCase {
    const char* what;
    bool normalized;
    float x;
    std::function<Vec4(const Image&)> expect;  // in layer 1, row 0
};
// A 1D array of five pixels; the descriptor says two rows so that a read
// that used lane 1 would show.
const OneDCase kOneDCases[] = {
    {"x = 0.5 returns pixel 0", false, 0.5f, [](const Image& i) { return pixel(i, 0, 0, 1); }},
    {"x = 0.25 is 0.75 of pixel 0", false, 0.25f,
     [](const Image& i) { return lerp(Vec4{}, pixel(i, 0, 0, 1), 0.75f); }},
    {"x = 1.25 blends pixels 0 and 1", false, 1.25f,
     [](const Image& i) { return lerp(pixel(i, 0, 0, 1), pixel(i, 1, 0, 1), 0.75f); }},
    {"x = W - 0.5 returns pixel M", false, 4.5f, [](const Image& i) { return pixel(i, 4, 0, 1); }},
    {"x = W blends pixel M with the border", false, 5.0f,
     [](const Image& i) { return lerp(pixel(i, 4, 0, 1), Vec4{}, 0.5f); }},
    {"x = W + 0.5 is one border tap", false, 5.5f, [](const Image&) { return Vec4{}; }},
    {"x = -0.5 is one border tap", false, -0.5f, [](const Image&) { return Vec4{}; }},
    {"x = -0.25 blends the border with pixel 0", false, -0.25f,
     [](const Image& i) { return lerp(Vec4{}, pixel(i, 0, 0, 1), 0.25f); }},
    {"x = -0.75 is two border taps", false, -0.75f, [](const Image&) { return Vec4{}; }},
    {"x = NaN is the border, not NaN", false, kNaN, [](const Image&) { return Vec4{}; }},
    {"x = +inf is the border", false, kInf, [](const Image&) { return Vec4{}; }},
    {"x = -inf is the border", false, -kInf, [](const Image&) { return Vec4{}; }},
    {"x = 3e9 is the border", false, 3e9f, [](const Image&) { return Vec4{}; }},
    {"normalized 0.25 blends pixels 0 and 1", true, 0.25f,
     [](const Image& i) { return lerp(pixel(i, 0, 0, 1), pixel(i, 1, 0, 1), 0.75f); }},
    {"normalized 0.1 returns pixel 0", true, 0.1f, [](const Image& i) { return pixel(i, 0, 0, 1); }},
    {"normalized 1.0 blends pixel M with the border", true, 1.0f,
     [](const Image& i) { return lerp(pixel(i, 4, 0, 1), Vec4{}, 0.5f); }},
    {"normalized NaN is the border", true, kNaN, [](const Image&) { return Vec4{}; }},
    {"normalized 1e38 overflows to the border", true, 1e38f, [](const Image&) { return Vec4{}; }},
};

TEST_P(ArrayReads, OneDimensionalArrayReadsUseRowZeroAndIgnoreLaneOne) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(5, 2, 3, 0, Guard::After);
    for (const OneDCase& c : kOneDCases) {
        Vec4 expected = c.expect(img);
        for (float lane1 : {0.0f, 1.5f, 5.0f, kNaN, 1e9f, -kInf}) {
            Vec4 got = read_f(b, k1dArrFF + (c.normalized ? 25 : 17), img, c.x, lane1, 1.0f);
            EXPECT_TRUE(same_result(expected, got)) << c.what << " (lane 1 = " << lane1 << "): expected "
                                                    << to_string(expected) << " got " << to_string(got);
        }
    }
}

// The other slots of block 1792 are the 2D-array reads, which take lane 1
// as y: on a one-row array with row pitch 0, linear NONE at y = 0 blends
// row -1 (row 0 again) with row 0.
TEST_P(ArrayReads, OneRowArraysThroughTheTwoDimensionalSlots) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(5, 1, 3);
    img.desc.row_pitch = 0;
    Vec4 p = pixel(img, 2, 0, 2);
    EXPECT_TRUE(same_result(lerp(p, p, 0.5f), read_f(b, k1dArrFF + 16, img, 2.5f, 0.0f, 2.0f)));
    EXPECT_TRUE(same_result(p, read_f(b, k1dArrFF + 16, img, 2.5f, 0.5f, 2.0f)));
    for (int mode : {0, 1, 2, 18, 26, 27, 28}) {
        float x = is_normalized(mode) ? 0.5f : 2.5f;
        EXPECT_TRUE(same_result(p, read_f(b, k1dArrFF + mode, img, x, 0.0f, 2.0f))) << "mode " << mode;
    }
}

// Blend skipping per axis under REPEAT: a wrapped x on a single row tap
// reads and blends one row, so an infinite channel stays infinite where the
// 2D REPEAT read, which blends along y as well, gives NaN.
TEST_P(ArrayReads, RepeatSkipsTheYBlendWhenXWrapsOnOneRow) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    struct Case {
        int width, height;
        float x, y;
        int row;
    };
    for (const Case& c : {Case{5, 3, 0.995f, 0.5f, 1}, Case{4, 1, 0.0f, 0.0f, 0}}) {
        Image img(c.width, c.height, 2);
        int M = c.width - 1;
        img.set(0, c.row, 1, kInf, 1.0f, -kInf, 3.0f);
        img.set(M, c.row, 1, 5.0f, 1.0f, 2.0f, 3.0f);
        Vec4 got = read_f(b, k2dArrFF + 27, img, c.x, c.y, 1.0f);
        EXPECT_EQ(got.f(0), kInf) << to_string(got);
        EXPECT_EQ(got.f(2), -kInf) << to_string(got);
        // The 2D read of that layer alone.
        Image layer(c.width, c.height, 1);
        layer.desc.pixels = img.pixel(0, 0, 1);
        Vec4 two_d = read_f(b, 512 + 27, layer, c.x, c.y, 0.0f);
        EXPECT_TRUE(std::isnan(two_d.f(0)) && std::isnan(two_d.f(2))) << to_string(two_d);
        EXPECT_EQ(got.bits[1], two_d.bits[1]);
    }
}

// --- Integer results --------------------------------------------------

struct ConversionCase {
    float pixel[4];
    uint32_t as_int[4], as_uint[4];
};
const ConversionCase kConversions[] = {
    {{2.5f, -2.5f, 3.5f, -0.5f}, {2, uint32_t(-2), 4, 0}, {2, 0xFFFFFFFEu, 3, 0}},
    {{k2p31, -2147483904.0f, kInf, kNaN},
     {0x7FFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x80000000u},
     {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u}},
    {{-1.0f, -0.5f, 4294967040.0f, 4294967296.0f},
     {uint32_t(-1), 0, 0x7FFFFFFFu, 0x7FFFFFFFu},
     {0xFFFFFFFFu, 0, 4294967040u, 0x80000000u}},
    {{3.0e9f, -kNaN, 1.5f, -1.5f},
     {0x7FFFFFFFu, 0x80000000u, 2, uint32_t(-2)},
     {3000000000u, 0x80000000u, 1, 0xFFFFFFFFu}},
    {{-0.0f, 0.9999999f, 4294967808.0f, -kInf}, {0, 1, 0x7FFFFFFFu, 0x80000000u}, {0, 0, 0x80000100u, 0x80000000u}},
};

// Every integer-result read converts the pixel its float twin selects:
// round to nearest even with saturation, or truncation that wraps.
TEST_P(ArrayReads, IntegerResultsConvertTheSelectedPixel) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    Image img(4, 3, 3);
    for (const ConversionCase& c : kConversions) {
        img.set(2, 1, 2, c.pixel[0], c.pixel[1], c.pixel[2], c.pixel[3]);
        Vec4 as_int{{c.as_int[0], c.as_int[1], c.as_int[2], c.as_int[3]}};
        Vec4 as_uint{{c.as_uint[0], c.as_uint[1], c.as_uint[2], c.as_uint[3]}};
        for (int mode : kNearestSamplers) {
            float x = is_normalized(mode) ? 2.5f / 4 : 2.5f, y = is_normalized(mode) ? 1.5f / 3 : 1.5f;
            Vec4 i = read_f(b, k2dArrIF + mode, img, x, y, 2.2f);
            Vec4 u = read_f(b, k2dArrUF + mode, img, x, y, 2.2f);
            EXPECT_TRUE(same_bits(i, as_int)) << "int mode " << mode << ": " << to_string(i);
            EXPECT_TRUE(same_bits(u, as_uint)) << "uint mode " << mode << ": " << to_string(u);
        }
        for (int address : kIntCoordModes) {
            Vec4 i = read_i(b, k2dArrII + address, img, 2, 1, 7);
            Vec4 u = read_i(b, k2dArrUI + address, img, 2, 1, 7);
            EXPECT_TRUE(same_bits(i, as_int)) << "int address " << address << ": " << to_string(i);
            EXPECT_TRUE(same_bits(u, as_uint)) << "uint address " << address << ": " << to_string(u);
        }
    }
    // The border colour is sixteen zero bytes, not a converted pixel.
    img.set(0, 0, 0, kNaN, kNaN, kNaN, kNaN);
    for (int block : {k2dArrIF, k2dArrUF}) {
        EXPECT_EQ(std::memcmp(read_f(b, block + 1, img, -0.25f, 0.5f, 0.0f).bits, Vec4{}.bits, 16), 0);
        EXPECT_EQ(std::memcmp(read_f(b, block + 9, img, 0.5f, kNaN, 0.0f).bits, Vec4{}.bits, 16), 0);
    }
    for (int block : {k2dArrII, k2dArrUI})
        EXPECT_EQ(std::memcmp(read_i(b, block + 1, img, -1, 0, 0).bits, Vec4{}.bits, 16), 0);
}

// --- Sweep against the scalar reference ---------------------------------

std::vector<float> layer_values(int layers, uint32_t seed) {
    std::vector<float> v;
    for (const LayerCase& c : kLayerCases) v.push_back(c.z);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-2.0f, layers + 2.0f);
    for (int i = 0; i < 12; ++i) v.push_back(d(rng));
    for (int k = 0; k < layers; ++k) v.push_back(k + 0.5f);
    return v;
}

struct Coord {
    float x, y, z;
    uint32_t lane3;
};
// x by y pairs, each with a layer value and garbage in lane 3.
std::vector<Coord> sweep_coords(const Image& img, bool normalized, uint32_t seed) {
    std::vector<float> xs = sweep_values(img.desc.size[0], normalized, seed, 12);
    std::vector<float> ys = sweep_values(img.desc.size[1], normalized, seed + 1, 8);
    std::vector<float> zs = layer_values(img.depth, seed + 2);
    std::mt19937 rng(seed + 3);
    std::vector<Coord> out;
    size_t k = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        for (size_t j = 0; j < ys.size(); j += 1 + (i % 3))
            out.push_back({xs[i], ys[j], zs[k++ % zs.size()], uint32_t(rng())});
    return out;
}

struct IntCoord {
    int32_t x, y, z;
    uint32_t lane3;
};
std::vector<IntCoord> int_sweep_coords(const Image& img, uint32_t seed) {
    auto values = [](int32_t extent) {
        return std::vector<int32_t>{0, 1, -1, extent - 1, extent, extent + 1, -7, 100, kIntMin, kIntMax};
    };
    std::vector<int32_t> xs = values(img.width), ys = values(img.height), zs = values(img.depth);
    std::mt19937 rng(seed);
    std::vector<IntCoord> out;
    for (int32_t x : xs)
        for (int32_t y : ys)
            for (int32_t z : zs) out.push_back({x, y, z, uint32_t(rng())});
    return out;
}

struct Shape {
    int width, height, layers, pad;
    int64_t row_pitch = -1;  // -1: the image's own
    int spare_rows = 0;      // rows below the described height, inside each layer
};
const Shape kShapes[] = {{4, 3, 4, 0}, {5, 2, 3, 1, -1, 1}, {1, 1, 1, 0}, {6, 1, 3, 0, 0}, {3, 4, 2, 2}};

// The image of a shape. Spare rows make slice_pitch more than the rows the
// descriptor describes.
struct ShapedImage {
    Image img;
    ShapedImage(const Shape& s, Guard g = Guard::None, uint64_t seed = 1)
        : img(s.width, s.height + s.spare_rows, s.layers, s.pad, g, seed) {
        img.height = s.height;
        img.desc.max_index[1] = s.height - 1;
        img.desc.size[1] = float(s.height);
        if (s.row_pitch >= 0) img.desc.row_pitch = s.row_pitch;
    }
};

TEST_P(ArrayReads, EveryReadMatchesTheScalarRules) {
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP();
    bool sse3 = b == Build::SSE3;
    // Every slot compared on every shape; CLAMP and CLAMP_TO_EDGE on every
    // coordinate.
    std::set<std::pair<int, int>> compared;  // shape, slot
    size_t slots = 0;
    for (int si = 0; si < int(std::size(kShapes)); ++si) {
        const Shape& s = kShapes[si];
        ShapedImage shaped(s);
        const Image& img = shaped.img;
        for (const FloatFamily& f : kFloatFamilies) {
            for (int mode : kFloatSamplers) {
                if (!has_mode(f, mode)) continue;
                slots += si == 0;
                for (const Coord& c : sweep_coords(img, is_normalized(mode), 13u * s.width + mode)) {
                    model::Result m = expect(img, f, mode, c.x, c.y, c.z, sse3);
                    ASSERT_FALSE(m.outside_contract && takes_any_coordinate(mode)) << "slot " << f.block + mode;
                    if (m.outside_contract) continue;
                    Vec4 got = read_f(b, f.block + mode, img, c.x, c.y, c.z, c.lane3);
                    compared.insert({si, f.block + mode});
                    ASSERT_TRUE(same(f.value, m.value, got))
                        << "slot " << f.block << "+" << mode << " at (" << c.x << ", " << c.y << ", " << c.z << ") on "
                        << s.width << "x" << s.height << "x" << s.layers << ": expected " << to_string(m.value)
                        << " got " << to_string(got);
                }
            }
        }
        for (const IntFamily& f : kIntFamilies) {
            for (int address : kIntCoordModes) {
                slots += si == 0;
                for (const IntCoord& c : int_sweep_coords(img, 5u + address)) {
                    model::Result m = expect_int(img, f, address, c.x, c.y, c.z);
                    ASSERT_FALSE(m.outside_contract && address != MORVEL_ADDRESS_NONE) << "slot " << f.block + address;
                    if (m.outside_contract) continue;
                    Vec4 got = read_i(b, f.block + address, img, c.x, c.y, c.z, c.lane3);
                    compared.insert({si, f.block + address});
                    ASSERT_TRUE(same(f.value, m.value, got))
                        << "slot " << f.block << "+" << address << " at (" << c.x << ", " << c.y << ", " << c.z
                        << "): expected " << to_string(m.value) << " got " << to_string(got);
                }
            }
        }
    }
    EXPECT_EQ(compared.size(), std::size(kShapes) * slots) << "a slot was never compared on some shape";
}

}  // namespace
