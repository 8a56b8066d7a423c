// A plain scalar reading of the sampling rules, one axis and one channel at
// a time: the reference the tests hold the library to, and the baseline the
// benchmarks measure against. `sse3` selects the SSE3 build's floor and rint.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "host.h"

namespace model {

int32_t trunc_convert(float v);  // float -> int32 toward zero, -2^31 for NaN and out of range
int32_t round_convert(float v);  // float -> int32 to nearest even, -2^31 for NaN and out of range
float floor_of(float v, bool sse3);
float rint_of(float v, bool sse3);

struct Sampler {
    int address;  // AddressMode
    bool normalized;
    bool linear;
    static Sampler of(int mode) { return Sampler{mode & 7, bool(mode & 8), bool(mode & 16)}; }
};

// One axis of an image: float extent and largest index.
struct Axis {
    float W;
    int32_t M;
};
Axis axis(const Image& img, int k);  // lane k of size and max_index

// The per-axis rules.
float scaled(float u, Axis ax, Sampler s, bool sse3);           // coordinate preparation
int32_t nearest(float c, Axis ax, int address, bool& outside);  // `outside` set only under CLAMP
struct Taps {
    int32_t j0, j1;
    float w;
    bool single;
};
Taps linear(float c, Axis ax, int address, bool sse3);
Vec4 lerp(const Vec4& a, const Vec4& b, float w);  // per channel, each operation rounded
// A 1D linear CLAMP sample from the x taps: one tap (border when negative),
// border for two border taps, else the blend; tap(j) gives pixel j of the row.
template <typename Tap>
Vec4 linear_1d(const Taps& tx, Tap tap) {
    auto pick = [&](int32_t j) { return j < 0 ? Vec4{} : tap(j); };
    if (tx.single) return pick(tx.j0);
    if (tx.j0 < 0 && tx.j1 < 0) return Vec4{};
    return lerp(pick(tx.j0), pick(tx.j1), tx.w);
}

// A read's value, and whether the rules would have it read memory outside
// the image (outside the caller's contract; such a case is not compared).
struct Result {
    Vec4 value{};
    bool outside_contract = false;
};

Result read_2d(const Image& img, int mode, float x, float y, bool sse3);
Result read_1d(const Image& img, bool normalized, float x, float y, bool sse3);

// The four-lane 2D reads: every lane by the rules above, except that the
// group decides blend skipping: an axis is blended in every lane unless
// its taps coincide in all four.
//
// Why a lane's value is not what the single-pixel read gives: the group
// blends along x or y where the lane has a single tap; under REPEAT the
// single-pixel read blends y when x wraps; under CLAMP it does not blend a
// border row along x (which only shows with a NaN or infinite x weight).
enum Decision { kAsSingle, kGroupBlendsX, kGroupBlendsY, kRepeatWrap, kBorderRow, kDecisions };
extern const char* const kDecisionNames[kDecisions];

struct Expected4 {
    Lanes value;
    std::array<Decision, 4> decision;
};

// The group's samples (lane i at x[i], y[i]) by the four-lane rules, or
// nothing when a lane lies outside the caller's contract (a pixel outside
// the image would be read).
std::optional<Expected4> read4_2d(const Image& img, int mode, const Vec4& x, const Vec4& y, bool sse3);

}  // namespace model
