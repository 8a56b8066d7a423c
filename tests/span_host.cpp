/*
 * Packs a span's arguments into a CallFrame, calls the span function and turns its output into
 * sample-major words for bit comparison. run_span allocates the canary-filled arrays, hands their
 * addresses to call_span, then checks the result and the canaries before collecting. read4_samples
 * and group_coordinates give the other side: a group's coordinates and the four-lane read at them.
 */
#include "span_host.h"

#include <gtest/gtest.h>

std::string describe(const SpanArgs& s) {
    return "first " + std::to_string(s.first) + " count " + std::to_string(s.count) + " start " + to_string(s.start) +
           " step " + to_string(s.step);
}

// 16-byte aligned and no more (16 mod 32): the alignment the host promises,
// which the AVX build's stores must not exceed.
float* SpanOutput::data() {
    uintptr_t p = reinterpret_cast<uintptr_t>(storage.data() + kPad);
    // Rounding up adds at most 28 bytes to a word-aligned p, and 16 more follow: 44 bytes, or 11
    // floats, which the constructor's 12 spare words cover.
    return reinterpret_cast<float*>(((p + 31) & ~uintptr_t(31)) + 16);
}
uint32_t SpanOutput::bits(size_t i) {
    uint32_t b;
    std::memcpy(&b, data() + i, 4);
    return b;
}
bool SpanOutput::untouched_outside(size_t written) {
    const uint32_t* begin = reinterpret_cast<const uint32_t*>(data());
    for (const uint32_t* p = storage.data(); p < storage.data() + storage.size(); ++p)
        if ((p < begin || p >= begin + written) && *p != kCanary) return false;
    return true;
}

int32_t call_span(Build b, MorvelSlot fn, bool transposed, const ImageDescriptor& d, const SpanArgs& s,
                  float* const* out) {
    alignas(32) CallFrame frame;
    fill_garbage(frame, 11);
    // Only the low 16 bytes are replaced, so this must follow fill_garbage; the upper halves keep
    // their garbage.
    std::memcpy(frame.vin[0], s.start.bits, 16);
    std::memcpy(frame.vin[1], s.step.bits, 16);
    StackImage stack;
    int outputs = transposed ? 4 : 1;
#if defined(__x86_64__)
    frame.gp[0] = reinterpret_cast<uintptr_t>(&d);
    frame.gp[1] = uint32_t(s.first) | 0xDEAD000000000000ull;  // the upper half is garbage to an int32
    frame.gp[2] = s.count;
    // Descriptor, first and count leave three of the six integer registers, so a fourth channel
    // array goes on the stack.
    for (int i = 0; i < outputs && i < 3; ++i) frame.gp[3 + i] = reinterpret_cast<uintptr_t>(out[i]);
    if (transposed) stack.ptr(out[3]);
#else
    stack.ptr(&d);
    stack.u32(uint32_t(s.first));
    stack.u64(s.count, 4);
    for (int i = 0; i < outputs; ++i) stack.ptr(out[i]);
#endif
    call_frame(b, fn, frame, stack.bytes, stack.size());
    return int32_t(frame.ret[0]);
}

std::vector<uint32_t> run_span(Build b, MorvelSlot fn, bool transposed, const ImageDescriptor& d, const SpanArgs& s) {
    // A count of 13 gives 4 groups: 64 floats in one interleaved array, or 16 in each of four
    // channel arrays.
    size_t groups = size_t((s.count + 3) / 4);
    std::vector<SpanOutput> outs;
    for (int i = 0; i < (transposed ? 4 : 1); ++i) outs.emplace_back(groups * (transposed ? 4 : 16));
    float* ptrs[4] = {};
    for (size_t i = 0; i < outs.size(); ++i) ptrs[i] = outs[i].data();
    int32_t result = call_span(b, fn, transposed, d, s, ptrs);
    if (!last_call_faulted()) {  // a captured fault left the outputs as they were
        EXPECT_EQ(result, 0);
        for (auto& o : outs) EXPECT_TRUE(o.untouched_outside(o.floats)) << "wrote outside its " << groups << " groups";
    }
    std::vector<uint32_t> samples(16 * groups);
    for (size_t k = 0; k < 4 * groups; ++k)
        for (int c = 0; c < 4; ++c) samples[4 * k + c] = transposed ? outs[c].bits(k) : outs[0].bits(4 * k + c);
    return samples;
}

std::vector<uint32_t> read4_samples(Build b, bool transposed, int mode, const Image& img, const Vec4& x,
                                    const Vec4& y) {
    MorvelSlot fn = read4_2d_slot(b, transposed, mode);
    std::array<uint32_t, 16> r = four_lane_result(b, call(b, fn, {reinterpret_cast<uintptr_t>(&img.desc)}, {x, y}));
    std::vector<uint32_t> samples(16);
    // For k = 6, sample 1's blue, the transposed result holds it at 2 * 4 + 1 = 9.
    for (int k = 0; k < 16; ++k) samples[k] = transposed ? r[(k % 4) * 4 + k / 4] : r[k];
    return samples;
}

void group_coordinates(const SpanArgs& s, const ImageDescriptor& d, uint64_t g, Vec4& x, Vec4& y) {
    float t[4];
    // The sum is unsigned so that a first near INT32_MAX wraps instead of overflowing.
    for (int i = 0; i < 4; ++i)
        t[i] = float(int32_t(uint32_t(s.first) + uint32_t(d.runtime_constants->lane_index_vector[i])));
    // Adding step by step rounds at every group; a single product with g could round differently
    // and break bit equality.
    for (uint64_t k = 0; k < g; ++k)
        for (int i = 0; i < 4; ++i) t[i] = t[i] + d.runtime_constants->group_step_vector[i];
    float x0 = s.start.f(0), y0 = s.start.f(1), dx = s.step.f(0), dy = s.step.f(1);
    for (int i = 0; i < 4; ++i) {
        x.bits[i] = float_bits(x0 + dx * t[i]);
        y.bits[i] = float_bits(y0 + dy * t[i]);
    }
}
