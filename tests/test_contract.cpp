// The host that fills only what each function reads. For every family of
// every table (every sampler, both layouts, every build this processor
// has), the descriptor holds the image's values only in the fields and
// lanes that the family reads, and garbage everywhere else: huge and
// negative integers, NaN, infinities and 1e30, pitches no image has. The
// constant blocks hold only the entries the family reads. What lies before
// the first field or entry a call reads sits on an inaccessible page
// wherever the layout allows, and a block the call never reads is an
// inaccessible page (or NULL), so that reading anything else faults; a
// fault is caught and reported with the field or entry it touched. Every
// sample must still be the model's (the nearest CLAMP spans': that of the
// same call with every field filled), every write must store its bytes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host.h"
#include "model.h"
#include "model_3d.h"
#include "model_array.h"
#include "model_span.h"
#include "span_host.h"

namespace {

// ---- What a call reads --------------------------------------------------------

// Entries of the runtime constant block and of the second block, one bit each.
enum : unsigned { kHalf = 1, kUnit = 2, kThreshold = 4, kLaneIndex = 8, kGroupStep = 16 };
enum : unsigned { kLowHalfMask = 1, kAbsoluteMask = 2, kHighHalfScale = 4 };

struct Entry {
    unsigned bit;
    size_t offset;
    const char* name;
};
const Entry kRcEntries[] = {{kHalf, 48, "half_constant"},
                            {kUnit, 96, "unit_constant"},
                            {kThreshold, 112, "rounding_threshold"},
                            {kLaneIndex, 192, "lane_index_vector"},
                            {kGroupStep, 256, "group_step_vector"}};
const Entry kRc2Entries[] = {{kLowHalfMask, 96, "low_half_mask"},
                             {kAbsoluteMask, 160, "absolute_value_mask"},
                             {kHighHalfScale, 208, "high_half_scale"}};

// The descriptor fields (lanes: bit k for lane k) and constant entries a call reads.
struct Reads {
    unsigned max_index = 0, size = 0;
    bool row_pitch = false, slice_pitch = false;
    unsigned rc = 0, rc2 = 0;
};

// The extents the sampling rules of `mode` take along the axes in `lanes`:
// nearest filtering bounds and scales by `size` alone; linear filtering
// maps its taps by `max_index` (every address mode but NONE) and scales or
// clamps by `size` (normalized coordinates, CLAMP_TO_EDGE).
void extents(int mode, unsigned lanes, Reads& r) {
    if (!is_linear(mode)) {
        r.size |= lanes;
        return;
    }
    int address = address_of(mode);
    if (address != MORVEL_ADDRESS_NONE) r.max_index |= lanes;
    if (is_normalized(mode) || address == MORVEL_ADDRESS_CLAMP_TO_EDGE) r.size |= lanes;
}

// ---- The families ----------------------------------------------------------------

enum class Form { Read1, Read4, Read8, Span, Write1, Write4, Write8, Row, Row8, Convert };
// What the coordinate lanes address. D1 and Arr1 are blocks 0 and 1792,
// whose slots 17 and 25 hold the 1D and 1D-array reads and whose other
// slots hold the 2D and 2D-array reads.
enum class Kind { D1, D2, D3, Arr1, Arr2 };
enum class Value { Float, Int, Uint };

struct Family {
    const char* name;
    Form form;
    int block;        // transposed-table block or slot
    int interleaved;  // interleaved-table block or slot, or -1
    Kind kind;
    bool int_coords;
    Value value;
    std::vector<int> modes;
};

const std::vector<int> kFloat(std::begin(kFloatSamplers), std::end(kFloatSamplers));
const std::vector<int> kNearest(std::begin(kNearestSamplers), std::end(kNearestSamplers));
const std::vector<int> kIntModes = {MORVEL_ADDRESS_NONE, MORVEL_ADDRESS_CLAMP, MORVEL_ADDRESS_CLAMP_TO_EDGE};
const std::vector<int> kGenericSpans = {0, 2, 8, 10, 11, 12, 16, 24, 25, 26, 27, 28};
const std::vector<int> kNearestClampSpans = {UN_NEAREST_CLAMP, N_NEAREST_CLAMP};
const std::vector<int> kLinearSpans = {UN_LINEAR_CLAMP, UN_LINEAR_EDGE};
const std::vector<int> kSingle = {0};

using F = Form;
using K = Kind;
using V = Value;
const Family kFamilies[] = {
    {"read_1d_ff", F::Read1, MORVEL_T_READ_1D_FF, -1, K::D1, false, V::Float, kFloat},
    {"read_2d_ff", F::Read1, MORVEL_T_READ_2D_FF, -1, K::D2, false, V::Float, kFloat},
    {"read_2d_if", F::Read1, MORVEL_T_READ_2D_IF, -1, K::D2, false, V::Int, kNearest},
    {"read_2d_uf", F::Read1, MORVEL_T_READ_2D_UF, -1, K::D2, false, V::Uint, kNearest},
    {"read_3d_ff", F::Read1, MORVEL_T_READ_3D_FF, -1, K::D3, false, V::Float, kFloat},
    {"read_3d_if", F::Read1, MORVEL_T_READ_3D_IF, -1, K::D3, false, V::Int, kNearest},
    {"read_3d_uf", F::Read1, MORVEL_T_READ_3D_UF, -1, K::D3, false, V::Uint, kNearest},
    {"read_1d_arr_ff", F::Read1, MORVEL_T_READ_1D_ARR_FF, -1, K::Arr1, false, V::Float, kFloat},
    {"read_2d_arr_ff", F::Read1, MORVEL_T_READ_2D_ARR_FF, -1, K::Arr2, false, V::Float, kFloat},
    {"read_2d_arr_if", F::Read1, MORVEL_T_READ_2D_ARR_IF, -1, K::Arr2, false, V::Int, kNearest},
    {"read_2d_arr_uf", F::Read1, MORVEL_T_READ_2D_ARR_UF, -1, K::Arr2, false, V::Uint, kNearest},
    {"read_2d_fi", F::Read1, MORVEL_T_READ_2D_FI, -1, K::D2, true, V::Float, kIntModes},
    {"read_2d_ii", F::Read1, MORVEL_T_READ_2D_II, -1, K::D2, true, V::Int, kIntModes},
    {"read_2d_ui", F::Read1, MORVEL_T_READ_2D_UI, -1, K::D2, true, V::Uint, kIntModes},
    {"read_3d_fi", F::Read1, MORVEL_T_READ_3D_FI, -1, K::D3, true, V::Float, kIntModes},
    {"read_3d_ii", F::Read1, MORVEL_T_READ_3D_II, -1, K::D3, true, V::Int, kIntModes},
    {"read_3d_ui", F::Read1, MORVEL_T_READ_3D_UI, -1, K::D3, true, V::Uint, kIntModes},
    {"read_2d_arr_fi", F::Read1, MORVEL_T_READ_2D_ARR_FI, -1, K::Arr2, true, V::Float, kIntModes},
    {"read_2d_arr_ii", F::Read1, MORVEL_T_READ_2D_ARR_II, -1, K::Arr2, true, V::Int, kIntModes},
    {"read_2d_arr_ui", F::Read1, MORVEL_T_READ_2D_ARR_UI, -1, K::Arr2, true, V::Uint, kIntModes},
    {"read4_2d_ff", F::Read4, MORVEL_T_READ4_2D_FF, MORVEL_I_READ4_2D_FF, K::D2, false, V::Float, kFloat},
    {"read4_3d_ff", F::Read4, MORVEL_T_READ4_3D_FF, MORVEL_I_READ4_3D_FF, K::D3, false, V::Float, kFloat},
    {"read8_2d_ff", F::Read8, MORVEL_T_READ8_2D_FF, MORVEL_I_READ8_2D_FF, K::D2, false, V::Float, kFloat},
    {"span_generic", F::Span, MORVEL_T_READ_SPAN_2D_FF, MORVEL_I_READ_SPAN_2D_FF, K::D2, false, V::Float,
     kGenericSpans},
    {"span_nearest_clamp", F::Span, MORVEL_T_READ_SPAN_2D_FF, MORVEL_I_READ_SPAN_2D_FF, K::D2, false, V::Float,
     kNearestClampSpans},
    {"span_linear", F::Span, MORVEL_T_READ_SPAN_2D_FF, MORVEL_I_READ_SPAN_2D_FF, K::D2, false, V::Float, kLinearSpans},
    {"write_2d_fi", F::Write1, MORVEL_T_WRITE_2D_FI, -1, K::D2, true, V::Float, kSingle},
    {"write_2d_ii", F::Write1, MORVEL_T_WRITE_2D_II, -1, K::D2, true, V::Int, kSingle},
    {"write_2d_ui", F::Write1, MORVEL_T_WRITE_2D_UI, -1, K::D2, true, V::Uint, kSingle},
    {"write_3d_fi", F::Write1, MORVEL_T_WRITE_3D_FI, -1, K::D3, true, V::Float, kSingle},
    {"write_3d_ii", F::Write1, MORVEL_T_WRITE_3D_II, -1, K::D3, true, V::Int, kSingle},
    {"write_3d_ui", F::Write1, MORVEL_T_WRITE_3D_UI, -1, K::D3, true, V::Uint, kSingle},
    {"write4_2d_fi", F::Write4, MORVEL_T_WRITE4_2D_FI, MORVEL_I_WRITE4_2D_FI, K::D2, true, V::Float, kSingle},
    {"write8_2d_fi", F::Write8, MORVEL_T_WRITE8_2D_FI, MORVEL_I_WRITE8_2D_FI, K::D2, true, V::Float, kSingle},
    {"write_row_2d_fi", F::Row, MORVEL_T_WRITE_ROW_2D_FI, MORVEL_I_WRITE_ROW_2D_FI, K::D2, true, V::Float, kSingle},
    {"write8_row_2d_fi", F::Row8, MORVEL_T_WRITE8_ROW_2D_FI, -1, K::D2, true, V::Float, kSingle},
    {"convert_pixel", F::Convert, MORVEL_T_CONVERT_PIXEL, -1, K::D2, true, V::Float, kSingle},
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

bool one_d_read(const Family& f, int mode) {
    return (f.kind == Kind::D1 || f.kind == Kind::Arr1) && (mode == UN_LINEAR_CLAMP || mode == N_LINEAR_CLAMP);
}
bool is_array(const Family& f) { return f.kind == Kind::Arr1 || f.kind == Kind::Arr2; }
bool three_axes(const Family& f) { return f.kind == Kind::D3 || is_array(f); }

// What a call of the family reads with `mode`, before the four-lane 2D
// linear reads' own condition on lane_index_vector (reads_lane_index).
Reads reads_of(const Family& f, int mode, Build b) {
    Reads r;
    if (f.form == Form::Convert) return r;  // no descriptor at all
    r.row_pitch = true;
    r.slice_pitch = three_axes(f);
    switch (f.form) {
        case Form::Write1:
            if (f.value == Value::Uint) r.rc2 = kLowHalfMask | kHighHalfScale;
            return r;
        case Form::Write4:
        case Form::Write8:
        case Form::Row:
        case Form::Row8: return r;
        default: break;
    }
    if (f.int_coords) {
        // CLAMP and CLAMP_TO_EDGE test or clamp the used lanes; an array
        // clamps its layer in every address mode.
        if (address_of(mode) != MORVEL_ADDRESS_NONE)
            r.max_index = three_axes(f) ? 0b111 : 0b011;
        else if (is_array(f))
            r.max_index = 0b100;
        return r;
    }
    const bool one_d = one_d_read(f, mode);
    extents(mode, f.kind == Kind::D3 ? 0b111 : one_d && is_array(f) ? 0b001 : 0b011, r);
    if (is_array(f)) {
        r.size |= 0b100;  // the layer count bounds the layer
        if (b == Build::SSE3) r.rc |= kThreshold;
        if (one_d) r.row_pitch = false;  // one row per layer: the row pitch plays no part
    }
    if (f.form == Form::Span) {
        if (mode == UN_NEAREST_CLAMP || mode == N_NEAREST_CLAMP) {
            r.rc = kUnit | kLaneIndex | kGroupStep;
            r.rc2 = kAbsoluteMask;
        } else if (mode == UN_LINEAR_CLAMP || mode == UN_LINEAR_EDGE) {
            r.max_index = 0b11;
            r.size = mode == UN_LINEAR_CLAMP ? 0b1111 : 0b11;  // CLAMP: the whole-span-outside test takes all four
            r.rc = kHalf | kUnit | kLaneIndex | kGroupStep;
            r.rc2 = kAbsoluteMask;
        } else {
            r.rc = kLaneIndex | kGroupStep;
        }
    }
    return r;
}

// Whether the four-lane 2D linear read of lanes (x, y) looks at
// lane_index_vector: only when the lanes share both tap rows and, under
// CLAMP, no lane has a border tap.
bool reads_lane_index(const Image& img, int mode, const Vec4& x, const Vec4& y, bool sse3) {
    if (!is_linear(mode)) return false;
    model::Sampler s = model::Sampler::of(mode);
    model::Axis ax = model::axis(img, 0), ay = model::axis(img, 1);
    model::Taps first{};
    bool shared = true, border = false;
    for (int i = 0; i < 4; ++i) {
        model::Taps tx = model::linear(model::scaled(x.f(i), ax, s, sse3), ax, s.address, sse3);
        model::Taps ty = model::linear(model::scaled(y.f(i), ay, s, sse3), ay, s.address, sse3);
        if (i == 0) first = ty;
        shared = shared && ty.j0 == first.j0 && ty.j1 == first.j1;
        border = border || (tx.j0 | tx.j1 | ty.j0 | ty.j1) < 0;
    }
    return shared && !(s.address == MORVEL_ADDRESS_CLAMP && border);
}

// ---- The host's records ------------------------------------------------------------

// Garbage the host leaves where nothing is read.
const uint32_t kGarbageWords[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x7FC00000u, 0x7F800000u,
                                  0xFF800000u, 0x7149F2CAu, 0xF149F2CAu, 0xDEADBEEFu, 0x00000003u};
const int32_t kIndexGarbage[] = {INT32_MAX, INT32_MIN, -1, 0x40000000};
const float kSizeGarbage[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, -0.0f, 1.0f};
const int64_t kPitchGarbage[] = {-1, INT64_MAX, int64_t(0x80000000DEADBEE7ull), 0x7FFFFFF3};

// One mapping of pages, inaccessible and read-write in turn:
//   0 none | 1 descriptor | 2 none | 3 runtime constants | 4 none | 5 second block | 6 none | 7 none
// Pages 6 and 7 stand for the first and the second block when a call
// never reads them; pages 3 and 5 also serve the pixel converter, between
// inaccessible pages.
class SparseHost {
   public:
    struct Placed {
        const ImageDescriptor* desc = nullptr;
        const RuntimeConstants* rc = nullptr;
        const RuntimeConstants2* rc2 = nullptr;
    };

    SparseHost() : page_(size_t(sysconf(_SC_PAGESIZE))) {
        void* m = mmap(nullptr, kPages * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        base_ = static_cast<char*>(m);
        for (int k : {1, 3, 5})
            if (mprotect(page(k), page_, PROT_READ | PROT_WRITE) != 0) std::abort();
    }
    ~SparseHost() { munmap(base_, kPages * page_); }
    SparseHost(const SparseHost&) = delete;
    SparseHost& operator=(const SparseHost&) = delete;

    char* page(int k) const { return base_ + size_t(k) * page_; }
    size_t page_bytes() const { return page_; }

    // A descriptor with `full`'s values where `r` names them and garbage
    // elsewhere, laid so that max_index (when unread), or max_index and
    // size (when neither is read), lie on the inaccessible page before it;
    // each block laid so that the bytes before its first entry read lie on
    // the inaccessible page before it, or, when unread, the inaccessible
    // page 6 or 7 (or NULL when `null_blocks`).
    Placed place(const ImageDescriptor& full, const Reads& r, bool null_blocks, uint32_t seed) {
        Placed p;
        p.rc = r.rc ? place_block(page(3), r.rc, kRcEntries, constant_blocks().rc, seed) : nullptr;
        p.rc2 = r.rc2 ? place_block(page(5), r.rc2, kRc2Entries, constant_blocks().rc2, seed + 1) : nullptr;
        alignas(16) ImageDescriptor v;
        garbage(&v, sizeof v, seed);
        for (int k = 0; k < 4; ++k) {
            v.max_index[k] = (r.max_index >> k) & 1 ? full.max_index[k] : kIndexGarbage[(seed + k) % 4];
            v.size[k] = (r.size >> k) & 1 ? full.size[k] : kSizeGarbage[(seed + k) % std::size(kSizeGarbage)];
        }
        v.row_pitch = r.row_pitch ? full.row_pitch : kPitchGarbage[seed % 4];
        v.slice_pitch = r.slice_pitch ? full.slice_pitch : kPitchGarbage[(seed + 1) % 4];
        v.pixels = full.pixels;
        v.runtime_constants = p.rc ? p.rc : null_blocks ? nullptr : reinterpret_cast<const RuntimeConstants*>(page(6));
        v.runtime_constants_2 = p.rc2         ? p.rc2
                                : null_blocks ? nullptr
                                              : reinterpret_cast<const RuntimeConstants2*>(page(7));
        p.rc = v.runtime_constants;
        p.rc2 = v.runtime_constants_2;
        const size_t front = r.max_index ? 0 : r.size ? 16 : 32;
        std::memcpy(page(1), reinterpret_cast<const char*>(&v) + front, sizeof v - front);
        p.desc = reinterpret_cast<const ImageDescriptor*>(page(1) - front);
        return p;
    }

    // What a faulting address lies in, by the records of the call.
    std::string where(uintptr_t a, const Placed& p) const {
        auto in = [&](int k) { return a >= uintptr_t(page(k)) && a < uintptr_t(page(k)) + page_; };
        auto offset = [&](const void* base) { return long(a) - long(uintptr_t(base)); };
        char buf[160];
        if (a == 0) return "no address given (a general-protection fault: a non-canonical or misaligned access)";
        if (in(0)) {
            long o = offset(p.desc);
            const char* field = o < 16 ? "max_index lane " : o < 32 ? "size lane " : o < 48 ? "a pitch" : "a pointer";
            std::snprintf(buf, sizeof buf, "descriptor byte %ld (%s%s)", o, field,
                          o < 32 ? std::to_string((o % 16) / 4).c_str() : "");
            return buf;
        }
        if (in(2)) return entry("runtime_constants", offset(p.rc), kRcEntries);
        if (in(4)) return entry("runtime_constants_2", offset(p.rc2), kRc2Entries);
        if (in(6) || in(7)) {
            std::snprintf(buf, sizeof buf, "%s, which this call never reads (byte %ld)",
                          in(6) ? "runtime_constants" : "runtime_constants_2", long(a % page_));
            return buf;
        }
        if (a < page_) return "a block passed as NULL, which this call never reads";
        std::snprintf(buf, sizeof buf, "address %#lx, outside the host's records (a garbage field taken as a pitch?)",
                      static_cast<unsigned long>(a));
        return buf;
    }

   private:
    static void garbage(void* p, size_t bytes, uint32_t seed) {
        uint32_t* w = static_cast<uint32_t*>(p);
        for (size_t i = 0; i < bytes / 4; ++i) w[i] = kGarbageWords[(i * 7 + seed) % std::size(kGarbageWords)];
    }
    template <typename Block, size_t N>
    static const Block* place_block(char* pg, unsigned bits, const Entry (&entries)[N], const Block& full,
                                    uint32_t seed) {
        size_t first = sizeof(Block);
        for (const Entry& e : entries)
            if (bits & e.bit) first = std::min(first, e.offset);
        char* base = pg - first;
        garbage(pg, sizeof(Block) - first, seed);
        for (const Entry& e : entries)
            if (bits & e.bit) std::memcpy(base + e.offset, reinterpret_cast<const char*>(&full) + e.offset, 16);
        return reinterpret_cast<const Block*>(base);
    }
    template <size_t N>
    static std::string entry(const char* block, long o, const Entry (&entries)[N]) {
        const char* name = "a byte no function reads";
        for (const Entry& e : entries)
            if (o >= long(e.offset) && o < long(e.offset) + 16) name = e.name;
        return std::string(block) + " byte " + std::to_string(o) + " (" + name + ")";
    }

    static constexpr int kPages = 8;
    size_t page_;
    char* base_ = nullptr;
};

// ---- Images ---------------------------------------------------------------------

// Extents, row padding in pixels, and rows below the described height in
// each slice (slices, or layers, then lie further apart than the rows).
struct Shape {
    const char* name;
    int width, height, depth, pad, spare_rows;
};
// Small images that stay in the cache, and one of more than 1 MiB each.
const Shape kFlat[] = {
    {"4x4", 4, 4, 1, 0, 0}, {"5x3 padded", 5, 3, 1, 2, 0}, {"1x1", 1, 1, 1, 0, 0}, {"300x300", 300, 300, 1, 1, 0}};
const Shape kDeep[] = {{"4x3x2", 4, 3, 2, 0, 0},
                       {"5x2x3 padded", 5, 2, 3, 1, 1},
                       {"1x1x1", 1, 1, 1, 0, 0},
                       {"40x40x48", 40, 40, 48, 0, 0}};

// Special channels in some pixels (infinities, -0.0, a NaN with payload),
// so that blends show, and values where the integer conversions round,
// saturate or wrap. Lane 3 of size at 1: the host's promise to the
// incremental linear CLAMP spans.
std::unique_ptr<Image> make_image(const Shape& s, uint64_t seed) {
    auto img = std::make_unique<Image>(s.width, s.height + s.spare_rows, s.depth, s.pad, Guard::None, seed);
    img->height = s.height;
    img->desc.max_index[1] = s.height - 1;
    img->desc.size[1] = float(s.height);
    img->desc.size[3] = 1.0f;
    const uint32_t specials[] = {0x7F800000u, 0x80000000u, 0x7FC12345u, 0xFF800000u};
    const float conversions[] = {k2p31, -2147483904.0f, 4294967040.0f, k2p32, 3.0e9f, 2.5f, -2.5f, -0.5f, 1.5f};
    int n = 0;
    for (int z = 0; z < s.depth; ++z)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x, ++n) {
                if (n % 7 == 3) std::memcpy(img->pixel(x, y, z) + n % 4, &specials[(n / 7 + y + z) % 4], 4);
                if (n % 3 == 1) img->pixel(x, y, z)[(n + 2) % 4] = conversions[(n / 3) % std::size(conversions)];
            }
    return img;
}

struct ImageSet {
    std::vector<std::unique_ptr<Image>> flat, deep;
};
// The read families share these images: nothing writes them.
const ImageSet& read_images() {
    static const ImageSet* set = [] {
        auto* s = new ImageSet;
        for (size_t k = 0; k < std::size(kFlat); ++k) s->flat.push_back(make_image(kFlat[k], 61 + k));
        for (size_t k = 0; k < std::size(kDeep); ++k) s->deep.push_back(make_image(kDeep[k], 71 + k));
        return s;
    }();
    return *set;
}

// ---- Coordinates --------------------------------------------------------------------

// Four lanes' coordinates, axis by axis, in pixel units.
struct Group {
    float v[3][4];
};

struct Generator {
    std::mt19937 rng;
    explicit Generator(uint32_t seed) : rng(seed) {}
    float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    int pick(int n) { return int(rng() % unsigned(n)); }
    float frac() {
        const float fixed[] = {0.5f, 0.25f, 0.75f};
        return pick(2) ? fixed[pick(3)] : uni(0.05f, 0.95f);
    }
    float at(float e) { return std::floor(uni(0.0f, e)) + frac(); }
    float centre(float e) { return std::floor(uni(0.0f, e)) + 0.5f; }
    // Between the first and last pixel centres (where linear NONE reads).
    float between(float e) { return e < 2.0f ? 0.5f : uni(0.5f, e - 0.5f); }

    // Groups of the kinds the read paths tell apart: runs of consecutive
    // pixels and of every second pixel along a row, lanes between pixel
    // centres sharing a row or not (the cells), scattered lanes, lanes down
    // a column and through the slices, groups at and across every edge and
    // corner, lanes outside, special values, equal lanes.
    std::vector<Group> groups(const float (&E)[3]) {
        const float W = E[0], H = E[1], D = E[2];
        std::vector<Group> out;
        auto add = [&](auto x, auto y, auto z) {
            Group g;
            for (int i = 0; i < 4; ++i) g.v[0][i] = x(i), g.v[1][i] = y(i), g.v[2][i] = z(i);
            out.push_back(g);
        };
        auto is = [](float v) { return [v](int) { return v; }; };
        auto lanes = [](float a, float b, float c, float d) {
            return [v = std::array<float, 4>{a, b, c, d}](int i) { return v[i]; };
        };
        for (int n = 0; n < 3; ++n) {
            const float x0 = std::floor(uni(-1.0f, W)) + frac(), y0 = pick(2) ? centre(H) : at(H);
            const float z0 = pick(2) ? centre(D) : at(D), yb = between(H), zb = between(D);
            add([&](int i) { return x0 + float(i); }, is(y0), is(z0));
            add([&](int i) { return x0 + 2.0f * float(i); }, is(y0), is(z0));
            add([&](int) { return between(W); }, is(yb), is(zb));
            add([&](int) { return between(W); }, [&](int) { return between(H); }, [&](int) { return between(D); });
            add([&](int) { return uni(-1.5f, W + 1.5f); }, [&](int) { return uni(-1.5f, H + 1.5f); },
                [&](int) { return uni(-1.5f, D + 1.5f); });
            add(
                is(x0), [&](int i) { return y0 + float(i); }, is(z0));
            add(is(x0), is(y0), [&](int i) { return z0 + float(i); });
            add([&](int i) { return x0 + float(i); }, [&](int i) { return i == 2 ? y0 + 1.0f : y0; }, is(z0));
        }
        add([](int i) { return -0.75f + float(i); }, is(0.5f), is(0.5f));  // CLAMP taps -1, 0, 1, 2
        add([&](int i) { return W - 3.25f + float(i); }, is(H - 0.25f), is(D - 0.25f));
        add([&](int i) { return W - 2.5f + float(i); }, is(H - 0.5f), is(0.25f));
        add(lanes(0.0f, W, 0.0f, W), lanes(0.0f, 0.0f, H, H), lanes(0.0f, D, D, 0.0f));
        add(lanes(-0.5f, -0.25f, -0.0f, -1e-30f), lanes(0.25f, -0.5f, 0.0f, H - 0.1f), lanes(0.5f, 0.5f, -0.25f, D));
        add([&](int i) { return W + 2.0f + float(i); }, is(-3.0f), is(0.5f));
        add(lanes(kNaN, kInf, -kInf, 3.0e9f), lanes(0.5f, kNaN, 1e30f, -kInf), lanes(kInf, 0.5f, kNaN, -3.0e9f));
        add(lanes(-1.25f * W, 1.5f * W, 2.0f * W, 3.0f * W), lanes(1.25f * H, -0.5f * H, 2.5f * H, -2.0f * H),
            lanes(-0.25f * D, 1.75f * D, 1.0f * D, -1.0f * D));
        add(is(at(W)), is(at(H)), is(at(D)));
        return out;
    }

    // A layer coordinate: any value (the layer is always clamped).
    float layer(float layers) {
        const float v[] = {-0.5f, 0.5f, 1.5f,  layers - 0.5f, layers + 0.5f, kNaN,  kInf,
                           -kInf, 3e9f, -3e9f, 8388607.5f,    1e30f,         -0.0f, 2.5f};
        return pick(3) ? v[pick(int(std::size(v)))] : uni(-2.0f, layers + 2.0f);
    }
    int32_t int_coordinate(int32_t M, bool anything) {
        if (!anything) return int32_t(rng() % uint32_t(M + 1));
        const int32_t v[] = {0, M, -1, M + 1, INT32_MIN, INT32_MAX, 1 << 24, M / 2};
        return v[pick(int(std::size(v)))];
    }
};

// A coordinate for `mode` from a pixel-unit value along an axis of extent
// E: scaled for normalized samplers, and replaced by one inside the image
// where the sampler's contract (or the SSE3 build's) does not take it.
float for_mode(int mode, float v, float E, Generator& gen) {
    float u = is_normalized(mode) ? v / E : v;
    if (in_contract(mode, u, E) && !sse3_far(mode, u)) return u;
    float inside = gen.between(E);
    return is_normalized(mode) ? inside / E : inside;
}

// ---- Calls and checks ----------------------------------------------------------------

const uint32_t kLaneNoise[] = {0x7FC00000u, 0xFF800000u, 0x7149F2CAu, 0x80000000u, 0xDEADBEEFu, 0x4F32D05Eu};

std::string mode_name(int mode) {
    static const char* const address[] = {"NONE", "CLAMP", "CLAMP_TO_EDGE", "REPEAT", "MIRRORED_REPEAT"};
    return std::string(is_normalized(mode) ? "normalized " : "unnormalized ") +
           (is_linear(mode) ? "linear " : "nearest ") + address[address_of(mode)];
}
std::string floats(const float* v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " %a", v[i]);
        s += buf;
    }
    return s;
}
// The same bits, or where `computed` (values a blend made) NaN for NaN.
bool same_words(const uint32_t* a, const uint32_t* b, size_t n, bool computed, size_t* where) {
    for (size_t k = 0; k < n; ++k) {
        bool nan_both = std::isnan(bits_float(a[k])) && std::isnan(bits_float(b[k]));
        if (a[k] != b[k] && !(computed && nan_both)) {
            *where = k;
            return false;
        }
    }
    return true;
}
std::string words(const uint32_t* w, size_t n) {
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " %08x", w[k]);
        s += buf;
    }
    return s;
}

// One family's run: every image, sampler, layout and present build; the
// first failure of each (image, sampler, layout, build) is reported, with
// where a fault lay.
class Runner {
   public:
    explicit Runner(const Family& f) : f_(f) {}

    void run() {
        for (Build b : kBuilds) {
            if (!cpu_has(b)) continue;
            b_ = b;
            switch (f_.form) {
                case Form::Read1:
                case Form::Read4:
                case Form::Read8:
                case Form::Span: run_reads(); break;
                case Form::Write1: run_single_writes(); break;
                case Form::Write4:
                case Form::Write8: run_lane_writes(); break;
                case Form::Row:
                case Form::Row8: run_row_writes(); break;
                case Form::Convert: run_converter(); break;
            }
        }
        if (f_.form == Form::Read4 || f_.form == Form::Read8)
            for (int mode : f_.modes)
                if (is_linear(mode) && f_.kind == Kind::D2) {
                    EXPECT_GT(lane_index_read_[mode], 0) << "no group of mode " << mode << " read lane_index_vector";
                    EXPECT_GT(lane_index_unread_[mode], 0) << "every group of mode " << mode << " read it";
                }
    }

   private:
    // ---- Per call -------------------------------------------------------

    // NULL stands only for a block the family never reads, in any call.
    bool null_allowed(int mode) const {
        Reads r = reads_of(f_, mode, b_);
        bool conditional = (f_.form == Form::Read4 || f_.form == Form::Read8) && f_.kind == Kind::D2 && is_linear(mode);
        return !r.rc && !r.rc2 && !conditional;
    }
    // The records of one call, with the entries `extra_rc` of the runtime
    // constant block read besides the family's own.
    const ImageDescriptor* place(const Image& img, int mode, unsigned extra_rc = 0) {
        Reads r = reads_of(f_, mode, b_);
        r.rc |= extra_rc;
        ++seed_;
        placed_ = host_.place(img.desc, r, null_allowed(mode) && (seed_ & 1), seed_);
        return placed_.desc;
    }
    bool reads_form() const {
        return f_.form == Form::Read1 || f_.form == Form::Read4 || f_.form == Form::Read8 || f_.form == Form::Span;
    }
    std::string where() const {
        std::string s = std::string(f_.name) + " " + build_name(b_);
        if (reads_form()) s += " mode " + std::to_string(mode_) + " (" + mode_name(mode_) + ")";
        if (layouts() > 1) s += transposed_ ? " transposed" : " interleaved";
        return s + " on " + image_ + ", case " + std::to_string(case_);
    }
    int layouts() const { return f_.interleaved < 0 ? 1 : 2; }
    // Whether the call faulted; reports it once.
    bool faulted(const std::string& input) {
        uintptr_t address = 0;
        if (!capture_.faulted(&address)) return false;
        ADD_FAILURE() << where() << ": faulted at " << host_.where(address, placed_) << input;
        reported_ = true;
        return true;
    }
    bool mismatch(const uint32_t* want, const uint32_t* got, size_t n, bool computed, const std::string& input) {
        size_t k = 0;
        if (same_words(want, got, n, computed, &k)) return false;
        size_t from = k / 4 * 4;
        ADD_FAILURE() << where() << ": word " << k << " differs" << input << "\n  expected" << words(want + from, 4)
                      << "\n  got     " << words(got + from, 4);
        reported_ = true;
        return true;
    }

    // ---- Reads ----------------------------------------------------------

    void run_reads() {
        const ImageSet& set = read_images();
        const auto& images = three_axes(f_) ? set.deep : set.flat;
        const Shape* shapes = three_axes(f_) ? kDeep : kFlat;
        for (size_t si = 0; si < images.size(); ++si) {
            const Image& img = *images[si];
            image_ = shapes[si].name;
            for (int mode : f_.modes) {
                mode_ = mode;
                for (int layout = 0; layout < layouts(); ++layout) {
                    transposed_ = layouts() == 1 || layout == 1;
                    Generator gen(1000u * uint32_t(si) + 31u * uint32_t(mode) + uint32_t(f_.block));
                    int compared = 0;
                    switch (f_.form) {
                        case Form::Read1:
                            compared = f_.int_coords ? int_reads(img, gen) : single_reads(img, gen);
                            break;
                        case Form::Read4:
                            compared = f_.kind == Kind::D3 ? four_lane_3d(img, gen) : four_lane_2d(img, gen);
                            break;
                        case Form::Read8: compared = eight_lane(img, gen); break;
                        default: compared = spans(img, gen); break;
                    }
                    if (!reported_) {
                        EXPECT_GT(compared, 0) << where() << ": nothing compared";
                    }
                    reported_ = false;
                }
            }
        }
    }

    float extent(const Image& img, int k) const { return img.desc.size[k]; }

    // Single-pixel reads with float coordinates: every lane of every group,
    // one call each.
    int single_reads(const Image& img, Generator& gen) {
        const float E[3] = {extent(img, 0), extent(img, 1), extent(img, 2)};
        const bool sse3 = b_ == Build::SSE3, one_d = one_d_read(f_, mode_);
        const MorvelSlot fn = slot(b_, true, f_.block + mode_);
        int compared = 0;
        case_ = 0;
        for (const Group& g : gen.groups(E)) {
            for (int i = 0; i < 4; ++i, ++case_) {
                float c[4] = {};
                for (int k = 0; k < 3; ++k) c[k] = for_mode(mode_, g.v[k][i], E[k], gen);
                if (is_array(f_)) c[2] = gen.layer(E[2]);
                if (f_.kind == Kind::D1 && one_d) c[1] = for_mode(mode_, gen.uni(0.6f, E[1] - 0.4f), E[1], gen);
                model::Result m = expect_single(img, c, sse3);
                if (m.outside_contract) continue;
                Vec4 coord = Vec4::of(c[0], c[1], c[2], 0.0f);
                coord.bits[3] = kLaneNoise[case_ % 6];
                if (!three_axes(f_)) coord.bits[2] = kLaneNoise[(case_ + 2) % 6];
                if (f_.kind == Kind::Arr1 && one_d) coord.bits[1] = kLaneNoise[(case_ + 4) % 6];
                const std::string input = "\n  coordinate" + floats(c, three_axes(f_) ? 3 : 2);
                const ImageDescriptor* d = place(img, mode_);
                Vec4 got = call_read1(b_, fn, d, coord, seed_);
                if (faulted(input) || mismatch(m.value.bits, got.bits, 4, is_linear(mode_), input)) return compared;
                ++compared;
            }
        }
        return compared;
    }

    model::Result expect_single(const Image& img, const float (&c)[4], bool sse3) const {
        model::Result m;
        const bool one_d = one_d_read(f_, mode_);
        switch (f_.kind) {
            case Kind::D1:
                m = one_d ? model::read_1d(img, is_normalized(mode_), c[0], c[1], sse3)
                          : model::read_2d(img, mode_, c[0], c[1], sse3);
                break;
            case Kind::D2: m = model::read_2d(img, mode_, c[0], c[1], sse3); break;
            case Kind::D3: m = model::read_3d(img, mode_, c[0], c[1], c[2], sse3); break;
            case Kind::Arr1:
                m = one_d ? model::read_1d_arr(img, is_normalized(mode_), c[0], c[2], sse3)
                          : model::read_2d_arr(img, mode_, c[0], c[1], c[2], sse3);
                break;
            case Kind::Arr2: m = model::read_2d_arr(img, mode_, c[0], c[1], c[2], sse3); break;
        }
        if (f_.value == Value::Int) m.value = is_array(f_) ? model::to_int(m.value) : model::pixel_to_int(m.value);
        if (f_.value == Value::Uint) m.value = is_array(f_) ? model::to_uint(m.value) : model::pixel_to_uint(m.value);
        return m;
    }

    // Single-pixel reads with integer coordinates: edges, corners and
    // extremes where the address mode takes them.
    int int_reads(const Image& img, Generator& gen) {
        const MorvelSlot fn = slot(b_, true, f_.block + mode_);
        const int address = mode_;
        int compared = 0;
        for (case_ = 0; case_ < 24; ++case_) {
            int32_t c[3] = {0, 0, 0};
            for (int k = 0; k < (three_axes(f_) ? 3 : 2); ++k) {
                int32_t M = img.desc.max_index[k];
                c[k] = gen.int_coordinate(M, address != MORVEL_ADDRESS_NONE || (k == 2 && is_array(f_)));
            }
            model::Result m = is_array(f_) ? model::read_2d_arr_int(img, address, c[0], c[1], c[2])
                                           : model::read_int_coord(img, address, f_.kind == Kind::D3, c[0], c[1], c[2]);
            if (m.outside_contract) continue;
            if (f_.value == Value::Int) m.value = is_array(f_) ? model::to_int(m.value) : model::pixel_to_int(m.value);
            if (f_.value == Value::Uint)
                m.value = is_array(f_) ? model::to_uint(m.value) : model::pixel_to_uint(m.value);
            Vec4 coord = Vec4::ints(c[0], c[1], three_axes(f_) ? c[2] : int32_t(kLaneNoise[case_ % 6]),
                                    int32_t(kLaneNoise[(case_ + 1) % 6]));
            const std::string input =
                "\n  coordinate " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
            const ImageDescriptor* d = place(img, mode_);
            Vec4 got = call_read1(b_, fn, d, coord, seed_);
            if (faulted(input) || mismatch(m.value.bits, got.bits, 4, false, input)) return compared;
            ++compared;
        }
        return compared;
    }

    // A group's coordinates for the sampler.
    void lanes_for_mode(const Group& g, const float (&E)[3], Generator& gen, Vec4 (&c)[3]) {
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 4; ++i) c[k].bits[i] = float_bits(for_mode(mode_, g.v[k][i], E[k], gen));
    }
    std::string describe(const Vec4 (&c)[3], int axes) const {
        std::string s;
        for (int k = 0; k < axes; ++k) {
            float v[4] = {c[k].f(0), c[k].f(1), c[k].f(2), c[k].f(3)};
            s += "\n  " + std::string(1, "xyz"[k]) + ":" + floats(v, 4);
        }
        return s;
    }
    // Whether this call's group has the four-lane 2D linear reads look at
    // lane_index_vector, counted per sampler.
    unsigned lane_index_entry(const Image& img, const Vec4& x, const Vec4& y) {
        bool reads = reads_lane_index(img, mode_, x, y, b_ == Build::SSE3);
        if (is_linear(mode_)) ++(reads ? lane_index_read_ : lane_index_unread_)[mode_];
        return reads ? unsigned(kLaneIndex) : 0u;
    }

    int four_lane_2d(const Image& img, Generator& gen) {
        const float E[3] = {extent(img, 0), extent(img, 1), 1.0f};
        const bool sse3 = b_ == Build::SSE3;
        const MorvelSlot fn = layout_slot(b_, transposed_, f_.block, f_.interleaved, mode_);
        int compared = 0;
        case_ = 0;
        for (const Group& g : gen.groups(E)) {
            ++case_;
            Vec4 c[3];
            lanes_for_mode(g, E, gen, c);
            std::optional<model::Expected4> e = model::read4_2d(img, mode_, c[0], c[1], sse3);
            if (!e) continue;
            const ImageDescriptor* d = place(img, mode_, lane_index_entry(img, c[0], c[1]));
            CallFrame frame = call(b_, fn, {reinterpret_cast<uintptr_t>(d)}, {c[0], c[1]}, seed_);
            const std::string input = describe(c, 2);
            if (faulted(input)) return compared;
            Lanes got = lanes_of(four_lane_result(b_, frame), transposed_);
            if (mismatch(e->value[0].bits, got[0].bits, 16, is_linear(mode_), input)) return compared;
            ++compared;
        }
        return compared;
    }

    int four_lane_3d(const Image& img, Generator& gen) {
        const float E[3] = {extent(img, 0), extent(img, 1), extent(img, 2)};
        const bool sse3 = b_ == Build::SSE3;
        const MorvelSlot fn = layout_slot(b_, transposed_, f_.block, f_.interleaved, mode_);
        int compared = 0;
        case_ = 0;
        for (const Group& g : gen.groups(E)) {
            ++case_;
            Vec4 c[3];
            lanes_for_mode(g, E, gen, c);
            Lanes want;
            bool outside = false;
            for (int i = 0; i < 4; ++i) {
                model::LaneExpect e = model::read4_3d_lane(img, mode_, c[0].f(i), c[1].f(i), c[2].f(i), sse3);
                want[i] = e.value;
                outside = outside || e.outside_contract;
            }
            if (outside) continue;
            const ImageDescriptor* d = place(img, mode_);
            CallFrame frame = call(b_, fn, {reinterpret_cast<uintptr_t>(d)}, {c[0], c[1], c[2]}, seed_);
            const std::string input = describe(c, 3);
            if (faulted(input)) return compared;
            Lanes got = lanes_of(four_lane_result(b_, frame), transposed_);
            if (mismatch(want[0].bits, got[0].bits, 16, is_linear(mode_), input)) return compared;
            ++compared;
        }
        return compared;
    }

    // Lanes 0-3 one group and lanes 4-7 the next (runs go on across the
    // halves): each half by the four-lane rules.
    int eight_lane(const Image& img, Generator& gen) {
        const float E[3] = {extent(img, 0), extent(img, 1), 1.0f};
        const bool sse3 = b_ == Build::SSE3;
        const MorvelSlot fn = layout_slot(b_, transposed_, f_.block, f_.interleaved, mode_);
        std::vector<Group> groups = gen.groups(E);
        int compared = 0;
        for (case_ = 0; case_ < int(groups.size()); ++case_) {
            Group second = groups[(case_ + 1) % groups.size()];
            if (case_ % 2 == 0)  // the same lanes four pixels on: runs of eight
                for (int i = 0; i < 4; ++i) second.v[0][i] = groups[case_].v[0][i] + 4.0f;
            Vec4 lo[3], hi[3];
            lanes_for_mode(groups[case_], E, gen, lo);
            lanes_for_mode(second, E, gen, hi);
            std::optional<model::Expected4> e0 = model::read4_2d(img, mode_, lo[0], lo[1], sse3);
            std::optional<model::Expected4> e1 = model::read4_2d(img, mode_, hi[0], hi[1], sse3);
            if (!e0 || !e1) continue;
            unsigned lane_index = lane_index_entry(img, lo[0], lo[1]) | lane_index_entry(img, hi[0], hi[1]);
            alignas(32) float x[8], y[8];
            for (int i = 0; i < 4; ++i)
                x[i] = lo[0].f(i), y[i] = lo[1].f(i), x[4 + i] = hi[0].f(i), y[4 + i] = hi[1].f(i);
            alignas(32) uint32_t out[32];
            const ImageDescriptor* d = place(img, mode_, lane_index);
            call_read8(b_, fn, d, x, y, out, seed_);
            const std::string input = "\n  x:" + floats(x, 8) + "\n  y:" + floats(y, 8);
            if (faulted(input)) return compared;
            uint32_t got[32], want[32];
            for (int i = 0; i < 8; ++i)
                for (int ch = 0; ch < 4; ++ch) {
                    got[4 * i + ch] = transposed_ ? out[8 * ch + i] : out[4 * i + ch];
                    want[4 * i + ch] = (i < 4 ? e0->value[i] : e1->value[i - 4]).bits[ch];
                }
            if (mismatch(want, got, 32, is_linear(mode_), input)) return compared;
            ++compared;
        }
        return compared;
    }

    // ---- Spans ------------------------------------------------------------

    // Lines in pixel units: along rows (unit and double steps, across both
    // edges, with start fractions the unit-step shortcut declines), down a
    // column, sloped, between pixel centres, on one point, and outside.
    std::vector<SpanArgs> span_lines(const Image& img) const {
        const float W = extent(img, 0), H = extent(img, 1);
        const int w = img.width;
        struct Line {
            int32_t first;
            uint64_t count;
            float x0, y0, dx, dy;
        };
        std::vector<Line> lines = {
            {0, 13, 0.5f, 0.5f, 1, 0},
            {0, uint64_t(w) + 8, -2.5f, 1.5f, 1, 0},
            {2, uint64_t(w) + 3, -6.25f, H - 0.5f, 1, 0},
            {0, uint64_t(w) + 4, 0.75f, 1.25f, 1, 0},
            {-2, uint64_t(w), W - 0.25f, 0.5f, -1, 0},
            {-3, 21, 0.25f, H - 0.75f, 2, 0},
            {0, uint64_t(2 * w), -3.5f, H - 0.5f, 2, 0},
            {0, 10, 0.9999995f, 0.5f, 1, 0},
            {5, 16, 0.3f, 0.6f, 0.5f, 0.25f},
            {0, 12, W - 0.5f, 0.5f, 0, 1},
            {0, uint64_t(img.height) + 3, 1.75f, -0.5f, 0, 1},
            {0, uint64_t(std::min(img.width, img.height)) + 2, 0.25f, 0.25f, 1, 1},
            {3, 11, W - 0.7f, 0.4f, -2, 1},
            {0, 9, 1.7f, 1.2f, 0, 0},
            {1, 6, 0.5f, 0.5f, 0, 0},
            {0, 17, W - 0.6f, H - 0.6f, -1, -0.5f},
            {0, 11, 0.3f, 1.7f, 0.9f, 0.2f},
            {0, 12, 0.5f, 0.5f, 1, 0.25f},
            {0, 13, 0.3f, 1.6f, 0.5f, 0},
            {0, 13, -0.4f, -0.3f, 0.3f, 0.7f},
            {0, 8, -10.0f, 1.0f, 0, 0.5f},
            {0, 12, 1.0f, H + 5.0f, 1, 0},
            {0, 12, 1.5f, -0.5f, 1, 0},
            {0, 5, 0.5f, kNaN, 1, 0},
        };
        std::vector<SpanArgs> out;
        for (const Line& l : lines) {
            float sx = is_normalized(mode_) ? 1.0f / W : 1.0f, sy = is_normalized(mode_) ? 1.0f / H : 1.0f;
            out.push_back(
                SpanArgs{l.first, l.count, Vec4::of(l.x0 * sx, l.y0 * sy, 0, 0), Vec4::of(l.dx * sx, l.dy * sy, 0, 0)});
        }
        if (is_normalized(mode_))  // a step of exactly (1, 0): one image width per sample
            out.push_back(SpanArgs{0, 9, Vec4::of(-1.5f, 0.3f, 0, 0), Vec4::of(1.0f, 0.0f, 0, 0)});
        return out;
    }

    // Whether every sample of the span (the up to three past count too)
    // lies inside the sampler's contract.
    bool span_in_contract(const Image& img, const SpanArgs& s) const {
        for (uint64_t g = 0; g < (s.count + 3) / 4; ++g) {
            Vec4 c[2];
            group_coordinates(s, img.desc, g, c[0], c[1]);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < 4; ++i)
                    if (!in_contract(mode_, c[k].f(i), extent(img, k)) || sse3_far(mode_, c[k].f(i))) return false;
        }
        return true;
    }

    // Generic spans: each group is the four-lane model's at the group's
    // coordinates. Nearest CLAMP spans: the same call with the image's own
    // descriptor, every field and entry filled (which the span tests hold
    // to the four-lane read and the unit-step shortcut's rules). Incremental
    // linear spans: their model, with the four-lane and single-pixel models
    // for the groups they hand on.
    int spans(const Image& img, Generator&) {
        const bool sse3 = b_ == Build::SSE3, linear_span = mode_ == UN_LINEAR_CLAMP || mode_ == UN_LINEAR_EDGE;
        const bool nearest_clamp = mode_ == UN_NEAREST_CLAMP || mode_ == N_NEAREST_CLAMP;
        const MorvelSlot fn = span_slot(b_, transposed_, mode_);
        int compared = 0;
        case_ = 0;
        if (!linear_span && !nearest_clamp) {
            // Nothing to sample: a generic span reads nothing, not even the
            // descriptor.
            placed_ = SparseHost::Placed{reinterpret_cast<const ImageDescriptor*>(host_.page(0)), nullptr, nullptr};
            run_span(b_, fn, transposed_, *placed_.desc,
                     SpanArgs{0, 0, Vec4::of(0.5f, 0.5f, 0, 0), Vec4::of(1, 0, 0, 0)});
            if (faulted("\n  count 0")) return compared;
        }
        for (SpanArgs s : span_lines(img)) {
            ++case_;
            if (!takes_any_coordinate(mode_))
                while (s.count > 0 && !span_in_contract(img, s)) s.count = s.count > 4 ? s.count / 2 : 0;
            if (s.count == 0) continue;
            std::vector<uint32_t> want;
            if (nearest_clamp) {
                want = run_span(b_, fn, transposed_, img.desc, s);
            } else if (linear_span) {
                want = linear_span_model(img, s, sse3);
            } else {
                for (uint64_t g = 0; g < (s.count + 3) / 4; ++g) {
                    Vec4 x, y;
                    group_coordinates(s, img.desc, g, x, y);
                    std::optional<model::Expected4> e = model::read4_2d(img, mode_, x, y, sse3);
                    if (!e) break;
                    for (const Vec4& lane : e->value) want.insert(want.end(), lane.bits, lane.bits + 4);
                }
                if (want.size() != 16 * ((s.count + 3) / 4)) continue;
            }
            const ImageDescriptor* d = place(img, mode_);
            std::vector<uint32_t> got = run_span(b_, fn, transposed_, *d, s);
            const std::string input = "\n  " + ::describe(s);
            if (faulted(input)) return compared;
            if (got.size() != want.size()) {
                ADD_FAILURE() << where() << ": " << got.size() << " words, expected " << want.size() << input;
                return compared;
            }
            if (mismatch(want.data(), got.data(), got.size(), is_linear(mode_), input)) return compared;
            ++compared;
        }
        return compared;
    }

    std::vector<uint32_t> linear_span_model(const Image& img, const SpanArgs& s, bool sse3) const {
        const int mode = mode_;
        SpanModelReads reads;
        reads.read4 = [&img, mode, sse3](const float x[4], const float y[4]) {
            std::optional<model::Expected4> e =
                model::read4_2d(img, mode, Vec4::of(x[0], x[1], x[2], x[3]), Vec4::of(y[0], y[1], y[2], y[3]), sse3);
            std::array<Px, 4> q{};
            for (int i = 0; e && i < 4; ++i)
                for (int c = 0; c < 4; ++c) q[i][c] = e->value[i].f(c);
            return q;
        };
        reads.read1 = [&img, mode, sse3](const float c[4]) {
            Vec4 v = model::read_2d(img, mode, c[0], c[1], sse3).value;
            return Px{v.f(0), v.f(1), v.f(2), v.f(3)};
        };
        float start[4] = {s.start.f(0), s.start.f(1), s.start.f(2), s.start.f(3)};
        float step[4] = {s.step.f(0), s.step.f(1), s.step.f(2), s.step.f(3)};
        SpanModelResult r =
            model_linear_span(img, mode == UN_LINEAR_EDGE, transposed_, s.first, s.count, start, step, reads);
        std::vector<uint32_t> w;
        for (const Px& p : r.samples)
            for (float c : p) w.push_back(float_bits(c));
        return w;
    }

    // ---- Writes -----------------------------------------------------------

    // The image's bytes, to compare a write's image with.
    static std::vector<uint8_t> bytes_of(const Image& img) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(img.pixel(0, 0));
        return std::vector<uint8_t>(p, p + size_t(img.slice_pitch) * size_t(img.depth));
    }
    static void put(std::vector<uint8_t>& bytes, const Image& img, int x, int y, int z, const PixelBits& p) {
        size_t at = size_t(reinterpret_cast<const uint8_t*>(img.pixel(x, y, z)) -
                           reinterpret_cast<const uint8_t*>(img.pixel(0, 0)));
        std::memcpy(&bytes[at], p.data(), 16);
    }
    // Checks the image against the expected bytes; reports the first pixel
    // that differs.
    bool image_differs(const Image& img, const std::vector<uint8_t>& want, const std::string& input) {
        std::vector<uint8_t> got = bytes_of(img);
        for (size_t k = 0; k < got.size(); ++k)
            if (got[k] != want[k]) {
                ADD_FAILURE() << where() << ": image byte " << k << " (row " << k / size_t(img.row_pitch) << ") is "
                              << int(got[k]) << ", expected " << int(want[k]) << input;
                return true;
            }
        return false;
    }
    static std::vector<std::unique_ptr<Image>> write_images(bool three_d) {
        std::vector<std::unique_ptr<Image>> v;
        if (three_d) {
            v.push_back(make_image(kDeep[0], 5));
            v.push_back(make_image(kDeep[1], 6));
        } else {
            v.push_back(make_image({"5x3 padded", 5, 3, 1, 2, 0}, 7));
            v.push_back(make_image({"11x3 padded", 11, 3, 1, 1, 0}, 8));
            v.push_back(make_image({"300x4", 300, 4, 1, 0, 0}, 9));
        }
        return v;
    }

    void run_single_writes() {
        const bool three_d = f_.kind == Kind::D3;
        const MorvelSlot fn = slot(b_, true, f_.block);
        const Vec4 colours[] = {
            Vec4{{0x7FC12345u, 0x80000000u, 0x7F800000u, 0x3F800000u}},
            Vec4{{0xFF812345u, 0xFF800000u, 0x00000001u, 0x807FFFFFu}},
            Vec4::ints(16777217, -16777217, INT32_MAX, INT32_MIN),
            Vec4{{16777219u, 4294967295u, 2147483648u, 65535u}},
            Vec4{{65536u, 0u, 1u, 16777221u}},
        };
        mode_ = 0;
        for (const auto& owned : write_images(three_d)) {
            Image& img = *owned;
            image_ = std::to_string(img.width) + "x" + std::to_string(img.height) + "x" + std::to_string(img.depth);
            const int W = img.width, H = img.height, D = img.depth;
            const int at[][3] = {
                {0, 0, 0}, {W - 1, H - 1, D - 1}, {1, H - 1, 0}, {W - 1, 0, D - 1}, {W / 2, H / 2, D / 2}};
            case_ = 0;
            for (const auto& p : at) {
                for (const Vec4& colour : colours) {
                    ++case_;
                    PixelBits stored;
                    for (int c = 0; c < 4; ++c)
                        stored[c] = f_.value == Value::Float ? colour.bits[c]
                                    : f_.value == Value::Int ? float_bits(float(int32_t(colour.bits[c])))
                                                             : float_bits(float(colour.bits[c]));
                    std::vector<uint8_t> want = bytes_of(img);
                    put(want, img, p[0], p[1], three_d ? p[2] : 0, stored);
                    Vec4 coord = Vec4::ints(p[0], p[1], three_d ? p[2] : int32_t(kLaneNoise[case_ % 6]),
                                            int32_t(kLaneNoise[(case_ + 3) % 6]));
                    const std::string input = "\n  at " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                                              std::to_string(three_d ? p[2] : 0);
                    const ImageDescriptor* d = place(img, 0);
                    call(b_, fn, {reinterpret_cast<uintptr_t>(d)}, {colour, coord}, seed_);
                    if (faulted(input) || image_differs(img, want, input)) return;
                }
            }
        }
    }

    // Four- and eight-lane writes: the run at the row's start and at its
    // end, in the first and the last row.
    void run_lane_writes() {
        const int n = f_.form == Form::Write4 ? 4 : 8;
        std::mt19937 rng(n + 100 * int(b_));
        mode_ = 0;
        for (int layout = 0; layout < 2; ++layout) {
            transposed_ = layout == 1;
            for (const auto& owned : write_images(false)) {
                Image& img = *owned;
                if (img.width < n) continue;
                image_ = std::to_string(img.width) + "x" + std::to_string(img.height);
                case_ = 0;
                for (int x : {0, img.width - n, img.width / 2 - n / 2})
                    for (int y : {0, img.height - 1}) {
                        ++case_;
                        Cols8 c;
                        for (auto& v : c)
                            for (auto& lane : v) lane = uint32_t(rng());
                        c[0][0] = 0x7FC12345u, c[1][1] = 0x80000000u, c[2][2] = 0xFF800000u, c[3][3] = 1u;
                        std::vector<uint8_t> want = bytes_of(img);
                        for (int i = 0; i < n; ++i) {
                            PixelBits p;
                            for (int ch = 0; ch < 4; ++ch)
                                p[ch] = transposed_ ? c[ch][i] : n == 4 ? c[i][ch] : c[i & 3][(i & 4) + ch];
                            put(want, img, x + i, y, 0, p);
                        }
                        Vec4 coord =
                            Vec4::ints(x, y, int32_t(kLaneNoise[case_ % 6]), int32_t(kLaneNoise[(case_ + 1) % 6]));
                        const ImageDescriptor* d = place(img, 0);
                        if (n == 4) {
                            PixelBits c4[4];
                            for (int k = 0; k < 4; ++k)
                                for (int ch = 0; ch < 4; ++ch) c4[k][ch] = c[k][ch];
                            call_write4(b_, transposed_, d, c4, coord, seed_);
                        } else {
                            call_write8(b_, transposed_, d, c, coord, seed_);
                        }
                        const std::string input = "\n  at " + std::to_string(x) + " " + std::to_string(y);
                        if (faulted(input) || image_differs(img, want, input)) return;
                    }
            }
        }
    }

    // Row writes of every length class from the row's start and one pixel
    // in, to the row's end.
    void run_row_writes() {
        mode_ = 0;
        std::mt19937 rng(7 + int(b_));
        for (int layout = 0; layout < layouts(); ++layout) {
            transposed_ = layouts() == 1 || layout == 1;
            const MorvelSlot fn = f_.form == Form::Row8
                                      ? slot(b_, true, f_.block)
                                      : slot(b_, transposed_, transposed_ ? f_.block : f_.interleaved);
            for (const auto& owned : write_images(false)) {
                Image& img = *owned;
                image_ = std::to_string(img.width) + "x" + std::to_string(img.height);
                case_ = 0;
                for (int64_t x : {0, 1})
                    for (uint64_t count :
                         {uint64_t(0), uint64_t(1), uint64_t(5), uint64_t(13), uint64_t(img.width - x)}) {
                        if (x + int64_t(count) > img.width) continue;
                        ++case_;
                        const int64_t y = case_ % img.height;
                        std::vector<Pixel> source(count + 1);
                        struct alignas(32) Channel {
                            float v[304];
                        };
                        std::vector<Channel> channels(4);
                        std::vector<uint8_t> want = bytes_of(img);
                        for (uint64_t i = 0; i < count; ++i) {
                            PixelBits p = {uint32_t(rng()), uint32_t(rng()), uint32_t(rng()), 0x7FC12345u};
                            std::memcpy(&source[i], p.data(), 16);
                            for (int ch = 0; ch < 4; ++ch) std::memcpy(&channels[ch].v[i], &p[ch], 4);
                            put(want, img, int(x + int64_t(i)), int(y), 0, p);
                        }
                        const ImageDescriptor* d = place(img, 0);
                        CallFrame f = transposed_
                                          ? call_ints(b_, fn,
                                                      {ptr_arg(d), i64_arg(x), i64_arg(y), i64_arg(int64_t(count)),
                                                       ptr_arg(channels[0].v), ptr_arg(channels[1].v),
                                                       ptr_arg(channels[2].v), ptr_arg(channels[3].v)},
                                                      seed_)
                                          : call_ints(b_, fn,
                                                      {ptr_arg(d), i64_arg(x), i64_arg(y), i64_arg(int64_t(count)),
                                                       ptr_arg(source.data())},
                                                      seed_);
                        const std::string input = "\n  at " + std::to_string(x) + " " + std::to_string(y) + ", count " +
                                                  std::to_string(count);
                        if (faulted(input) || image_differs(img, want, input)) return;
                        if (uint32_t(f.ret[0]) != 1u) {
                            ADD_FAILURE() << where() << ": returned " << uint32_t(f.ret[0]) << input;
                            return;
                        }
                    }
            }
        }
    }

    // The pixel converter takes no descriptor: 16 bytes from any address
    // to an aligned one, each flush against an inaccessible page.
    void run_converter() {
        mode_ = 0;
        image_ = "no image";
        const MorvelSlot fn = slot(b_, true, f_.block);
        char* src_page = host_.page(3);
        char* dst_page = host_.page(5);
        const size_t page = host_.page_bytes();
        char* sources[] = {src_page, src_page + 3, src_page + page - 16, src_page + page - 17};
        char* destinations[] = {dst_page, dst_page + page - 16};
        case_ = 0;
        for (char* src : sources)
            for (char* dst : destinations) {
                ++case_;
                for (int k = 0; k < 16; ++k) src[k] = char(0x5A + 13 * k + case_);
                std::memset(dst, 0xA5, 16);
                call(b_, fn, {reinterpret_cast<uintptr_t>(src), reinterpret_cast<uintptr_t>(dst)}, {}, case_);
                placed_ = SparseHost::Placed{};
                const std::string input = "\n  source at page byte " + std::to_string((src - src_page) % long(page)) +
                                          ", destination at " + std::to_string(dst - dst_page);
                if (faulted(input)) return;
                if (std::memcmp(src, dst, 16) != 0) {
                    ADD_FAILURE() << where() << ": the 16 bytes differ" << input;
                    return;
                }
            }
    }

    const Family& f_;
    SparseHost host_;
    FaultCapture capture_;
    SparseHost::Placed placed_;
    Build b_ = Build::SSE3;
    int mode_ = 0;
    bool transposed_ = true;
    std::string image_;
    int case_ = 0;
    uint32_t seed_ = 0;
    int lane_index_read_[32] = {}, lane_index_unread_[32] = {};
    bool reported_ = false;
};

class SparseHostTest : public ::testing::TestWithParam<Family> {};

// The host fills only what the family reads: every sample is the model's
// (or, where noted, the fully filled host's), every write stores exactly
// its pixels, and nothing else is read (a read of anything else faults
// and is reported with what it touched).
TEST_P(SparseHostTest, ReadsOnlyWhatItsFamilyNames) { Runner(GetParam()).run(); }

INSTANTIATE_TEST_SUITE_P(Families, SparseHostTest, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.name); });

}  // namespace
