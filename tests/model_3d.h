// Scalar reference of the 3D reads, the channel conversions of the reads
// with integer results, and the integer-coordinate reads, built on the
// per-axis rules of model.h.
#pragma once

#include <cstdint>

#include "model.h"

namespace model {

Result read_3d(const Image& img, int mode, float x, float y, float z, bool sse3);

// One channel to int32 and uint32, from the tables of values.
int32_t channel_int(float v);
uint32_t channel_uint(float v);
Vec4 pixel_to_int(const Vec4& pixel);
Vec4 pixel_to_uint(const Vec4& pixel);

// Integer coordinates, address mode NONE, CLAMP or CLAMP_TO_EDGE; a 2D read
// ignores z. The float result (fi); ii and ui are its conversion.
Result read_int_coord(const Image& img, int address, bool three_d, int32_t x, int32_t y, int32_t z);

// One lane of a four-lane 3D read, which never skips a blend. Nearest: the
// single-pixel rule. Linear: all eight taps, border taps as zeros under
// CLAMP, and all seven blends.
struct LaneExpect {
    Vec4 value;
    bool outside_contract = false;  // the rules name a pixel outside the image
    unsigned may_differ = 0;        // bit k: axis k has one tap; bit 3: a CLAMP weight is not finite
};
LaneExpect read4_3d_lane(const Image& img, int mode, float x, float y, float z, bool sse3);

}  // namespace model
