// Every write, called through its table slot: single-pixel writes and the
// pixel converter, four- and eight-lane writes, row writes. Each test
// watches the whole image with margins on both sides and expects exactly
// the written pixels to change, bit for bit.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>

#include "host.h"

namespace {

using Bits = PixelBits;

constexpr uint32_t kQuietNaNPayload = 0x7FC12345, kSignallingNaN = 0xFF812345, kNegZero = 0x80000000;
constexpr uint32_t kInf = 0x7F800000, kNegInf = 0xFF800000, kDenormal = 0x00000001, kNegDenormal = 0x807FFFFF;

// The image's bytes and a margin on each side (an unguarded image has a
// page of room there), with the changes a test expects.
class Watch {
   public:
    static constexpr size_t kMargin = 256;
    explicit Watch(Image& img) : img_(img) {
        lo_ = reinterpret_cast<uint8_t*>(img.pixel(0, 0)) - kMargin;
        n_ = size_t(img.slice_pitch) * size_t(img.depth) + 2 * kMargin;
        std::memset(lo_, 0xC3, kMargin);
        std::memset(lo_ + n_ - kMargin, 0x3C, kMargin);
        expected_.assign(lo_, lo_ + n_);
    }
    void expect(int x, int y, int z, const Bits& p) {
        std::memcpy(&expected_[reinterpret_cast<uint8_t*>(img_.pixel(x, y, z)) - lo_], p.data(), 16);
    }
    void expect(int x, int y, const Bits& p) { expect(x, y, 0, p); }
    ::testing::AssertionResult unchanged_except_expected() const {
        for (size_t i = 0; i < n_; ++i) {
            if (lo_[i] != expected_[i]) {
                long off = long(i) - long(kMargin);
                return ::testing::AssertionFailure()
                       << "byte " << off << " from pixel (0, 0) (row " << (off >= 0 ? off / img_.row_pitch : -1)
                       << ", byte " << (off >= 0 ? off % img_.row_pitch : off) << " of it) is " << int(lo_[i])
                       << ", expected " << int(expected_[i]);
            }
        }
        return ::testing::AssertionSuccess();
    }

   private:
    Image& img_;
    uint8_t* lo_;
    size_t n_;
    std::vector<uint8_t> expected_;
};

Bits random_pixel(std::mt19937& rng) { return {uint32_t(rng()), uint32_t(rng()), uint32_t(rng()), uint32_t(rng())}; }
Vec4 vec(const Bits& p) { return Vec4{{p[0], p[1], p[2], p[3]}}; }

IntArg ptr(const void* p) { return ptr_arg(p); }
IntArg i64(int64_t v) { return i64_arg(v); }

// Lanes 2 and 3 of a write's coordinate carry garbage that must not matter.
Vec4 coordinate(int32_t x, int32_t y, uint32_t seed) {
    return Vec4::ints(x, y, int32_t(0x5EED0000 | seed), -int32_t(seed));
}

void write4(Build b, bool transposed, const ImageDescriptor* d, const Bits (&c)[4], int32_t x, int32_t y,
            uint32_t seed = 5) {
    call_write4(b, transposed, d, c, coordinate(x, y, seed), seed);
}
void write8(Build b, bool transposed, const ImageDescriptor* d, const Cols8& c, int32_t x, int32_t y,
            uint32_t seed = 5) {
    call_write8(b, transposed, d, c, coordinate(x, y, seed), seed);
}

// Pixel i of an eight-lane write's colours, by layout.
Bits pixel_of(const Cols8& c, bool transposed, int i) {
    if (transposed) return {c[0][i], c[1][i], c[2][i], c[3][i]};
    int k = i & 3, h = i & 4;
    return {c[k][h], c[k][h + 1], c[k][h + 2], c[k][h + 3]};
}

class Writes : public ::testing::TestWithParam<Build> {
   protected:
    void SetUp() override {
        if (!cpu_has(GetParam())) GTEST_SKIP() << "no " << build_name(GetParam()) << " on this processor";
    }
    Build b() const { return GetParam(); }
    CallFrame single(int table_slot, const ImageDescriptor* d, const Vec4& colour, const Vec4& coord) {
        return call(b(), slot(b(), true, table_slot), {reinterpret_cast<uintptr_t>(d)}, {colour, coord});
    }
};

// --- Single-pixel writes -------------------------------------------------

TEST_P(Writes, FloatColoursAreStoredBitForBit) {
    Image img(5, 4, 3, 1);
    const Bits colours[] = {{kQuietNaNPayload, kNegZero, kInf, 0x3F800000},
                            {kSignallingNaN, kNegInf, kDenormal, kNegDenormal}};
    for (const Bits& c : colours) {
        Watch w(img);
        single(MORVEL_T_WRITE_2D_FI, &img.desc, vec(c), coordinate(4, 3, 1));
        w.expect(4, 3, c);
        single(MORVEL_T_WRITE_3D_FI, &img.desc, vec(c), Vec4::ints(1, 2, 2, 0x7777));
        w.expect(1, 2, 2, c);
        EXPECT_TRUE(w.unchanged_except_expected());
    }
}

TEST_P(Writes, IntColoursConvertRoundingToNearestEven) {
    struct Case {
        Vec4 colour;
        Bits stored;
    };
    const Case cases[] = {
        {Vec4::ints(16777217, -16777217, 2147483647, int32_t(0x80000000)),
         {float_bits(16777216.0f), float_bits(-16777216.0f), float_bits(2147483648.0f), float_bits(-2147483648.0f)}},
        {Vec4::ints(0, -1, 16777219, -16777219),
         {0, float_bits(-1.0f), float_bits(16777220.0f), float_bits(-16777220.0f)}},
    };
    Image img(3, 2, 2);
    for (const Case& c : cases) {
        Watch w(img);
        single(MORVEL_T_WRITE_2D_II, &img.desc, c.colour, coordinate(2, 1, 2));
        single(MORVEL_T_WRITE_3D_II, &img.desc, c.colour, Vec4::ints(0, 1, 1, -5));
        w.expect(2, 1, c.stored);
        w.expect(0, 1, 1, c.stored);
        EXPECT_TRUE(w.unchanged_except_expected());
    }
}

TEST_P(Writes, UintColoursRoundOnceAndNeverGoNegative) {
    struct Case {
        Vec4 colour;
        Bits stored;
    };
    const Case cases[] = {
        {Vec4{{16777217u, 16777219u, 4294967295u, 2147483648u}},
         {float_bits(16777216.0f), float_bits(16777220.0f), float_bits(4294967296.0f), float_bits(2147483648.0f)}},
        {Vec4{{65535u, 65536u, 0u, 1u}}, {float_bits(65535.0f), float_bits(65536.0f), 0, float_bits(1.0f)}},
        // Ties go to the even neighbour; 2^31 + 256 is exact.
        {Vec4{{16777221u, 4294967168u, 2147483776u, 2147483904u}},
         {float_bits(16777220.0f), float_bits(4294967296.0f), float_bits(2147483648.0f), float_bits(2147483904.0f)}},
    };
    Image img(3, 2, 2);
    for (const Case& c : cases) {
        Watch w(img);
        single(MORVEL_T_WRITE_2D_UI, &img.desc, c.colour, coordinate(1, 0, 3));
        single(MORVEL_T_WRITE_3D_UI, &img.desc, c.colour, Vec4::ints(2, 0, 1, 99));
        w.expect(1, 0, c.stored);
        w.expect(2, 0, 1, c.stored);
        EXPECT_TRUE(w.unchanged_except_expected());
    }
}

// Random channels against the compiler's own conversions, which round once
// to nearest even.
TEST_P(Writes, IntAndUintConversionsMatchPlainConversion) {
    Image img(2, 1);
    std::mt19937 rng(42);
    for (int n = 0; n < 2000; ++n) {
        Vec4 v;
        for (auto& lane : v.bits) lane = rng() >> (rng() % 32);  // every magnitude
        single(MORVEL_T_WRITE_2D_II, &img.desc, v, coordinate(0, 0, n));
        single(MORVEL_T_WRITE_2D_UI, &img.desc, v, coordinate(1, 0, n));
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(float_bits(img.pixel(0, 0)[i]), float_bits(float(int32_t(v.bits[i])))) << v.bits[i];
            ASSERT_EQ(float_bits(img.pixel(1, 0)[i]), float_bits(float(v.bits[i]))) << v.bits[i];
        }
    }
}

// The uint writes scale and mask with the host's constants: with other
// values in the second block the result follows them.
TEST_P(Writes, UintWritesTakeTheirConstantsFromTheSecondBlock) {
    Image img(1, 1);
    alignas(16) RuntimeConstants2 rc2 = constant_blocks().rc2;
    for (auto& m : rc2.low_half_mask) m = 0xFF;
    for (auto& s : rc2.high_half_scale) s = 1.0f;
    img.desc.runtime_constants_2 = &rc2;
    single(MORVEL_T_WRITE_2D_UI, &img.desc, Vec4{{0x00030102u, 0xFFFF00FFu, 0, 0x10000u}}, coordinate(0, 0, 4));
    EXPECT_EQ(img.pixel(0, 0)[0], 3.0f + 2.0f);
    EXPECT_EQ(img.pixel(0, 0)[1], 65535.0f + 255.0f);
    EXPECT_EQ(img.pixel(0, 0)[2], 0.0f);
    EXPECT_EQ(img.pixel(0, 0)[3], 1.0f);
}

// Indices are sign-extended: with `pixels` moved past the image's start, a
// negative coordinate lands inside it.
TEST_P(Writes, SinglePixelCoordinatesAreSignExtended) {
    Image img(4, 3, 2);
    ImageDescriptor d = img.desc;
    d.pixels = img.pixel(3, 2, 1);
    const Bits c = {1, 2, 3, 4};
    Watch w(img);
    single(MORVEL_T_WRITE_3D_FI, &d, vec(c), Vec4::ints(-3, -2, -1, 0));
    w.expect(0, 0, 0, c);
    single(MORVEL_T_WRITE_2D_FI, &d, vec(c), coordinate(-1, -1, 7));
    w.expect(2, 1, 1, c);
    EXPECT_TRUE(w.unchanged_except_expected());
}

TEST_P(Writes, PixelConverterCopiesFromAnyAlignment) {
    alignas(16) uint8_t source[48], destination[64];
    std::mt19937 rng(3);
    for (auto& byte : source) byte = uint8_t(rng());
    for (size_t offset : {0, 1, 3, 7, 12, 15}) {
        std::memset(destination, 0xA5, sizeof destination);
        call(b(), slot(b(), true, MORVEL_T_CONVERT_PIXEL),
             {reinterpret_cast<uintptr_t>(source + offset), reinterpret_cast<uintptr_t>(destination + 16)}, {});
        for (size_t i = 0; i < sizeof destination; ++i) {
            uint8_t want = i >= 16 && i < 32 ? source[offset + i - 16] : 0xA5;
            ASSERT_EQ(destination[i], want) << "offset " << offset << ", byte " << i;
        }
    }
}

// --- Four- and eight-lane writes ------------------------------------------

TEST_P(Writes, FourLaneWritesFillExactlyTheirRun) {
    // Two pixels of padding after every row; the run ends at the row's end.
    Image img(7, 3, 1, 2);
    std::mt19937 rng(8);
    for (bool transposed : {false, true}) {
        for (int x : {0, 1, 3}) {
            Bits c[4];
            for (auto& v : c) v = random_pixel(rng);
            Watch w(img);
            write4(b(), transposed, &img.desc, c, x, 1, x);
            for (int i = 0; i < 4; ++i)
                w.expect(x + i, 1, transposed ? Bits{c[0][i], c[1][i], c[2][i], c[3][i]} : c[i]);
            EXPECT_TRUE(w.unchanged_except_expected()) << (transposed ? "transposed" : "interleaved") << " x = " << x;
        }
    }
}

TEST_P(Writes, TransposedFourLaneWriteTurnsChannelsIntoPixels) {
    Image img(4, 1);
    const Bits c[4] = {{float_bits(1), float_bits(2), float_bits(3), float_bits(4)},
                       {float_bits(5), float_bits(6), float_bits(7), float_bits(8)},
                       {float_bits(9), float_bits(10), float_bits(11), float_bits(12)},
                       {float_bits(13), float_bits(14), float_bits(15), float_bits(16)}};
    write4(b(), true, &img.desc, c, 0, 0);
    const float* p = img.pixel(2, 0);
    EXPECT_EQ(p[0], 3.0f);
    EXPECT_EQ(p[1], 7.0f);
    EXPECT_EQ(p[2], 11.0f);
    EXPECT_EQ(p[3], 15.0f);
}

// Special values, and garbage in the upper register halves and in lanes 2
// and 3 of the coordinate (another seed): the same 64 bytes.
TEST_P(Writes, FourLaneWritesStoreSpecialValuesWhateverTheUpperHalves) {
    Image img(4, 1);
    const Bits c[4] = {{kQuietNaNPayload, kSignallingNaN, kNegZero, kInf},
                       {kNegInf, kDenormal, kNegDenormal, 0},
                       {0x7FFFFFFF, 0xFFFFFFFF, 0x80000001, 0x00800000},
                       {1, 2, 3, 4}};
    for (bool transposed : {false, true}) {
        for (uint32_t seed : {1u, 99u}) {
            std::memset(img.pixel(0, 0), 0, 64);
            write4(b(), transposed, &img.desc, c, 0, 0, seed);
            for (int i = 0; i < 4; ++i)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(float_bits(img.pixel(i, 0)[ch]), transposed ? c[ch][i] : c[i][ch]) << i << " " << ch;
        }
    }
}

TEST_P(Writes, EightLaneWritesFillExactlyTheirRun) {
    Image img(11, 3, 1, 1);
    std::mt19937 rng(9);
    for (bool transposed : {false, true}) {
        for (int x : {0, 3}) {  // x = 3: the run ends at the row's last pixel
            Cols8 c;
            for (auto& v : c)
                for (auto& lane : v) lane = uint32_t(rng());
            c[0][0] = kQuietNaNPayload, c[1][5] = kNegZero, c[2][6] = kNegInf, c[3][7] = kDenormal;
            Watch w(img);
            write8(b(), transposed, &img.desc, c, x, 2, x + 1);
            for (int i = 0; i < 8; ++i) w.expect(x + i, 2, pixel_of(c, transposed, i));
            EXPECT_TRUE(w.unchanged_except_expected()) << (transposed ? "transposed" : "interleaved") << " x = " << x;
        }
    }
}

// Vector k holds pixel k and pixel k + 4; the same pixels packed
// pixel-major land out of order.
TEST_P(Writes, InterleavedEightLaneWriteTakesPixelsKAndKPlus4) {
    Image img(8, 1);
    auto P = [](int i) { return Bits{uint32_t(i), 0x100u + i, 0x200u + i, 0x300u + i}; };
    auto pack = [&](int lo, int hi) {
        std::array<uint32_t, 8> v;
        for (int ch = 0; ch < 4; ++ch) v[ch] = P(lo)[ch], v[4 + ch] = P(hi)[ch];
        return v;
    };
    struct Case {
        Cols8 cols;
        int lands[8];
    };
    const Case cases[] = {
        {{pack(0, 4), pack(1, 5), pack(2, 6), pack(3, 7)}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{pack(0, 1), pack(2, 3), pack(4, 5), pack(6, 7)}, {0, 2, 4, 6, 1, 3, 5, 7}},
    };
    for (const Case& c : cases) {
        write8(b(), false, &img.desc, c.cols, 0, 0);
        for (int i = 0; i < 8; ++i)
            for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(float_bits(img.pixel(i, 0)[ch]), P(c.lands[i])[ch]) << i;
    }
}

TEST_P(Writes, MultiPixelWriteCoordinatesAreSignExtended) {
    Image img(12, 2);
    ImageDescriptor d = img.desc;
    d.pixels = img.pixel(8, 1);
    std::mt19937 rng(10);
    Bits c4[4];
    for (auto& v : c4) v = random_pixel(rng);
    Cols8 c8;
    for (auto& v : c8)
        for (auto& lane : v) lane = uint32_t(rng());
    for (bool transposed : {false, true}) {
        Watch w(img);
        write4(b(), transposed, &d, c4, -8, -1);
        write8(b(), transposed, &d, c8, -4, 0);
        for (int i = 0; i < 4; ++i) w.expect(i, 0, transposed ? Bits{c4[0][i], c4[1][i], c4[2][i], c4[3][i]} : c4[i]);
        for (int i = 0; i < 8; ++i) w.expect(4 + i, 1, pixel_of(c8, transposed, i));
        EXPECT_TRUE(w.unchanged_except_expected()) << (transposed ? "transposed" : "interleaved");
    }
}

#if defined(__x86_64__)
// x + 4 is a 32-bit sum: at x = 2^31 - 4 it wraps to -2^31, and the second
// four pixels go 2^36 bytes below the first four instead of after them.
// (Outside any image; mapped here to show where the stores go.)
TEST_P(Writes, EightLaneWriteFormsXPlus4In32Bits) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* first = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(first, MAP_FAILED);
    char* a = static_cast<char*>(first) + page - 64;
    char* b_page = static_cast<char*>(first) + page - (uintptr_t(1) << 36);
    void* second = mmap(b_page, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (second != b_page) {
        if (second != MAP_FAILED) munmap(second, page);
        munmap(first, page);
        GTEST_SKIP() << "could not map the page 2^36 bytes below";
    }
    Image img(1, 1);
    ImageDescriptor d = img.desc;
    const int32_t x = 0x7FFFFFFC;
    d.pixels = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(a) - uintptr_t(x) * 16);
    Cols8 c;
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 8; ++l) c[k][l] = uint32_t(k * 8 + l + 1);
    for (bool transposed : {false, true}) {
        std::memset(a, 0, 64);
        std::memset(b_page, 0, 128);
        write8(b(), transposed, &d, c, x, 0);
        for (int i = 0; i < 8; ++i) {
            const char* p = i < 4 ? a + 16 * i : b_page + 16 * (i - 4);
            Bits got;
            std::memcpy(got.data(), p, 16);
            EXPECT_EQ(got, pixel_of(c, transposed, i)) << "pixel " << i;
        }
        uint8_t beyond[64];
        std::memcpy(beyond, b_page + 64, 64);
        EXPECT_TRUE(std::all_of(beyond, beyond + 64, [](uint8_t v) { return v == 0; }));
    }
    munmap(second, page);
    munmap(first, page);
}
#endif

// --- Row writes ---------------------------------------------------------

enum class Row { Interleaved, Transposed, Eight };
const char* row_name(Row r) {
    return r == Row::Interleaved ? "interleaved" : r == Row::Transposed ? "transposed" : "eight-pixel";
}

// One float array in its own mapping, followed by a page without access
// rights: it starts at `offset` modulo 32 (or, with offset -1, ends flush
// against the page) as close to that page as the offset allows.
class GuardedArray {
   public:
    GuardedArray(size_t n, int offset, std::mt19937& rng) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        bytes_ = ((4 * n + 64 + page_ - 1) / page_ + 1) * page_;
        void* m = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        map_ = static_cast<char*>(m);
        char* guard = map_ + bytes_ - page_;
        if (mprotect(guard, page_, PROT_NONE) != 0) std::abort();
        uintptr_t start = reinterpret_cast<uintptr_t>(guard) - 4 * n;
        if (offset >= 0) start -= (start - uintptr_t(offset)) & 31;
        data = reinterpret_cast<float*>(start);
        for (size_t i = 0; i < n; ++i) {
            uint32_t bits = uint32_t(rng());
            std::memcpy(&data[i], &bits, 4);
        }
    }
    ~GuardedArray() { munmap(map_, bytes_); }
    GuardedArray(const GuardedArray&) = delete;
    GuardedArray& operator=(const GuardedArray&) = delete;
    float* data;

   private:
    char* map_;
    size_t page_, bytes_;
};

// A row write of count pixels at (x, y) from fresh random sources (special
// values first), checked against the whole image. `offset` places the
// channel arrays (see GuardedArray).
void row_write_case(Build b, Row kind, int64_t x, int64_t y, uint64_t count, int offset, uint32_t seed) {
    Image img(48, 3, 1, 2);  // pitch 800: every row starts on 32 bytes
    std::mt19937 rng(seed);
    std::vector<Pixel> pixels(count + 1);
    std::vector<std::unique_ptr<GuardedArray>> channels;
    for (int c = 0; c < 4; ++c) channels.push_back(std::make_unique<GuardedArray>(count, offset, rng));
    const uint32_t specials[] = {kQuietNaNPayload, kSignallingNaN, kNegZero, kInf, kNegInf, kDenormal, kNegDenormal};
    Watch w(img);
    for (uint64_t i = 0; i < count; ++i) {
        Bits p = random_pixel(rng);
        if (i < 7) p[i % 4] = specials[i];
        std::memcpy(&pixels[i], p.data(), 16);
        for (int c = 0; c < 4; ++c) std::memcpy(&channels[c]->data[i], &p[c], 4);
        w.expect(int(x + int64_t(i)), int(y), p);
    }
    CallFrame f;
    if (kind == Row::Interleaved) {
        f = call_ints(b, slot(b, false, MORVEL_I_WRITE_ROW_2D_FI),
                      {ptr(&img.desc), i64(x), i64(y), i64(int64_t(count)), ptr(pixels.data())}, seed);
    } else {
        int table_slot = kind == Row::Eight ? MORVEL_T_WRITE8_ROW_2D_FI : MORVEL_T_WRITE_ROW_2D_FI;
        f = call_ints(b, slot(b, true, table_slot),
                      {ptr(&img.desc), i64(x), i64(y), i64(int64_t(count)), ptr(channels[0]->data),
                       ptr(channels[1]->data), ptr(channels[2]->data), ptr(channels[3]->data)},
                      seed);
    }
    EXPECT_EQ(uint32_t(f.ret[0]), 1u);
    EXPECT_TRUE(w.unchanged_except_expected());
}

// Counts across the group boundaries of both groupings, at destinations on
// and 16 bytes past a 32-byte boundary.
TEST_P(Writes, RowWritesStoreExactlyTheirRun) {
    for (Row kind : {Row::Interleaved, Row::Transposed, Row::Eight}) {
        for (int64_t x : {0, 1}) {
            for (uint64_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 15, 16, 17, 20, 31, 36, 47}) {
                if (x + int64_t(count) > 48) continue;
                SCOPED_TRACE(::testing::Message() << row_name(kind) << " x = " << x << " count = " << count);
                row_write_case(b(), kind, x, 1, count, 0, uint32_t(count * 2 + x));
            }
        }
    }
}

// The eight-pixel row write loads its groups of eight with aligned loads
// only from a 32-byte-aligned destination and with count >= 8; every
// other load tolerates 4-byte-aligned channel arrays. The arrays end at a
// page without access rights, as close as their start allows, so that no
// load may reach past the count.
TEST_P(Writes, EightPixelRowWriteNeedsOnlyTheAlignmentOfItsGroups) {
    const int group8_offset = b() == Build::AVX10 ? 0 : 16;  // the alignment its groups of eight may assume
    for (int64_t x : {0, 1}) {
        for (uint64_t count : {0, 1, 5, 7, 12, 13, 16, 20}) {
            std::vector<int> offsets = {-1, 4};  // flush against the guard page; 4 bytes past 32
            if (x == 0 && count >= 8) offsets = {group8_offset};
            for (int offset : offsets) {
                SCOPED_TRACE(::testing::Message() << "x = " << x << " count = " << count << " offset = " << offset);
                row_write_case(b(), Row::Eight, x, 2, count, offset, uint32_t(count + 100 * x));
            }
        }
    }
    // The plain row write from channel arrays: 16-byte alignment from four
    // pixels on, single pixels from 4-byte-aligned arrays.
    for (uint64_t count : {1, 3, 4, 7, 16}) {
        SCOPED_TRACE(::testing::Message() << "row write, count = " << count);
        row_write_case(b(), Row::Transposed, 1, 0, count, count >= 4 ? 16 : 4, uint32_t(count));
    }
}

// x and y are whole 64-bit values: with `pixels` moved 2^32 pixels (rows)
// back, x = 2^32 + k (y = 2^32 + r) lands on pixel k (row r). On 32-bit
// x86 the address arithmetic wraps, with the same result.
TEST_P(Writes, RowWriteCoordinatesAreWhole64BitValues) {
    Image img(8, 2);
    std::mt19937 rng(12);
    Pixel src[5];
    for (auto& p : src) {
        Bits bits = random_pixel(rng);
        std::memcpy(&p, bits.data(), 16);
    }
    const int64_t big = int64_t(1) << 32;
    struct Case {
        int64_t x, y, pixel_shift, row_shift;
    };
    for (const Case& c : {Case{big + 2, 1, big, 0}, Case{3, big + 1, 0, big}, Case{-2, 1, -5, 0}}) {
        ImageDescriptor d = img.desc;
        d.pixels =
            reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(img.desc.pixels) - uintptr_t(c.pixel_shift * 16) -
                                          uintptr_t(c.row_shift * img.row_pitch));
        Watch w(img);
        CallFrame f =
            call_ints(b(), slot(b(), false, MORVEL_I_WRITE_ROW_2D_FI), {ptr(&d), i64(c.x), i64(c.y), i64(5), ptr(src)});
        EXPECT_EQ(uint32_t(f.ret[0]), 1u);
        for (int i = 0; i < 5; ++i) {
            Bits bits;
            std::memcpy(bits.data(), &src[i], 16);
            w.expect(int(c.x - c.pixel_shift) + i, int(c.y - c.row_shift), bits);
        }
        EXPECT_TRUE(w.unchanged_except_expected()) << c.x << ", " << c.y;
    }
}

// The same pixels through every build and both layouts, each in its own
// packing: one set of image bytes.
TEST(WritesAgree, AcrossBuildsAndLayouts) {
    std::mt19937 rng(77);
    Pixel run[13];
    for (auto& p : run) {
        Bits bits = random_pixel(rng);
        std::memcpy(&p, bits.data(), 16);
    }
    auto channel = [&](int c, int i) {
        uint32_t v;
        std::memcpy(&v, reinterpret_cast<const uint32_t*>(&run[i]) + c, 4);
        return v;
    };
    Bits pixels4[4], channels4[4];
    Cols8 pixels8, channels8;
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 4; ++i) pixels4[i][c] = channel(c, i), channels4[c][i] = channel(c, i);
        for (int i = 0; i < 8; ++i) pixels8[i & 3][(i & 4) + c] = channel(c, i), channels8[c][i] = channel(c, i);
    }
    alignas(32) float channel_arrays[4][16];
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 13; ++i) channel_arrays[c][i] = bits_float(channel(c, i));
    std::vector<uint8_t> reference;
    for (Build b : kBuilds) {
        if (!cpu_has(b)) continue;
        for (bool transposed : {false, true}) {
            Image img(16, 4, 1, 1);
            write4(b, transposed, &img.desc, transposed ? channels4 : pixels4, 3, 0);
            write8(b, transposed, &img.desc, transposed ? channels8 : pixels8, 5, 1);
            // Rows 2 and 3 from x = 1 and 2; the transposed layout has two
            // row writes, the interleaved one serves both rows.
            const int row_slots[2] = {transposed ? int(MORVEL_T_WRITE_ROW_2D_FI) : int(MORVEL_I_WRITE_ROW_2D_FI),
                                      transposed ? int(MORVEL_T_WRITE8_ROW_2D_FI) : int(MORVEL_I_WRITE_ROW_2D_FI)};
            for (int k = 0; k < 2; ++k) {
                MorvelSlot fn = slot(b, transposed, row_slots[k]);
                if (transposed)
                    call_ints(b, fn,
                              {ptr(&img.desc), i64(1 + k), i64(2 + k), i64(13), ptr(channel_arrays[0]),
                               ptr(channel_arrays[1]), ptr(channel_arrays[2]), ptr(channel_arrays[3])});
                else
                    call_ints(b, fn, {ptr(&img.desc), i64(1 + k), i64(2 + k), i64(13), ptr(run)});
            }
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(img.pixel(0, 0));
            std::vector<uint8_t> image(bytes, bytes + img.slice_pitch);
            if (reference.empty())
                reference = image;
            else
                EXPECT_TRUE(image == reference) << build_name(b) << (transposed ? " transposed" : " interleaved");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, Writes, ::testing::ValuesIn(kBuilds), BuildParamName());

}  // namespace
