// A sampler as the reads take it: one SamplerMode value, decoded once here.
// Bits 0-2 hold the address mode, bit 3 normalized coordinates, bit 4
// linear filtering; every valid mode of a read is below 32.
#pragma once

#include "core/build.h"

namespace MV_NS {
namespace {

enum Address : int { kNone = 0, kClamp = 1, kEdge = 2, kRepeat = 3, kMirror = 4 };

template <int Mode>
struct Sampler {
    static constexpr int address = Mode & 7;
    static constexpr bool normalized = (Mode >> 3) & 1;
    static constexpr bool linear = (Mode >> 4) & 1;
};

// The SamplerMode value of an address mode, normalization and filter.
constexpr int mode_of(int address, bool normalized, bool linear) {
    return address | (normalized ? 8 : 0) | (linear ? 16 : 0);
}

// The SamplerMode values that have families of their own.
enum Mode : int {
    kUnnormalizedNearestClamp = mode_of(kClamp, false, false),
    kNormalizedNearestClamp = mode_of(kClamp, true, false),
    kUnnormalizedLinearClamp = mode_of(kClamp, false, true),
    kUnnormalizedLinearEdge = mode_of(kEdge, false, true),
    kNormalizedLinearClamp = mode_of(kClamp, true, true),
};

}  // namespace
}  // namespace MV_NS
