/*
 * Reads one layer of an image array: array_layer turns lane 2 into a layer index, and the 2D or 1D
 * rules then run inside that layer. LayerReader confines each fetch to the layer's own bytes, so a
 * bad row is flagged even where another layer's memory follows. The channel conversions at the end
 * work on the bits of a finished pixel and do not depend on the reads.
 */
#include "model_array.h"

#include <cmath>
#include <cstring>

namespace model {

namespace {

// Reads pixels of one layer and notes any read that would leave it: a
// column outside [0, max_index], or a row offset outside the layer's bytes.
struct LayerReader {
    const Image& img;
    int32_t layer;
    bool outside = false;
    Vec4 at(int32_t x, int32_t y) {
        const ImageDescriptor& d = img.desc;
        int64_t offset = int64_t(x) * 16 + d.row_pitch * int64_t(y);
        // The row is checked only as a byte offset, so with row pitch 0 any y reads row 0. The
        // layer is not checked and must already be in range.
        if (x < 0 || x > d.max_index[0] || offset < 0 || offset + 16 > d.slice_pitch) {
            outside = true;
            return Vec4{};
        }
        Vec4 v;
        std::memcpy(v.bits, static_cast<const char*>(d.pixels) + d.slice_pitch * layer + offset, 16);
        return v;
    }
};

float min_of(float a, float b) { return a < b ? a : b; }
float max_of(float a, float b) { return a > b ? a : b; }

}  // namespace

int32_t array_layer(const Image& img, float z) {
    float r = std::nearbyint(z);
    // The upper clamp has to come first: for NaN min_of returns its second operand, the last
    // layer, whereas max_of first would give layer 0. With five layers, 2.5 gives 2, 9 gives 4 and
    // -3 gives 0.
    r = min_of(r, img.desc.size[2] + -1.0f);
    r = max_of(r, 0.0f);
    return round_convert(r);
}

int32_t array_layer(const Image& img, int32_t z) {
    int32_t top = img.desc.max_index[2];
    int32_t r = z < top ? z : top;
    return r > 0 ? r : 0;
}

Result read_2d_arr_in_layer(const Image& img, int mode, float x, float y, int32_t layer, bool sse3) {
    Sampler s = Sampler::of(mode);
    Axis ax = axis(img, 0), ay = axis(img, 1);
    float cx = scaled(x, ax, s, sse3), cy = scaled(y, ay, s, sse3);
    LayerReader rd{img, layer};
    Result res;
    bool folded = s.address == MORVEL_ADDRESS_REPEAT || s.address == MORVEL_ADDRESS_MIRRORED_REPEAT;
    // The reader alone would miss some of these cases: with row pitch 0 even the row index from a
    // NaN y has offset 0. Later updates use |= so that this flag survives.
    if (folded && !(std::isfinite(x) && std::isfinite(y))) res.outside_contract = true;
    if (!s.linear) {
        bool outside = false;
        int32_t ix = nearest(cx, ax, s.address, outside);
        int32_t iy = nearest(cy, ay, s.address, outside);
        if (!outside) res.value = rd.at(ix, iy);
        res.outside_contract |= rd.outside;
        return res;
    }
    Taps tx = linear(cx, ax, s.address, sse3), ty = linear(cy, ay, s.address, sse3);
    // Linear NONE takes only finite x and y, whatever memory the taps name
    // (with row pitch 0 every row is row 0).
    if (s.address == MORVEL_ADDRESS_NONE && !(std::isfinite(x) && std::isfinite(y))) res.outside_contract = true;
    bool border = s.address == MORVEL_ADDRESS_CLAMP && (tx.j0 < 0 || tx.j1 < 0 || ty.j0 < 0 || ty.j1 < 0);
    auto row = [&](int32_t jy) {
        if (border && jy < 0) return Vec4{};
        auto tap = [&](int32_t jx) { return border && jx < 0 ? Vec4{} : rd.at(jx, jy); };
        Vec4 a = tap(tx.j0);
        return tx.single ? a : lerp(a, tap(tx.j1), tx.w);
    };
    Vec4 r0 = row(ty.j0);
    // Only coinciding y taps decide the skip; unlike in read_2d, wrapped x taps do not force a y
    // blend.
    res.value = ty.single ? r0 : lerp(r0, row(ty.j1), ty.w);
    res.outside_contract |= rd.outside;
    return res;
}

Result read_2d_arr(const Image& img, int mode, float x, float y, float z, bool sse3) {
    return read_2d_arr_in_layer(img, mode, x, y, array_layer(img, z), sse3);
}

Result read_1d_arr_in_layer(const Image& img, bool normalized, float x, int32_t layer, bool sse3) {
    Axis ax = axis(img, 0);
    Taps tx = linear(normalized ? x * ax.W : x, ax, MORVEL_ADDRESS_CLAMP, sse3);
    LayerReader rd{img, layer};
    Result res;
    // linear_1d handles negative taps itself, so the reader sees only those past the border test.
    res.value = linear_1d(tx, [&](int32_t jx) { return rd.at(jx, 0); });
    res.outside_contract = rd.outside;
    return res;
}

Result read_1d_arr(const Image& img, bool normalized, float x, float z, bool sse3) {
    return read_1d_arr_in_layer(img, normalized, x, array_layer(img, z), sse3);
}

Result read_2d_arr_int(const Image& img, int address, int32_t x, int32_t y, int32_t z) {
    const int32_t* M = img.desc.max_index;
    Result res;
    if (address == MORVEL_ADDRESS_CLAMP && (x < 0 || x > M[0] || y < 0 || y > M[1])) return res;
    if (address == MORVEL_ADDRESS_CLAMP_TO_EDGE) {
        x = x < M[0] ? (x > 0 ? x : 0) : M[0];
        y = y < M[1] ? (y > 0 ? y : 0) : M[1];
    }
    // The integer overload clamps z in every address mode, so z alone never yields the border.
    LayerReader rd{img, array_layer(img, z)};
    res.value = rd.at(x, y);
    res.outside_contract = rd.outside;
    return res;
}

uint32_t channel_to_int(float v) {
    if (v >= 2147483648.0f) return 0x7FFFFFFFu;
    return uint32_t(round_convert(v));  // NaN and below -2^31: 0x80000000
}

// The shift drops the sign and upper exponent bits and moves the fraction to bits 30 to 8; the OR
// supplies the implicit leading one. For 3221225472 the bits 0x4F400000 become 0x40000000, then
// 0xC0000000, the value itself. 2^32 and infinity both give 0x80000000.
uint32_t channel_to_uint(float v) {
    // At or above 2^31: the significand scaled into [2^31, 2^32).
    if (v >= 2147483648.0f) return (float_bits(v) << 8) | 0x80000000u;
    return uint32_t(trunc_convert(v));  // negative values wrap; NaN: 0x80000000
}

Vec4 to_int(const Vec4& p) {
    Vec4 r;
    for (int i = 0; i < 4; ++i) r.bits[i] = channel_to_int(p.f(i));
    return r;
}
Vec4 to_uint(const Vec4& p) {
    Vec4 r;
    for (int i = 0; i < 4; ++i) r.bits[i] = channel_to_uint(p.f(i));
    return r;
}

}  // namespace model
