// Scalar model of the incremental linear span reads (unnormalized linear
// CLAMP and CLAMP_TO_EDGE): which rule each group takes and the values of
// the fast runs. Groups that the library hands to the four-lane read or to
// a single-pixel read are taken from the callbacks, which the tests route
// to the library's own reads of the same build.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host.h"

using Px = std::array<float, 4>;

struct SpanModelReads {
    // Four-lane read of the same address mode: four pixels, lane order.
    std::function<std::array<Px, 4>(const float x[4], const float y[4])> read4;
    // Single-pixel read of the same address mode (the table's).
    std::function<Px(const float coord[4])> read1;
};

struct SpanModelResult {
    std::vector<Px> samples;  // 4 G samples
    std::string path;         // "empty", "outside", "per-group", "fractional", "zero", "sloped", "horizontal"
    int four_lane_calls = 0;
    int single_calls = 0;
};

SpanModelResult model_linear_span(const Image& img, bool edge, bool transposed, int32_t first, uint64_t count,
                                  const float start[4], const float step[4], const SpanModelReads& reads);
