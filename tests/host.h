// The test host: fills real descriptors and constant blocks, picks tables
// and slots, and calls slot functions through the assembly call shim.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "morvel/morvel.h"
#include "shim.h"

enum class Build { SSE3, SSE41, AVX10 };
inline constexpr Build kBuilds[] = {Build::SSE3, Build::SSE41, Build::AVX10};

const char* build_name(Build b);
bool cpu_has(Build b);
// The name of a test instance per build ("SSE3", "SSE41", "AVX10").
struct BuildParamName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return build_name(info.param);
    }
};

// Values the tests name.
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float k2p23 = 8388608.0f;
inline constexpr float k2p31 = 2147483648.0f;
inline constexpr float k2p32 = 4294967296.0f;

// Sampler modes: address mode in bits 0-2, normalized coordinates in bit 3,
// linear filtering in bit 4.
enum Mode : int {
    UN_NEAREST_NONE = 0,
    UN_NEAREST_CLAMP = 1,
    UN_NEAREST_EDGE = 2,
    N_NEAREST_NONE = 8,
    N_NEAREST_CLAMP = 9,
    N_NEAREST_EDGE = 10,
    N_NEAREST_REPEAT = 11,
    N_NEAREST_MIRROR = 12,
    UN_LINEAR_NONE = 16,
    UN_LINEAR_CLAMP = 17,
    UN_LINEAR_EDGE = 18,
    N_LINEAR_NONE = 24,
    N_LINEAR_CLAMP = 25,
    N_LINEAR_EDGE = 26,
    N_LINEAR_REPEAT = 27,
    N_LINEAR_MIRROR = 28,
};
inline constexpr int kFloatSamplers[] = {0, 1, 2, 8, 9, 10, 11, 12, 16, 17, 18, 24, 25, 26, 27, 28};
inline constexpr int kNearestSamplers[] = {0, 1, 2, 8, 9, 10, 11, 12};
inline constexpr int kLinearSamplers[] = {16, 17, 18, 24, 25, 26, 27, 28};
// The samplers that take any coordinate without reading outside the image.
inline constexpr int kClampSamplers[] = {1, 2, 9, 10, 17, 18, 25, 26};
inline int address_of(int mode) { return mode & 7; }
inline bool is_normalized(int mode) { return mode & 8; }
inline bool is_linear(int mode) { return mode & 16; }
inline bool is_linear_clamp(int mode) { return is_linear(mode) && address_of(mode) == MORVEL_ADDRESS_CLAMP; }
inline bool takes_any_coordinate(int mode) {
    return address_of(mode) == MORVEL_ADDRESS_CLAMP || address_of(mode) == MORVEL_ADDRESS_CLAMP_TO_EDGE;
}
// Whether coordinate u along an axis of extent E keeps the reads inside the
// image under NONE (nearest: above -1 or NaN; linear: between the first and
// last pixel centres), REPEAT and MIRRORED_REPEAT (finite); CLAMP and
// CLAMP_TO_EDGE take any.
bool in_contract(int mode, float u, float E);
// Whether the SSE3 build's floor and rint, through 32-bit conversions, leave
// their range for coordinate u under REPEAT or MIRRORED_REPEAT (outside that
// build's contract).
bool sse3_far(int mode, float u);
const MorvelSlot* table(Build b, bool transposed);
inline MorvelSlot slot(Build b, bool transposed, int index) { return table(b, transposed)[index]; }
// A multi-pixel read's slot: its block in the table of the layout, plus the
// sampler mode.
inline MorvelSlot layout_slot(Build b, bool transposed, int transposed_block, int interleaved_block, int mode) {
    return slot(b, transposed, (transposed ? transposed_block : interleaved_block) + mode);
}
inline MorvelSlot read4_2d_slot(Build b, bool transposed, int mode) {
    return layout_slot(b, transposed, MORVEL_T_READ4_2D_FF, MORVEL_I_READ4_2D_FF, mode);
}

struct Vec4 {
    uint32_t bits[4];
    float f(int i) const {
        float v;
        std::memcpy(&v, &bits[i], 4);
        return v;
    }
    static Vec4 of(float a, float b, float c, float d);
    static Vec4 ints(int32_t a, int32_t b, int32_t c, int32_t d);
};
std::string to_string(const Vec4& v);
uint32_t float_bits(float f);
float bits_float(uint32_t b);

// The constant blocks with every entry the library reads, and garbage in
// the host's own bytes.
struct alignas(16) ConstantBlocks {
    RuntimeConstants rc;
    RuntimeConstants2 rc2;
    ConstantBlocks();
};
const ConstantBlocks& constant_blocks();

// Image memory. Guarded images sit flush against a page without access
// rights, before or after the image, so that any access outside faults.
enum class Guard { None, Before, After };
struct Image {
    int width = 0, height = 0, depth = 0;    // depth: slices or layers (1 for 2D)
    int64_t row_pitch = 0, slice_pitch = 0;  // bytes
    alignas(16) ImageDescriptor desc{};
    Image(int width, int height, int depth = 1, int row_pad_pixels = 0, Guard guard = Guard::None, uint64_t seed = 1);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    float* pixel(int x, int y, int z = 0);
    const float* pixel(int x, int y, int z = 0) const { return const_cast<Image*>(this)->pixel(x, y, z); }
    void set(int x, int y, int z, float r, float g, float b, float a);

   private:
    char* mapping_ = nullptr;
    size_t mapping_bytes_ = 0;
    char* base_ = nullptr;
};

// Garbage for unused vector registers and upper halves.
void fill_garbage(CallFrame& frame, uint32_t seed);
// Calls fn with the descriptor (first integer argument) and one vector
// argument; returns the first vector result. Fails the current test if a
// callee-saved register or the stack pointer did not survive.
Vec4 call_read1(Build b, MorvelSlot fn, const ImageDescriptor* d, const Vec4& coord, uint32_t garbage_seed = 7);
// Generic call: integer/pointer arguments (on the stack on 32-bit x86),
// vector arguments in registers 0-3; returns the whole frame.
CallFrame call(Build b, MorvelSlot fn, const std::vector<uint64_t>& int_args, const std::vector<Vec4>& vec_args,
               uint32_t garbage_seed = 7);

// Integer and pointer arguments: on x86-64 the first six in registers and
// the rest on the stack; on 32-bit x86 all on the stack, int64 as 8 bytes.
struct IntArg {
    uint64_t value;
    bool is64;
};
inline IntArg ptr_arg(const void* p) { return {reinterpret_cast<uintptr_t>(p), false}; }
inline IntArg i64_arg(int64_t v) { return {uint64_t(v), true}; }
CallFrame call_ints(Build b, MorvelSlot fn, std::initializer_list<IntArg> args, uint32_t seed = 11);

// The four- and eight-lane writes (interleaved or transposed, by the
// table): `coord` is the coordinate vector as passed (x, y in lanes 0 and
// 1). The four-lane write takes four 128-bit colour vectors, whose upper
// register halves keep the frame's garbage in the AVX build; the
// eight-lane write four 256-bit ones, in ymm0-3 in the AVX build, else in
// the stack argument area with the coordinate in xmm0.
using PixelBits = std::array<uint32_t, 4>;  // one pixel as stored
using Cols8 = std::array<std::array<uint32_t, 8>, 4>;
void call_write4(Build b, bool transposed, const ImageDescriptor* d, const PixelBits (&c)[4], const Vec4& coord,
                 uint32_t seed);
void call_write8(Build b, bool transposed, const ImageDescriptor* d, const Cols8& c, const Vec4& coord, uint32_t seed);

// Calls an eight-lane read with lanes x[8] and y[8] (in ymm0 and ymm1 in the
// AVX build, else in the stack argument area) into `out` (32-byte aligned in
// the AVX build, 16-byte in the others);
// returns the address the function returned.
uintptr_t call_read8(Build b, MorvelSlot fn, const ImageDescriptor* d, const float* x, const float* y, void* out,
                     uint32_t garbage_seed = 7);

// Faults inside a called function. While a FaultCapture lives, a SIGSEGV
// or SIGBUS raised during a call through call_frame ends that call:
// call_frame returns at once (the result registers then hold nothing
// meaningful) and the capture keeps the faulting address. Without a
// capture, or outside a call, a fault ends the process as it would anyway.
class FaultCapture {
   public:
    FaultCapture();
    ~FaultCapture();
    FaultCapture(const FaultCapture&) = delete;
    FaultCapture& operator=(const FaultCapture&) = delete;
    // Whether the last call faulted, and where (0 when the processor named
    // no address, as for a general-protection fault).
    bool faulted(uintptr_t* address = nullptr) const;
};
bool last_call_faulted();

// Lowest level: the test fills frame.vin (and frame.gp on x86-64) itself;
// `stack` (a multiple of 32 bytes, at most 1024) is laid at the stack
// pointer at the call, so its first byte is the first stack argument.
// `callee_pops`: stack bytes the function pops on return (on 32-bit x86 a
// function returning a record through a hidden pointer pops that pointer).
void call_frame(Build b, MorvelSlot fn, CallFrame& frame, const void* stack, size_t stack_bytes,
                size_t callee_pops = 0);

// Builds the stack image of a call: arguments in order, each at its own
// alignment (32-bit x86: 4-byte integers and pointers, 8-byte int64 at
// 4-byte alignment; 256-bit vectors at 32-byte slots).
struct StackImage {
    alignas(32) uint8_t bytes[1024] = {};
    size_t used = 0;
    void align(size_t n) { used = (used + n - 1) / n * n; }
    void put(const void* p, size_t n, size_t alignment) {
        align(alignment);
        std::memcpy(bytes + used, p, n);
        used += n;
    }
    void u32(uint32_t v) { put(&v, 4, 4); }
    void u64(uint64_t v, size_t alignment) { put(&v, 8, alignment); }
    void ptr(const void* p) {
        uintptr_t v = reinterpret_cast<uintptr_t>(p);
        put(&v, sizeof v, sizeof v);
    }
    size_t size() const { return used == 0 ? 32 : (used + 31) / 32 * 32; }
};

// The sixteen floats of a four-lane result as they came back: xmm0-3 in the
// SSE builds, ymm0 and ymm1 in the AVX build.
std::array<uint32_t, 16> four_lane_result(Build b, const CallFrame& frame);

bool same_result(const Vec4& expected, const Vec4& actual);  // bits, or both NaN
inline bool same_bits(const Vec4& a, const Vec4& b) { return std::memcmp(a.bits, b.bits, 16) == 0; }

// Values the read tests name: a pixel's bits as stored, the border colour,
// and NaN in every channel.
Vec4 pixel(const Image& img, int x, int y, int z = 0);
Vec4 zero();
Vec4 all_nan();

// Coordinate values that sweeps try along an axis of the given extent:
// zeros, NaN, infinities, 2^23, 2^31, pixel centres, edges, then `randoms`
// random values (in [-2.5, 2.5] normalized, else [-2W, 3W]).
std::vector<float> sweep_values(float extent, bool normalized, uint32_t seed, int randoms);

// Which builds a named case holds for (the SSE3 build's floor and rint differ).
enum class Only { All, SSE3, NotSSE3 };
inline bool holds_for(Only only, Build b) { return only == Only::All || (only == Only::SSE3) == (b == Build::SSE3); }

// Four samples of a four-lane result, lane by lane.
using Lanes = std::array<Vec4, 4>;
// Lane i: floats 4i..4i+3 (interleaved) or floats i, 4+i, 8+i, 12+i (transposed).
Lanes lanes_of(const std::array<uint32_t, 16>& r, bool transposed);
bool same_lanes(const Lanes& expected, const Lanes& actual);  // same_result in every lane
// Whether a transposed result holds the interleaved one transposed, bit for
// bit (or NaN for NaN, where `computed_nan_ok`); `where` gets the first
// differing lane.
bool transposed_matches(const std::array<uint32_t, 16>& interleaved, const std::array<uint32_t, 16>& transposed,
                        bool computed_nan_ok, int* where);
std::string describe(const Lanes& l);
