/*
 * Works out in scalar code what an image read must return. Each coordinate passes through scaled,
 * then through nearest for one index or linear for two taps and a weight; the reads combine the
 * axes, fetch pixels and blend them. A pixel outside the image is either the zero border, under
 * CLAMP, or is flagged instead of read. read4_2d does the same for four lanes that share one
 * choice of blended axes, and records why a lane can differ from read_2d.
 */
#include "model.h"

#include <cmath>
#include <cstring>

namespace model {

int32_t trunc_convert(float v) {
    // -2147483904 is the next float below -2^31, so the strict test still admits -2^31 itself. NaN
    // fails both comparisons, which keeps it away from the cast.
    if (!(v > -2147483904.0f && v < 2147483648.0f)) return INT32_MIN;
    return int32_t(v);
}
int32_t round_convert(float v) {
    float r = std::nearbyint(v);
    if (!(r >= -2147483648.0f && r < 2147483648.0f)) return INT32_MIN;
    return int32_t(r);
}
// The SSE3 form truncates, then steps down by one if that went up: -0.25 gives 0, then -1. Beyond
// the int32 range it is no floor: 3e9 and NaN give -2^31, and -3e9 wraps to 2^31.
float floor_of(float v, bool sse3) {
    if (!sse3) return std::floor(v);
    int32_t t = trunc_convert(v);
    int32_t k = v < float(t) ? int32_t(uint32_t(t) - 1u) : t;
    return float(k);
}
float rint_of(float v, bool sse3) { return sse3 ? float(round_convert(v)) : std::nearbyint(v); }

// Both helpers return b when an operand is NaN, so the operand order in scaled and nearest decides
// where a NaN coordinate goes.
static float min_of(float a, float b) { return a < b ? a : b; }
static float max_of(float a, float b) { return a > b ? a : b; }
static int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

float scaled(float u, Axis ax, Sampler s, bool sse3) {
    switch (s.address) {
        case MORVEL_ADDRESS_NONE:
        case MORVEL_ADDRESS_CLAMP: return s.normalized ? u * ax.W : u;
        case MORVEL_ADDRESS_CLAMP_TO_EDGE:
            return s.normalized ? max_of(min_of(u, 1.0f), 0.0f) * ax.W : max_of(min_of(u, ax.W), 0.0f);
        // With W = 8, u = -0.25 gives (-0.25 + 1) * 8 = 6. A tiny negative u can round to exactly
        // W, which nearest folds back to 0.
        case MORVEL_ADDRESS_REPEAT: return (u - floor_of(u, sse3)) * ax.W;
        default: {
            // The distance to the nearest even integer does the mirroring: u = 1.25 gives r = 1
            // and |1.25 - 2| = 0.75, the same as u = 0.75.
            float r = rint_of(0.5f * u, sse3);
            return std::fabs(u - (r + r)) * ax.W;
        }
    }
}

int32_t nearest(float c, Axis ax, int address, bool& outside) {
    switch (address) {
        case MORVEL_ADDRESS_NONE: return trunc_convert(min_of(c, ax.W - 1.0f));
        case MORVEL_ADDRESS_CLAMP:
            // Tested on the float, because truncation would turn -0.5 into the valid index 0. The
            // flag is only ever raised, so several axes can share it.
            if (!(c >= 0.0f && c < ax.W)) outside = true;
            return trunc_convert(c);
        case MORVEL_ADDRESS_REPEAT: return c == ax.W ? 0 : trunc_convert(c);
        default: return trunc_convert(c) - (c == ax.W ? 1 : 0);
    }
}

// c = 3 gives t = 2.5, taps 2 and 3 and w = 0.5; c = 2.5 needs tap 2 alone. Out-of-range CLAMP
// taps all end up negative, so callers test only the sign. Singleness is judged after the mapping,
// so taps clamped onto one pixel count as one.
Taps linear(float c, Axis ax, int address, bool sse3) {
    float t = c - 0.5f;
    float f = floor_of(t, sse3);
    int32_t i0 = round_convert(f);
    float w = t - f;
    int32_t i1 = f == t ? i0 : add(i0, 1);
    int32_t j0 = i0, j1 = i1;
    switch (address) {
        case MORVEL_ADDRESS_CLAMP:
            if (i0 > ax.M) j0 = -1;
            if (i1 > ax.M) j1 = -1;
            break;
        case MORVEL_ADDRESS_CLAMP_TO_EDGE:
        case MORVEL_ADDRESS_MIRRORED_REPEAT:
            j0 = i0 > 0 ? i0 : 0;
            j1 = i1 < ax.M ? i1 : ax.M;
            break;
        case MORVEL_ADDRESS_REPEAT: {
            int32_t Wi = ax.M + 1;
            j0 = i0 < 0 ? add(i0, Wi) : i0;
            j1 = i1 < 0 ? add(i1, Wi) : i1 > ax.M ? add(i1, -Wi) : i1;
            break;
        }
        default: break;
    }
    return Taps{j0, j1, w, j0 == j1};
}

namespace {
struct Reader {
    const Image& img;
    bool outside = false;
    Vec4 at(int32_t x, int32_t y) {
        const char* base = static_cast<const char*>(img.desc.pixels);
        int64_t offset = int64_t(x) * 16 + img.row_pitch * int64_t(y);
        int64_t bytes = img.slice_pitch * img.depth;
        // x needs its own test, since an x past the row end would land in the next row's bytes. y
        // is judged only through the byte offset.
        if (x < 0 || x >= img.width || offset < 0 || offset + 16 > bytes) {
            outside = true;
            return Vec4{};
        }
        Vec4 v;
        std::memcpy(v.bits, base + offset, 16);
        return v;
    }
};
}  // namespace

Vec4 lerp(const Vec4& a, const Vec4& b, float w) {
    Vec4 r;
    // Blending equal values is not a plain copy: an infinite channel gives inf - inf = NaN. This
    // is why it matters which blends are skipped.
    for (int i = 0; i < 4; ++i) r.bits[i] = float_bits(a.f(i) + w * (b.f(i) - a.f(i)));
    return r;
}

Axis axis(const Image& img, int k) { return Axis{img.desc.size[k], img.desc.max_index[k]}; }

Result read_2d(const Image& img, int mode, float x, float y, bool sse3) {
    Sampler s = Sampler::of(mode);
    Axis ax = axis(img, 0), ay = axis(img, 1);
    float cx = scaled(x, ax, s, sse3), cy = scaled(y, ay, s, sse3);
    Reader rd{img};
    Result res;
    if (!s.linear) {
        bool outside = false;
        int32_t ix = nearest(cx, ax, s.address, outside);
        int32_t iy = nearest(cy, ay, s.address, outside);
        if (!outside) res.value = rd.at(ix, iy);
        res.outside_contract = rd.outside;
        return res;
    }
    Taps tx = linear(cx, ax, s.address, sse3), ty = linear(cy, ay, s.address, sse3);
    auto row = [&](int32_t jy, bool border) {
        if (border && jy < 0) return Vec4{};
        auto tap = [&](int32_t jx) { return border && jx < 0 ? Vec4{} : rd.at(jx, jy); };
        Vec4 a = tap(tx.j0);
        return tx.single ? a : lerp(a, tap(tx.j1), tx.w);
    };
    bool border = s.address == MORVEL_ADDRESS_CLAMP && (tx.j0 < 0 || tx.j1 < 0 || ty.j0 < 0 || ty.j1 < 0);
    // When the x taps wrap, y is blended even if both y taps name the same row.
    bool wrapped = s.address == MORVEL_ADDRESS_REPEAT && !tx.single && tx.j1 < tx.j0;
    Vec4 r0 = row(ty.j0, border);
    if (ty.single && !wrapped)
        res.value = r0;
    else
        res.value = lerp(r0, row(ty.j1, border), ty.w);
    res.outside_contract = rd.outside;
    return res;
}

Result read_1d(const Image& img, bool normalized, float x, float y, bool sse3) {
    Axis ax = axis(img, 0), ay = axis(img, 1);
    float cx = normalized ? x * ax.W : x, cy = normalized ? y * ay.W : y;
    Taps tx = linear(cx, ax, MORVEL_ADDRESS_CLAMP, sse3);
    // y only selects a row and is never blended; a negative row goes to the reader's bounds check
    // and is not treated as border.
    int32_t r = linear(cy, ay, MORVEL_ADDRESS_CLAMP, sse3).j0;
    Reader rd{img};
    Result res;
    res.value = linear_1d(tx, [&](int32_t jx) { return rd.at(jx, r); });
    res.outside_contract = rd.outside;
    return res;
}

const char* const kDecisionNames[kDecisions] = {"as single", "group blends x", "group blends y", "REPEAT wrap",
                                                "CLAMP border row"};

std::optional<Expected4> read4_2d(const Image& img, int mode, const Vec4& x, const Vec4& y, bool sse3) {
    Expected4 e;
    e.decision.fill(kAsSingle);
    Sampler s = Sampler::of(mode);
    for (int i = 0; i < 4; ++i)
        if (sse3 && (sse3_far(mode, x.f(i)) || sse3_far(mode, y.f(i)))) return std::nullopt;
    if (!s.linear) {
        for (int i = 0; i < 4; ++i) {
            Result r = read_2d(img, mode, x.f(i), y.f(i), sse3);
            if (r.outside_contract) return std::nullopt;
            e.value[i] = r.value;
        }
        return e;
    }
    Axis ax = axis(img, 0), ay = axis(img, 1);
    Taps tx[4], ty[4];
    bool blend_x = false, blend_y = false;
    for (int i = 0; i < 4; ++i) {
        tx[i] = linear(scaled(x.f(i), ax, s, sse3), ax, s.address, sse3);
        ty[i] = linear(scaled(y.f(i), ay, s, sse3), ay, s.address, sse3);
        blend_x |= !tx[i].single;
        blend_y |= !ty[i].single;
    }
    bool clamp = s.address == MORVEL_ADDRESS_CLAMP, outside = false;
    auto tap = [&](int32_t jx, int32_t jy) {
        if (clamp && (jx < 0 || jy < 0)) return zero();
        if (jx < 0 || jx >= img.width || jy < 0 || jy >= img.height) {
            outside = true;
            return zero();
        }
        return pixel(img, jx, jy);
    };
    for (int i = 0; i < 4; ++i) {
        auto row = [&](int32_t jy) {
            Vec4 a = tap(tx[i].j0, jy);
            // A border row is blended along x here too: an infinite x makes the weight NaN, and 0
            // + NaN * 0 is NaN where read_2d returns zeros.
            return blend_x ? lerp(a, tap(tx[i].j1, jy), tx[i].w) : a;
        };
        Vec4 r0 = row(ty[i].j0);
        e.value[i] = blend_y ? lerp(r0, row(ty[i].j1), ty[i].w) : r0;
        bool wraps = s.address == MORVEL_ADDRESS_REPEAT && !tx[i].single && tx[i].j1 < tx[i].j0;
        bool border_row = ty[i].j0 < 0 || (blend_y && ty[i].j1 < 0);
        // blend_x is false only when all four lanes are single, so equality means another lane
        // forced the blend on this one. A lane keeps the first reason that matches.
        if (blend_x == tx[i].single)
            e.decision[i] = kGroupBlendsX;
        else if (blend_y == ty[i].single)
            e.decision[i] = kGroupBlendsY;
        else if (wraps && ty[i].single)
            e.decision[i] = kRepeatWrap;
        else if (clamp && blend_x && !std::isfinite(tx[i].w) && border_row)
            e.decision[i] = kBorderRow;
    }
    if (outside) return std::nullopt;
    return e;
}

}  // namespace model
