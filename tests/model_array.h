// Scalar reference of the image-array reads, built on the per-axis rules of
// model.h: one layer chosen from lane 2, then the 2D rules within it. Every
// field comes from the image's descriptor, so a test that edits the
// descriptor edits the reference too.
#pragma once

#include <cstdint>

#include "model.h"

namespace model {

// The layer of a float lane-2 value: rint, the upper clamp (layer count
// - 1.0) first, then the lower one, then the rounding conversion.
int32_t array_layer(const Image& img, float z);
// The layer of an integer lane-2 value: clamped to [0, max_index lane 2].
int32_t array_layer(const Image& img, int32_t z);

// Float coordinates, float result, the layer given: nearest or linear by
// the 2D rules, blend skipping per axis in every address mode. REPEAT and
// MIRRORED_REPEAT need finite x and y (a NaN or infinity names indices
// outside the layer), and so does linear NONE.
Result read_2d_arr_in_layer(const Image& img, int mode, float x, float y, int32_t layer, bool sse3);
Result read_2d_arr(const Image& img, int mode, float x, float y, float z, bool sse3);
// The 1D-array linear CLAMP reads: row 0 of the layer, lane 1 unused.
Result read_1d_arr_in_layer(const Image& img, bool normalized, float x, int32_t layer, bool sse3);
Result read_1d_arr(const Image& img, bool normalized, float x, float z, bool sse3);
// Integer coordinates (address mode NONE, CLAMP or CLAMP_TO_EDGE), float result.
Result read_2d_arr_int(const Image& img, int address, int32_t x, int32_t y, int32_t z);

// The channel conversions of the integer results.
uint32_t channel_to_int(float v);
uint32_t channel_to_uint(float v);
Vec4 to_int(const Vec4& pixel);
Vec4 to_uint(const Vec4& pixel);

}  // namespace model
