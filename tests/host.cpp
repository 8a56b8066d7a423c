/*
 * Calls table slots under controlled register and stack contents and supplies the images,
 * constants and comparisons that tests need around such a call. A call helper fills a frame with
 * garbage, overwrites the argument places that the platform and build use, and hands both frame
 * and stack image to call_frame, which runs the assembly shim. Results are then read from the
 * frame's output registers. If a FaultCapture is alive, a fault in the called function jumps back
 * into shim_call and is recorded. That record lives in file-level globals, so calls must not run
 * on several threads at once.
 */
#include "host.h"

#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <random>

const char* build_name(Build b) {
    switch (b) {
        case Build::SSE3: return "SSE3";
        case Build::SSE41: return "SSE41";
        case Build::AVX10: return "AVX10";
    }
    return "?";
}

// The AVX10 build is accepted on the plain avx feature, whatever its name suggests.
bool cpu_has(Build b) {
    switch (b) {
        case Build::SSE3: return __builtin_cpu_supports("sse3");
        case Build::SSE41: return __builtin_cpu_supports("sse4.1");
        case Build::AVX10: return __builtin_cpu_supports("avx");
    }
    return false;
}

// The test is made in pixel units, so a normalized u is scaled first: u = -0.1 with E = 16 gives c
// = -1.6, which nearest NONE refuses.
bool in_contract(int mode, float u, float E) {
    float c = is_normalized(mode) ? u * E : u;
    switch (address_of(mode)) {
        // Linear with E = 8 accepts 0.5 to 7.5 and refuses NaN, since both comparisons are then
        // false. Nearest must ask for NaN explicitly for the same reason.
        case MORVEL_ADDRESS_NONE: return is_linear(mode) ? c >= 0.5f && c <= E - 0.5f : std::isnan(c) || c > -1.0f;
        case MORVEL_ADDRESS_REPEAT:
        case MORVEL_ADDRESS_MIRRORED_REPEAT: return std::isfinite(u);
        default: return true;
    }
}

bool sse3_far(int mode, float u) {
    // The negated comparison makes NaN and the infinities count as far. -2^31 is let through
    // because it is the lowest 32-bit integer, while +2^31 is one past the highest.
    if (address_of(mode) == MORVEL_ADDRESS_REPEAT) return !(std::fabs(u) < k2p31) && u != -k2p31;
    // Range is judged on half the coordinate here: 3.0e9 is far under REPEAT, but its half, 1.5e9,
    // is in range under MIRRORED_REPEAT.
    if (address_of(mode) == MORVEL_ADDRESS_MIRRORED_REPEAT) return !(std::fabs(0.5f * u) < k2p31);
    return false;
}

const MorvelSlot* table(Build b, bool transposed) {
    switch (b) {
        case Build::SSE3: return transposed ? __FunctionTableTransposed_SSE3 : __FunctionTable_SSE3;
        case Build::SSE41: return transposed ? __FunctionTableTransposed_SSE41 : __FunctionTable_SSE41;
        case Build::AVX10: return transposed ? __FunctionTableTransposed_AVX10 : __FunctionTable_AVX10;
    }
    return nullptr;
}

// Copying the bytes reinterprets the value without breaking the aliasing rules.
uint32_t float_bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
float bits_float(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
Vec4 Vec4::of(float a, float b, float c, float d) {
    return Vec4{{float_bits(a), float_bits(b), float_bits(c), float_bits(d)}};
}
Vec4 Vec4::ints(int32_t a, int32_t b, int32_t c, int32_t d) {
    return Vec4{{uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d)}};
}
// Hexadecimal floats show the value exactly, and the raw words tell apart NaNs with different
// payloads.
std::string to_string(const Vec4& v) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "(%a %a %a %a | %08x %08x %08x %08x)", v.f(0), v.f(1), v.f(2), v.f(3), v.bits[0],
                  v.bits[1], v.bits[2], v.bits[3]);
    return buf;
}

// An expected NaN accepts a NaN of any payload. Other values must agree in every bit, so +0 and -0
// count as different.
bool same_result(const Vec4& e, const Vec4& a) {
    for (int i = 0; i < 4; ++i) {
        if (std::isnan(e.f(i)) ? !std::isnan(a.f(i)) : e.bits[i] != a.bits[i]) return false;
    }
    return true;
}

template <typename T>
static void fill4(T (&v)[4], T x) {
    for (auto& e : v) e = x;
}

ConstantBlocks::ConstantBlocks() {
    std::memset(&rc, 0xA7, sizeof rc);  // the host's own bytes: never read
    std::memset(&rc2, 0xA7, sizeof rc2);
    fill4(rc.half_constant, 0.5f);
    fill4(rc.unit_constant, 1.0f);
    fill4(rc.rounding_threshold, 8388608.0f);
    for (int i = 0; i < 4; ++i) rc.lane_index_vector[i] = i;
    fill4(rc.group_step_vector, 4.0f);
    fill4(rc2.low_half_mask, int32_t(0xFFFF));
    fill4(rc2.absolute_value_mask, int32_t(0x7FFFFFFF));
    fill4(rc2.high_half_scale, 65536.0f);
}
// One instance serves all images, whose descriptors point into it, so a change to it would reach
// every image.
const ConstantBlocks& constant_blocks() {
    static ConstantBlocks blocks;
    return blocks;
}

// Maps the data pages between two pages without access rights, then places the image against one
// of them. With 4096-byte pages, a 10 x 10 image without padding takes 1600 bytes, hence one data
// page and a mapping of three; Guard::After starts it at offset 8192 - 1600 = 6592.
Image::Image(int w, int h, int d, int row_pad_pixels, Guard guard, uint64_t seed) : width(w), height(h), depth(d) {
    // A pixel is four floats, 16 bytes: w = 5 with 3 pixels of padding gives a pitch of 128.
    row_pitch = int64_t(w + row_pad_pixels) * 16;
    slice_pitch = row_pitch * h;
    size_t bytes = size_t(slice_pitch) * size_t(d);
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t data_pages = (bytes + page - 1) / page;
    mapping_bytes_ = (data_pages + 2) * page;
    void* m = mmap(nullptr, mapping_bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    mapping_ = static_cast<char*>(m);
    if (mprotect(mapping_ + page, data_pages * page, PROT_READ | PROT_WRITE) != 0) std::abort();
    // The byte count and the page size are both multiples of 16, so the pixels stay 16-byte
    // aligned in either position. Padding of the last row counts as part of the image, so with
    // padding the last pixel does not touch the trailing guard.
    if (guard == Guard::After)
        base_ = mapping_ + page + data_pages * page - bytes;  // ends at the trailing guard page
    else
        base_ = mapping_ + page;  // starts at the leading guard page
    if (guard == Guard::None) {
        // Room on both sides, so that tests may look past the image.
        if (mprotect(mapping_, mapping_bytes_, PROT_READ | PROT_WRITE) != 0) std::abort();
    }
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    float* f = reinterpret_cast<float*>(base_);
    // Row padding gets random values too, so a read that strays into it does not find zeros.
    for (size_t i = 0; i < bytes / 4; ++i) f[i] = dist(rng);

    for (int i = 0; i < 4; ++i) desc.max_index[i] = 0;
    desc.max_index[0] = w - 1;
    desc.max_index[1] = h - 1;
    desc.max_index[2] = d - 1;
    desc.max_index[3] = 0x7EADBEEF;  // lane 3 affects no result
    desc.size[0] = float(w);
    desc.size[1] = float(h);
    desc.size[2] = float(d);
    desc.size[3] = -12345.5f;
    desc.row_pitch = row_pitch;
    desc.slice_pitch = slice_pitch;
    desc.pixels = base_;
    desc.runtime_constants = &constant_blocks().rc;
    desc.runtime_constants_2 = &constant_blocks().rc2;
}

Image::~Image() { munmap(mapping_, mapping_bytes_); }

// Coordinates are not checked. The offset is computed in 64 bits, so a negative x or y gives an
// address before the image, which can be read without a fault only where the mapping allows it.
float* Image::pixel(int x, int y, int z) {
    return reinterpret_cast<float*>(base_ + int64_t(x) * 16 + row_pitch * y + slice_pitch * z);
}
void Image::set(int x, int y, int z, float r, float g, float b, float a) {
    float* p = pixel(x, y, z);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

// The same seed gives the same garbage. Run this before setting arguments, because it overwrites
// all of vin and gp.
void fill_garbage(CallFrame& frame, uint32_t seed) {
    // splitmix64: cheap enough to run before every call
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&state] {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    auto fill = [&](uint8_t* p, size_t n) {
        // Each step stores a whole 8 bytes, so n must be a multiple of 8.
        for (size_t i = 0; i < n; i += 8) {
            uint64_t v = next();
            std::memcpy(p + i, &v, 8);
        }
    };
    for (auto& reg : frame.vin) fill(reg, sizeof reg);
    fill(frame.garbage, sizeof frame.garbage);
    for (auto& g : frame.gp) g = next();
}

// ---- Fault capture ----------------------------------------------------------

namespace {
sigjmp_buf fault_jump;
volatile sig_atomic_t in_call = 0;  // a call through the shim is running
volatile uintptr_t fault_address = 0;
bool capturing = false, faulted_last = false;
struct sigaction previous_segv, previous_bus;

void on_fault(int sig, siginfo_t* info, void*) {
    if (!in_call) {
        // Not the library's: the previous action takes the fault when the
        // instruction runs again.
        sigaction(sig, sig == SIGSEGV ? &previous_segv : &previous_bus, nullptr);
        return;
    }
    // Cleared before the jump, so that a later fault outside a call goes to the previous action.
    in_call = 0;
    fault_address = reinterpret_cast<uintptr_t>(info->si_addr);
    siglongjmp(fault_jump, 1);
}

// The shim call, ended early by a captured fault (false). Nothing in this
// frame changes after the jump point, so the jump back leaves it whole.
bool shim_call(bool avx, CallFrame* frame) {
    if (capturing) {
        // The first return is 0 and the call goes ahead; the handler's jump makes it return 1.
        // in_call is set only afterwards, so the handler cannot use a jump buffer that is not yet
        // filled.
        if (sigsetjmp(fault_jump, 0) != 0) return false;
        in_call = 1;
    }
    if (avx)
        morvel_call_avx(frame);
    else
        morvel_call_sse(frame);
    in_call = 0;
    return true;
}
}  // namespace

// The previous actions are kept in single globals, so the lifetimes of two captures must not
// overlap.
FaultCapture::FaultCapture() {
    struct sigaction a {};
    a.sa_sigaction = on_fault;
    // No mask while handling: the jump out leaves nothing blocked.
    a.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&a.sa_mask);
    sigaction(SIGSEGV, &a, &previous_segv);
    sigaction(SIGBUS, &a, &previous_bus);
    capturing = true;
    // Forgets the outcome of earlier calls, so a new capture starts with no fault reported.
    faulted_last = false;
}
FaultCapture::~FaultCapture() {
    capturing = false;
    sigaction(SIGSEGV, &previous_segv, nullptr);
    sigaction(SIGBUS, &previous_bus, nullptr);
}
bool FaultCapture::faulted(uintptr_t* address) const {
    if (address) *address = faulted_last ? fault_address : 0;
    return faulted_last;
}
bool last_call_faulted() { return faulted_last; }

// Runs fn on a private copy of the stack image, because a callee may write to its own argument
// area. Each call replaces the outcome that last_call_faulted reports.
void call_frame(Build b, MorvelSlot fn, CallFrame& frame, const void* stack, size_t stack_bytes, size_t callee_pops) {
    alignas(32) uint8_t copy[1024 + 32];
    if (stack_bytes % 32 != 0 || stack_bytes > 1024) std::abort();
    std::memset(copy, 0xCD, sizeof copy);
    if (stack_bytes) std::memcpy(copy, stack, stack_bytes);
    frame.stack = reinterpret_cast<uintptr_t>(copy);
    // An empty image still passes 32 bytes, which then hold the 0xCD filler.
    frame.stack_bytes = stack_bytes ? stack_bytes : 32;
    frame.fn = reinterpret_cast<uintptr_t>(fn);
#if defined(__i386__)
    // damage goes in as the number of bytes the callee pops and comes back as the shim's verdict,
    // where 0 means all was preserved.
    frame.damage = callee_pops;
#else
    (void)callee_pops;
    frame.damage = 0;
#endif
    faulted_last = !shim_call(b == Build::AVX10, &frame);
    // A call cut short did not reach the shim's normal return, so damage holds no verdict to
    // check.
    if (faulted_last) return;
    EXPECT_EQ(frame.damage, 0u) << "callee-saved register or stack pointer not preserved";
}

// With eight arguments on x86-64, the last two land at stack bytes 0 and 8. On 32-bit x86, a
// pointer, an int64 and a pointer land at 0, 4 and 12. Vector registers keep their garbage.
CallFrame call_ints(Build b, MorvelSlot fn, std::initializer_list<IntArg> args, uint32_t seed) {
    alignas(32) CallFrame f;
    fill_garbage(f, seed);
    StackImage st;
    size_t k = 0;
    for (const IntArg& a : args) {
#if defined(__x86_64__)
        if (k < 6)
            f.gp[k] = a.value;
        else
            st.u64(a.value, 8);
#else
        if (a.is64)
            st.u64(a.value, 4);
        else
            st.u32(uint32_t(a.value));
#endif
        ++k;
    }
    call_frame(b, fn, f, st.bytes, st.size());
    return f;
}

namespace {
// On 32-bit x86 this must come before any other stack argument, since StackImage lays them out in
// the order they are put.
void put_descriptor(CallFrame& f, StackImage& st, const ImageDescriptor* d) {
#if defined(__x86_64__)
    (void)st;
    f.gp[0] = reinterpret_cast<uintptr_t>(d);
#else
    (void)f;
    st.ptr(d);
#endif
}
// The coordinate as the fifth vector argument: a register on x86-64, the
// stack after the descriptor on 32-bit x86.
void put_fifth_vector(CallFrame& f, StackImage& st, const Vec4& v) {
#if defined(__x86_64__)
    (void)st;
    std::memcpy(f.vin[4], v.bits, 16);
#else
    (void)f;
    // After the 4-byte descriptor the 16-byte alignment moves the coordinate to offset 16, so the
    // image is 32 bytes long.
    st.put(v.bits, 16, 16);
#endif
}
}  // namespace

void call_write4(Build b, bool transposed, const ImageDescriptor* d, const PixelBits (&c)[4], const Vec4& coord,
                 uint32_t seed) {
    alignas(32) CallFrame f;
    fill_garbage(f, seed);
    StackImage st;
    put_descriptor(f, st, d);
    // Only the low 16 bytes of each register are set; the rest stays garbage, which the function
    // must not depend on.
    for (int k = 0; k < 4; ++k) std::memcpy(f.vin[k], c[k].data(), 16);
    put_fifth_vector(f, st, coord);
    call_frame(b, slot(b, transposed, transposed ? int(MORVEL_T_WRITE4_2D_FI) : int(MORVEL_I_WRITE4_2D_FI)), f,
               st.bytes, st.size());
}

void call_write8(Build b, bool transposed, const ImageDescriptor* d, const Cols8& c, const Vec4& coord, uint32_t seed) {
    alignas(32) CallFrame f;
    fill_garbage(f, seed);
    StackImage st;
    put_descriptor(f, st, d);
    if (b == Build::AVX10) {
        for (int k = 0; k < 4; ++k) std::memcpy(f.vin[k], c[k].data(), 32);
        put_fifth_vector(f, st, coord);
    } else {
        // With the colours in memory, the coordinate is the first vector argument in a register.
        // The colours start at stack offset 0 on x86-64, and at 32 on 32-bit x86, where the
        // descriptor comes first.
        std::memcpy(f.vin[0], coord.bits, 16);
        for (int k = 0; k < 4; ++k) st.put(c[k].data(), 32, 32);
    }
    call_frame(b, slot(b, transposed, transposed ? int(MORVEL_T_WRITE8_2D_FI) : int(MORVEL_I_WRITE8_2D_FI)), f,
               st.bytes, st.size());
}

// Takes up to six integer arguments on x86-64. On 32-bit x86 each is cut to 4 bytes, so an int64
// has to go through call_ints.
CallFrame call(Build b, MorvelSlot fn, const std::vector<uint64_t>& int_args, const std::vector<Vec4>& vec_args,
               uint32_t garbage_seed) {
    alignas(32) CallFrame frame;
    fill_garbage(frame, garbage_seed);
    StackImage stack;
#if defined(__x86_64__)
    for (size_t i = 0; i < int_args.size() && i < 6; ++i) frame.gp[i] = int_args[i];
#else
    // Every integer and pointer argument on the stack, 4 bytes each.
    for (uint64_t a : int_args) stack.u32(uint32_t(a));
#endif
    for (size_t i = 0; i < vec_args.size() && i < 8; ++i) std::memcpy(frame.vin[i], vec_args[i].bits, 16);
    call_frame(b, fn, frame, stack.bytes, stack.size());
    return frame;
}

// The result is returned through memory: its address is passed as a hidden first argument, ahead
// of the descriptor.
uintptr_t call_read8(Build b, MorvelSlot fn, const ImageDescriptor* d, const float* x, const float* y, void* out,
                     uint32_t garbage_seed) {
    alignas(32) CallFrame frame;
    fill_garbage(frame, garbage_seed);
    StackImage stack;
#if defined(__x86_64__)
    frame.gp[0] = reinterpret_cast<uintptr_t>(out);
    frame.gp[1] = reinterpret_cast<uintptr_t>(d);
#else
    stack.ptr(out);
    stack.ptr(d);
#endif
    if (b == Build::AVX10) {
        std::memcpy(frame.vin[0], x, 32);
        std::memcpy(frame.vin[1], y, 32);
    } else {
        // On 32-bit x86 the two pointers fill bytes 0 to 7, so x goes to offset 32 and y to 64; on
        // x86-64 they go to 0 and 32.
        stack.put(x, 32, 32);  // 256-bit values in the stack argument area
        stack.put(y, 32, 32);
    }
#if defined(__i386__)
    size_t pops = 4;  // the callee pops the hidden result pointer
#else
    size_t pops = 0;
#endif
    call_frame(b, fn, frame, stack.bytes, stack.size(), pops);
    return uintptr_t(frame.ret[0]);
}

// Both branches give the same order of sixteen words, so callers need not know which registers
// held them.
std::array<uint32_t, 16> four_lane_result(Build b, const CallFrame& f) {
    std::array<uint32_t, 16> r;
    if (b == Build::AVX10) {
        std::memcpy(&r[0], f.vout[0], 32);
        std::memcpy(&r[8], f.vout[1], 32);
    } else {
        for (int k = 0; k < 4; ++k) std::memcpy(&r[4 * k], f.vout[k], 16);
    }
    return r;
}

Vec4 call_read1(Build b, MorvelSlot fn, const ImageDescriptor* d, const Vec4& coord, uint32_t garbage_seed) {
    // After a captured fault this frame holds no real result, so check last_call_faulted before
    // using the value.
    CallFrame frame = call(b, fn, {reinterpret_cast<uintptr_t>(d)}, {coord}, garbage_seed);
    Vec4 r;
    std::memcpy(r.bits, frame.vout[0], 16);
    return r;
}

Vec4 pixel(const Image& img, int x, int y, int z) {
    Vec4 v;
    std::memcpy(v.bits, img.pixel(x, y, z), 16);
    return v;
}
Vec4 zero() { return Vec4{}; }
Vec4 all_nan() { return Vec4::of(kNaN, kNaN, kNaN, kNaN); }

// The fixed values come first and in a fixed order; normalized sweeps also get pixel positions
// divided by the extent, which must not be zero. For extent 8 these include 0.5 / 8 = 0.0625 and
// 7.5 / 8 = 0.9375.
std::vector<float> sweep_values(float extent, bool normalized, uint32_t seed, int randoms) {
    std::vector<float> v = {0.0f,   -0.0f,  kNaN,          kInf,          -kInf,         k2p23, -k2p23, k2p31,
                            -k2p31, 3.0e9f, -3.0e9f,       0.5f,          1.0f,          -0.5f, -1.0f,  1e-7f,
                            -1e-9f, extent, extent - 0.5f, extent - 0.2f, extent + 0.5f, 0.25f, 0.3f,   1.5f,
                            2.0f,   2.5f,   -2.0f,         3.0f,          0.999999f,     1.25f};
    if (normalized) {
        for (float c : {0.5f, 1.0f, 1.5f, extent - 0.5f, extent * 0.5f}) v.push_back(c / extent);
    }
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> wide(-2.0f * extent, 3.0f * extent), unit(-2.5f, 2.5f);
    for (int i = 0; i < randoms; ++i) v.push_back(normalized ? unit(rng) : wide(rng));
    return v;
}

// Lane 1, channel 2 is word 4 * 1 + 2 = 6 when interleaved and word 4 * 2 + 1 = 9 when transposed.
Lanes lanes_of(const std::array<uint32_t, 16>& r, bool transposed) {
    Lanes l;
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) l[i].bits[c] = transposed ? r[4 * c + i] : r[4 * i + c];
    return l;
}
bool same_lanes(const Lanes& e, const Lanes& a) {
    for (int i = 0; i < 4; ++i)
        if (!same_result(e[i], a[i])) return false;
    return true;
}
std::string describe(const Lanes& l) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += "\n  lane " + std::to_string(i) + " " + to_string(l[i]);
    return s;
}

// Compares words directly, so without computed_nan_ok even two NaNs must have equal bits. where is
// written only on a mismatch and must not be null.
bool transposed_matches(const std::array<uint32_t, 16>& in, const std::array<uint32_t, 16>& tr, bool computed_nan_ok,
                        int* where) {
    for (int i = 0; i < 4; ++i)
        for (int ch = 0; ch < 4; ++ch) {
            uint32_t a = in[4 * i + ch], t = tr[4 * ch + i];
            bool nan_both = std::isnan(bits_float(a)) && std::isnan(bits_float(t));
            if (a != t && !(computed_nan_ok && nan_both)) {
                *where = i;
                return false;
            }
        }
    return true;
}
