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

// The SamplerMode values that have families of their own.
enum Mode : int {
    kUnnormalizedNearestClamp = kClamp,
    kNormalizedNearestClamp = 8 | kClamp,
    kUnnormalizedLinearClamp = 16 | kClamp,
    kUnnormalizedLinearEdge = 16 | kEdge,
    kNormalizedLinearClamp = 16 | 8 | kClamp,
};

}  // namespace
}  // namespace MV_NS
