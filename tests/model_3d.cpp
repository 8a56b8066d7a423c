/*
 * Extends the per-axis rules to three axes and adds integer coordinates and conversion of channels
 * to integers. read_3d blends x within rows, rows within slices and then the two slices, skipping
 * an axis whose taps coincide. read4_3d_lane performs every blend instead and marks in may_differ
 * where that can change the result. Pixels are fetched only after an index check, and a failed
 * check sets outside_contract and yields zeros.
 */
#include "model_3d.h"

#include <cmath>
#include <cstring>

namespace model {

namespace {

// Reads pixels of the image by index; an index outside the image marks the
// result as outside the caller's contract.
struct Reader3 {
    const Image& img;
    bool outside = false;
    Vec4 at(int32_t x, int32_t y, int32_t z) {
        if (x < 0 || x >= img.width || y < 0 || y >= img.height || z < 0 || z >= img.depth) {
            outside = true;
            return Vec4{};
        }
        Vec4 v;
        std::memcpy(v.bits, img.pixel(x, y, z), 16);
        return v;
    }
};

}  // namespace

// An index is treated as border only under CLAMP; in the other modes a negative index reaches the
// reader and is flagged. A border row or slice returns zeros before any inner blend, so a NaN
// weight of an inner axis cannot show in it.
Result read_3d(const Image& img, int mode, float x, float y, float z, bool sse3) {
    Sampler s = Sampler::of(mode);
    Axis ax = axis(img, 0), ay = axis(img, 1), az = axis(img, 2);
    float cx = scaled(x, ax, s, sse3), cy = scaled(y, ay, s, sse3), cz = scaled(z, az, s, sse3);
    Reader3 rd{img};
    Result res;
    if (!s.linear) {
        bool outside = false;
        int32_t ix = nearest(cx, ax, s.address, outside);
        int32_t iy = nearest(cy, ay, s.address, outside);
        int32_t iz = nearest(cz, az, s.address, outside);
        // If any axis is outside under CLAMP, nothing is read: the value stays zero and the
        // contract flag stays clear.
        if (!outside) res.value = rd.at(ix, iy, iz);
        res.outside_contract = rd.outside;
        return res;
    }
    Taps tx = linear(cx, ax, s.address, sse3), ty = linear(cy, ay, s.address, sse3);
    Taps tz = linear(cz, az, s.address, sse3);
    // Under CLAMP a negative index is a border tap; a row or slice whose
    // index is negative is the border colour as a whole.
    bool border = s.address == MORVEL_ADDRESS_CLAMP &&
                  (tx.j0 < 0 || tx.j1 < 0 || ty.j0 < 0 || ty.j1 < 0 || tz.j0 < 0 || tz.j1 < 0);
    auto tap = [&](int32_t jx, int32_t jy, int32_t jz) { return border && jx < 0 ? Vec4{} : rd.at(jx, jy, jz); };
    auto row = [&](int32_t jy, int32_t jz) {
        if (border && jy < 0) return Vec4{};
        Vec4 a = tap(tx.j0, jy, jz);
        return tx.single ? a : lerp(a, tap(tx.j1, jy, jz), tx.w);
    };
    auto slice = [&](int32_t jz) {
        if (border && jz < 0) return Vec4{};
        Vec4 r0 = row(ty.j0, jz);
        return ty.single ? r0 : lerp(r0, row(ty.j1, jz), ty.w);
    };
    Vec4 s0 = slice(tz.j0);
    res.value = tz.single ? s0 : lerp(s0, slice(tz.j1), tz.w);
    res.outside_contract = rd.outside;
    return res;
}

int32_t channel_int(float v) {
    if (std::isnan(v)) return INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return int32_t(std::nearbyint(v));
}

uint32_t channel_uint(float v) {
    // Both infinities give 2^31 here, so the frexp branch below sees only finite values.
    if (std::isnan(v) || std::isinf(v) || v <= -2147483648.0f) return 2147483648u;
    if (v >= 4294967296.0f) {
        // The significand scaled into [2^31, 2^32).
        int e;
        double m = std::frexp(double(v), &e);  // v = m * 2^e, m in [0.5, 1)
        // For v = 1.5 * 2^40, m is 0.75 and the result is 3221225472; the exponent is dropped.
        return uint32_t(m * 4294967296.0);
    }
    if (v >= 0.0f) return uint32_t(std::trunc(double(v)));
    // -1.5 truncates to -1 and gives 4294967295.
    return uint32_t(int64_t(4294967296.0) + int64_t(std::trunc(double(v))));  // wraps; (-1, 0) gives 0
}

Vec4 pixel_to_int(const Vec4& p) {
    return Vec4::ints(channel_int(p.f(0)), channel_int(p.f(1)), channel_int(p.f(2)), channel_int(p.f(3)));
}
Vec4 pixel_to_uint(const Vec4& p) {
    return Vec4{{channel_uint(p.f(0)), channel_uint(p.f(1)), channel_uint(p.f(2)), channel_uint(p.f(3))}};
}

Result read_int_coord(const Image& img, int address, bool three_d, int32_t x, int32_t y, int32_t z) {
    const int32_t* M = img.desc.max_index;
    // A 2D read fixes the third index at 0 and loops over two lanes, so z is neither tested nor
    // clamped.
    int32_t c[3] = {x, y, three_d ? z : 0};
    int lanes = three_d ? 3 : 2;
    Result res;
    for (int k = 0; k < lanes; ++k) {
        // Returns the zero border with the flag clear. Under NONE the indices pass through
        // unchanged and the reader flags bad ones.
        if (address == MORVEL_ADDRESS_CLAMP && (c[k] < 0 || c[k] > M[k])) return res;
        if (address == MORVEL_ADDRESS_CLAMP_TO_EDGE) c[k] = c[k] > M[k] ? M[k] : c[k] < 0 ? 0 : c[k];
    }
    Reader3 rd{img};
    res.value = rd.at(c[0], c[1], c[2]);
    res.outside_contract = rd.outside;
    return res;
}

LaneExpect read4_3d_lane(const Image& img, int mode, float x, float y, float z, bool sse3) {
    LaneExpect e;
    if (sse3 && (sse3_far(mode, x) || sse3_far(mode, y) || sse3_far(mode, z))) {
        e.outside_contract = true;
        return e;
    }
    Sampler s = Sampler::of(mode);
    if (!s.linear) {
        Result r = read_3d(img, mode, x, y, z, sse3);
        e.value = r.value;
        e.outside_contract = r.outside_contract;
        return e;
    }
    const float u[3] = {x, y, z};
    Taps t[3];
    for (int k = 0; k < 3; ++k) {
        Axis ax = axis(img, k);
        t[k] = linear(scaled(u[k], ax, s, sse3), ax, s.address, sse3);
        // read_3d skips this axis, while here the pixel is blended with itself, which turns an
        // infinite channel into NaN.
        if (t[k].single) e.may_differ |= 1u << k;
        // An infinite coordinate gives the weight inf - inf = NaN. Border zeros blended with it
        // become NaN, where read_3d can return plain zeros.
        if (s.address == MORVEL_ADDRESS_CLAMP && !std::isfinite(t[k].w)) e.may_differ |= 8u;
    }
    auto tap = [&](int j, int k, int l) {
        int32_t ix = j ? t[0].j1 : t[0].j0, iy = k ? t[1].j1 : t[1].j0, iz = l ? t[2].j1 : t[2].j0;
        // The OR of the three indices has its sign bit set if any one of them is negative, so a
        // single border axis makes the whole tap zero.
        if (s.address == MORVEL_ADDRESS_CLAMP && (ix | iy | iz) < 0) return zero();
        if (ix < 0 || ix >= img.width || iy < 0 || iy >= img.height || iz < 0 || iz >= img.depth) {
            e.outside_contract = true;
            return zero();
        }
        return pixel(img, ix, iy, iz);
    };
    auto row = [&](int k, int l) { return lerp(tap(0, k, l), tap(1, k, l), t[0].w); };
    auto slice = [&](int l) { return lerp(row(0, l), row(1, l), t[1].w); };
    e.value = lerp(slice(0), slice(1), t[2].w);
    return e;
}

}  // namespace model
