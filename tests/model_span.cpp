/*
 * Predicts the samples of a linearly filtered span, where index i samples start + step * i, along
 * with the path taken and the number of four-lane and single reads. model_linear_span sizes the
 * result, chooses a path from start and step, and hands one shared Ctx to the path function, which
 * works through groups of four in rising order. Whole steps allow integer taps with a constant
 * weight (horizontal, sloped), and a fixed row inside the image allows fractional; per_group
 * computes everything in floats. The first three pass groups at the image border to the callbacks.
 */
#include "model_span.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kLimit30 = 1073741824.0f;

Px lerp(const Px& a, const Px& b, float w) {
    Px r;
    for (int c = 0; c < 4; ++c) r[c] = a[c] + w * (b[c] - a[c]);
    return r;
}
Px zero_px() { return Px{0.0f, 0.0f, 0.0f, 0.0f}; }

// State shared by the path functions. It only borrows the image, the callbacks and the result, and
// r.samples must already hold 4 * G entries before store is called.
struct Ctx {
    const Image& img;
    bool edge, transposed;
    int32_t first;
    uint64_t G;
    float o[4], step[4];
    const SpanModelReads& reads;
    SpanModelResult& r;

    // Makes no bounds check of its own; the path functions must keep both indices inside the
    // image.
    Px pixel(int64_t x, int64_t y) const {
        const float* p = img.pixel(int(x), int(y));
        return Px{p[0], p[1], p[2], p[3]};
    }
    void store(uint64_t g, const std::array<Px, 4>& q) {
        for (int k = 0; k < 4; ++k) r.samples[4 * g + k] = q[k];
    }
    void fill(uint64_t g, const Px& v) { store(g, {v, v, v, v}); }
    // Four-lane read at freshly formed coordinates (row spans: y = start y).
    void four_lane(uint64_t g, bool row) {
        float x[4], y[4];
        for (int k = 0; k < 4; ++k) {
            // The index is converted afresh for each group and wraps in 32 bits. per_group and
            // fractional instead add 4.0f to a running float, which can round differently.
            float t = float(int32_t(uint32_t(first) + uint32_t(4 * g) + uint32_t(k)));
            x[k] = step[0] * t + o[0];
            y[k] = row ? o[1] : step[1] * t + o[1];
        }
        store(g, reads.read4(x, y));
        ++r.four_lane_calls;
    }
    Px single(float x, float y) {
        float c[4] = {x, y, o[2], o[3]};
        ++r.single_calls;
        return reads.read1(c);
    }
};

// floor(v - 0.5) split into taps and weight, per axis; formed only for a
// qualifying axis, whose v - 0.5 lies in the int32 range.
struct Start {
    int64_t i0;
    float w;
    bool single;
};
Start start_taps(float o) {
    float t = o + -0.5f;
    float f = std::floor(t);
    return Start{int64_t(f), t - f, f == t};
}

// Per-sample linear sample with every blend carried out.
Px per_group_sample(Ctx& c, float x, float y) {
    int64_t mx = c.img.width - 1, my = c.img.height - 1;
    auto axis = [&](float v, float size, int64_t max, int64_t& j0, int64_t& j1, float& w, bool& out0, bool& out1) {
        // fmin returns the other operand for NaN, so a NaN coordinate ends up at the far edge.
        if (c.edge) v = std::fmax(std::fmin(v, size), 0.0f), v = std::isnan(v) ? size : v;
        float u = v + -0.5f, f = std::floor(u);
        w = u - f;
        bool finite = f >= -2147483648.0f && f < 2147483648.0f;
        int64_t i0 = finite ? int64_t(f) : INT32_MIN;
        int64_t i1 = (u != f) ? i0 + 1 : i0;  // NaN: unordered, so i0 + 1
        if (c.edge) {
            j0 = std::max<int64_t>(i0, 0);
            j1 = std::min<int64_t>(i1, max);
            out0 = out1 = false;
        } else {
            if (i1 > INT32_MAX) i1 = INT32_MIN;  // the 32-bit increment wraps
            j0 = i0 > max ? -1 : i0;
            j1 = i1 > max ? -1 : i1;
            out0 = j0 < 0;
            out1 = j1 < 0;
        }
    };
    int64_t x0, x1, y0, y1;
    float wx, wy;
    bool ox0, ox1, oy0, oy1;
    axis(x, float(c.img.width), mx, x0, x1, wx, ox0, ox1);
    axis(y, float(c.img.height), my, y0, y1, wy, oy0, oy1);
    // A border tap is zero but still takes part in the blends, so a NaN weight reaches the result.
    auto tap = [&](int64_t xi, bool xo, int64_t yi, bool yo) { return (xo || yo) ? zero_px() : c.pixel(xi, yi); };
    Px r0 = lerp(tap(x0, ox0, y0, oy0), tap(x1, ox1, y0, oy0), wx);
    Px r1 = lerp(tap(x0, ox0, y1, oy1), tap(x1, ox1, y1, oy1), wx);
    return lerp(r0, r1, wy);
}

void per_group(Ctx& c) {
    c.r.path = "per-group";
    float t[4];
    for (int k = 0; k < 4; ++k) t[k] = float(int32_t(uint32_t(c.first) + uint32_t(k)));
    int phase = 1;
    int64_t mx = c.img.width - 1, my = c.img.height - 1;
    for (uint64_t g = 0; g < c.G; ++g) {
        float x[4], y[4];
        bool all_dead = true, any_touch = false;
        for (int k = 0; k < 4; ++k) {
            x[k] = c.o[0] + c.step[0] * t[k];
            y[k] = c.o[1] + c.step[1] * t[k];
            // The running float is part of the modelled result: from 67108864 on, floats are 8
            // apart, and 67108864 + 4 rounds back to 67108864.
            t[k] = t[k] + 4.0f;
            if (!c.edge) {
                auto mapped = [](float v, int64_t max, bool& o0, bool& o1) {
                    float u = v + -0.5f, f = std::floor(u);
                    bool finite = f >= -2147483648.0f && f < 2147483648.0f;
                    int64_t i0 = finite ? int64_t(f) : INT32_MIN;
                    int64_t i1 = (u != f) ? i0 + 1 : i0;
                    if (i1 > INT32_MAX) i1 = INT32_MIN;
                    o0 = i0 < 0 || i0 > max;
                    o1 = i1 < 0 || i1 > max;
                };
                bool a, b, cc, d;
                mapped(x[k], mx, a, b);
                mapped(y[k], my, cc, d);
                // A lane is dead when both taps of one axis are outside, which makes all four of
                // its pixels border.
                bool dead = (a && b) || (cc && d);
                all_dead = all_dead && dead;
                any_touch = any_touch || a || b || cc || d;
            }
        }
        if (!c.edge) {
            // Phases only move forward: 1 before the image, 2 entering, 3 wholly inside, 4
            // leaving, 5 after it. The tests run in sequence so that one group can pass several: a
            // first group that is wholly inside goes from 1 to 3 at once. Dead groups in phase 2
            // are still sampled, and a span that never gets wholly inside stays there.
            if (phase == 1 && !all_dead) phase = 2;
            if (phase == 2 && !any_touch) phase = 3;
            if (phase == 3 && any_touch) phase = 4;
            if (phase == 4 && all_dead) phase = 5;
            if (phase == 1 || phase == 5) {
                c.fill(g, zero_px());
                continue;
            }
        }
        std::array<Px, 4> q;
        for (int k = 0; k < 4; ++k) q[k] = per_group_sample(c, x[k], y[k]);
        c.store(g, q);
    }
}

// Needs row r0, and r0 + 1 unless single_row, to be inside the image, because only x is tested
// here. x always belongs to group g, so every group must end with next().
void fractional(Ctx& c, int64_t r0, bool single_row, float wy) {
    c.r.path = "fractional";
    float t[4];
    for (int k = 0; k < 4; ++k) t[k] = float(int32_t(uint32_t(c.first) + uint32_t(k)));
    float dx = c.step[0], bound = float(c.img.width - 1), W = float(c.img.width);
    bool forward = dx >= 0.0f;
    uint64_t g = 0;
    float x[4];
    auto form = [&]() {
        for (int k = 0; k < 4; ++k) x[k] = c.o[0] + dx * t[k];
    };
    auto next = [&]() {
        ++g;
        for (int k = 0; k < 4; ++k) t[k] = t[k] + 4.0f;
        form();
    };
    auto read4 = [&]() {
        float y[4] = {c.o[1], c.o[1], c.o[1], c.o[1]};
        c.store(g, c.reads.read4(x, y));
        ++c.r.four_lane_calls;
    };
    form();
    if (!c.edge) {
        auto before = [&]() {
            for (int k = 0; k < 4; ++k)
                if (!(forward ? x[k] <= -0.5f : W <= x[k] - 0.5f)) return false;
            return true;
        };
        while (g < c.G && before()) {
            c.fill(g, zero_px());
            next();
        }
    }
    // NaN lanes are sampled by the four-lane read.
    auto in_near = [&](int k) { return x[k] >= 0.5f; };
    // With width 8 the limit is x = 7.5, where tap 7 stands alone; a larger x would need tap 8.
    auto in_far = [&](int k) { return x[k] - 0.5f <= bound; };
    auto all = [&](auto f) {
        for (int k = 0; k < 4; ++k)
            if (!f(k)) return false;
        return true;
    };
    while (g < c.G && !all([&](int k) { return in_near(k) && in_far(k); })) {
        read4();
        next();
    }
    // Where skipping is not allowed, a weight of 0 is still blended, and an infinite pixel then
    // gives NaN instead of itself.
    bool may_skip = c.edge ? forward : (!c.transposed && forward && !single_row);
    while (g < c.G) {
        int64_t i0[4], i1[4];
        float w[4];
        bool all_integral = true;
        for (int k = 0; k < 4; ++k) {
            float u = x[k] + -0.5f, f = std::floor(u);
            i0[k] = int64_t(f);
            w[k] = u - f;
            i1[k] = u != f ? i0[k] + 1 : i0[k];
            all_integral = all_integral && u == f;
        }
        bool skip = may_skip && all_integral;
        std::array<Px, 4> q;
        for (int k = 0; k < 4; ++k) {
            auto row = [&](int64_t r) {
                return skip ? c.pixel(i0[k], r) : lerp(c.pixel(i0[k], r), c.pixel(i1[k], r), w[k]);
            };
            q[k] = single_row ? row(r0) : lerp(row(r0), row(r0 + 1), wy);
        }
        c.store(g, q);
        next();
        // x moves one way, so after the first inside group only the side ahead needs testing. The
        // std::function wrappers give the two lambdas a common type. After the break every
        // remaining group is a four-lane read.
        if (g < c.G && !all(forward ? std::function<bool(int)>(in_far) : std::function<bool(int)>(in_near))) break;
    }
    for (; g < c.G; next()) read4();
}

// Integer form of one axis for a whole step: index i has its first tap at i0 + d * i, a second tap
// one further if e is 1, and the same weight w throughout. at() gives lane 0 of a group: i0 = 2, d
// = -1, first = 0 puts group 1 at -2.
struct AxisM {
    int64_t i0, d, e, max;
    float w;
    int64_t at(int32_t first, uint64_t g) const { return i0 + d * (int64_t(first) + 4 * int64_t(g)); }
};

// Requires d != 0. lo and hi are the smallest and largest taps of a group: for d = -1, e = 1 and X
// = 10 the lanes start at 10, 9, 8 and 7, so lo is 7 and hi is 11.
void horizontal(Ctx& c, const AxisM& ax, const AxisM& ay) {
    c.r.path = "horizontal";
    const int64_t d = ax.d, e = ax.e, W = ax.max + 1;
    auto X = [&](uint64_t g) { return ax.at(c.first, g); };
    auto lo = [&](uint64_t g) { return d > 0 ? X(g) : X(g) + 3 * d; };
    auto hi = [&](uint64_t g) { return d > 0 ? X(g) + 3 * d + e : X(g) + e; };
    auto beyond = [&](uint64_t g) { return d > 0 ? hi(g) < 0 : lo(g) >= W; };
    auto straddling = [&](uint64_t g) { return d > 0 ? lo(g) < 0 : hi(g) >= W; };
    auto inside = [&](uint64_t g) { return d > 0 ? hi(g) < W : lo(g) >= 0; };
    auto reaching = [&](uint64_t g) { return d > 0 ? lo(g) < W : hi(g) >= 0; };
    // One value serves a whole run outside the image. With edge clamping it costs one single read,
    // which is counted, so it must be evaluated once per run and not per group.
    auto fill_value = [&](uint64_t g) {
        if (!c.edge) return zero_px();
        float t = float(int32_t(uint32_t(c.first) + uint32_t(4 * g)));
        return c.single(c.step[0] * t + c.o[0], c.o[1]);
    };
    uint64_t g = 0;
    if (c.G > 0 && beyond(0)) {
        Px v = fill_value(0);
        while (g < c.G && beyond(g)) c.fill(g++, v);
    }
    // One group is enough: if hi = lo + 3d + e has reached 0, the next lo is at least d - e, which
    // is not negative. The same holds for the exit group further down.
    if (g < c.G && straddling(g)) c.four_lane(g++, true);
    if (g < c.G && inside(g)) {
        uint64_t g0 = g, g1 = g;
        // The transposed +-1 two-tap bodies' extent, in closed form.
        bool plus = c.transposed && e == 1 && d == 1, minus = c.transposed && e == 1 && d == -1;
        bool added = false;
        // Only the first taps must be inside, so the last group may put its final second tap at W.
        // With W = 10 and X = 2, the groups at 2 and 6 are taken, and lane 3 of the second has
        // taps 9 and 10, hence added.
        if (plus) {
            while (g1 < c.G && X(g1) + 4 <= W) ++g1;
            added = X(g1 - 1) + 4 == W;
        } else {
            while (g1 < c.G && inside(g1)) ++g1;
            // Takes one more group at X = 2, whose lane 3 has taps -1 and 0, but only for certain
            // starts: X = 10 runs 10, 6 and then adds 2, while X = 14 fails the remainder test and
            // leaves that group to the four-lane read.
            if (minus && X(g0) >= 10 && (X(g0) - 2) % 8 == 0 && g1 < c.G && X(g1) == 2) {
                ++g1;
                added = true;
            }
        }
        // Rows.
        int64_t ru = ay.i0;
        bool upper_border = false, two_rows = false, lower_border = false;
        // With edge clamping, i0 = -1 makes both y taps row 0, so one row is enough. In border
        // mode a missing row counts as zeros and the y blend still takes place.
        if (c.edge) {
            if (ay.i0 < 0)
                ru = 0;
            else if (ay.i0 >= ay.max)
                ru = ay.max;
            else
                two_rows = ay.e == 1;
        } else {
            upper_border = ay.i0 < 0 || ay.i0 > ay.max;
            two_rows = ay.e == 1;
            lower_border = two_rows && ay.i0 + 1 > ay.max;
        }
        auto rowv = [&](int64_t r, int64_t L, int lane, bool last_group) {
            if (!e) return c.pixel(L, r);
            Px a, b;
            if (added && last_group && lane == 3 && d == 1) {
                a = c.pixel(L, r);
                b = c.edge ? a : zero_px();
            } else if (added && last_group && lane == 3 && d == -1) {
                b = c.pixel(L + 1, r);
                a = c.edge ? b : zero_px();
            } else {
                a = c.pixel(L, r);
                b = c.pixel(L + 1, r);
            }
            return lerp(a, b, ax.w);
        };
        uint64_t end = g1;
        // The loop still stores this group, but without its y blend. Because g then resumes at
        // end, the four-lane read below overwrites it, so that order must stay.
        if (lower_border && added) --end;  // the added group goes to the four-lane read
        for (uint64_t k = g0; k < g1; ++k) {
            std::array<Px, 4> q;
            for (int l = 0; l < 4; ++l) {
                int64_t L = X(k) + l * d;
                Px A = upper_border ? zero_px() : rowv(ru, L, l, k + 1 == g1);
                if (two_rows && k < end) {
                    if (lower_border) {
                        // The second row is all zeros, so the blend reduces to A - w * A: 8 with w
                        // = 0.25 gives 6.
                        for (int ch = 0; ch < 4; ++ch) A[ch] = A[ch] - ay.w * A[ch];
                    } else {
                        A = lerp(A, rowv(ru + 1, L, l, k + 1 == g1), ay.w);
                    }
                }
                q[l] = A;
            }
            c.store(k, q);
        }
        g = end;
    }
    if (g < c.G && reaching(g)) c.four_lane(g++, true);
    if (g < c.G) {
        Px v = fill_value(g);
        while (g < c.G) c.fill(g++, v);
    }
}

// Both axes move by whole steps and y does move. Going in, lane 0 is the last to be inside, so
// entry_ok tests it; going out, lane 3 leaves first, so exit_ok tests that one.
void sloped(Ctx& c, const AxisM& ax, const AxisM& ay) {
    c.r.path = "sloped";
    auto lane0 = [&](const AxisM& a, uint64_t g) { return a.at(c.first, g); };
    auto lane3 = [&](const AxisM& a, uint64_t g) { return a.at(c.first, g) + 3 * a.d; };
    auto entry_ok = [&](const AxisM& a, uint64_t g) {
        return a.d >= 0 ? lane0(a, g) >= 0 : lane0(a, g) + a.e <= a.max;
    };
    auto exit_ok = [&](const AxisM& a, uint64_t g) { return a.d >= 0 ? lane3(a, g) + a.e <= a.max : lane3(a, g) >= 0; };
    auto before = [&](const AxisM& a, uint64_t g) { return a.d >= 0 ? lane3(a, g) + a.e < 0 : lane3(a, g) > a.max; };
    auto past = [&](const AxisM& a, uint64_t g) { return a.d >= 0 ? lane0(a, g) > a.max : lane0(a, g) + a.e < 0; };
    uint64_t g = 0;
    if (!c.edge) {
        while (g < c.G && before(ay, g)) c.fill(g++, zero_px());
        while (g < c.G && before(ax, g)) c.fill(g++, zero_px());
    }
    // For negative d one four-lane group always completes the entry on both axes. With ax.d == 0
    // and a first tap of -1 entry never succeeds, and the loop sends all remaining groups to the
    // four-lane read.
    if (!c.edge && ax.d < 0) {
        if (g < c.G && !(entry_ok(ax, g) && entry_ok(ay, g))) c.four_lane(g++, false);
    } else {
        while (g < c.G && !(entry_ok(ax, g) && entry_ok(ay, g))) c.four_lane(g++, false);
    }
    while (g < c.G && exit_ok(ax, g) && exit_ok(ay, g)) {
        std::array<Px, 4> q;
        for (int l = 0; l < 4; ++l) {
            int64_t x = lane0(ax, g) + l * ax.d, y = lane0(ay, g) + l * ay.d;
            auto row = [&](int64_t r) { return ax.e ? lerp(c.pixel(x, r), c.pixel(x + 1, r), ax.w) : c.pixel(x, r); };
            q[l] = ay.e ? lerp(row(y), row(y + 1), ay.w) : row(y);
        }
        c.store(g++, q);
    }
    if (c.edge) {
        while (g < c.G) c.four_lane(g++, false);
        return;
    }
    // A group counts as finished only when it is past the image on both axes. For ax.d >= 0
    // four-lane reads go on until then, though being past one axis already means border; for
    // negative d a single one is made. The difference shows in four_lane_calls.
    auto reads = [&](uint64_t g) { return !(past(ax, g) && past(ay, g)); };
    if (ax.d >= 0) {
        while (g < c.G && reads(g)) c.four_lane(g++, false);
    } else if (g < c.G && reads(g)) {
        c.four_lane(g++, false);
    }
    while (g < c.G) c.fill(g++, zero_px());
}

// G is limited first: the index then stays below 2^31 + 2^30, and its product with a 32-bit step
// fits in 64 bits. Taps change in one direction, so the two ends of the span bound them all.
bool taps_fit(const AxisM& a, int32_t first, uint64_t G) {
    if (G >= (uint64_t(1) << 28)) return false;
    int64_t v0 = a.at(first, 0), v1 = a.i0 + a.d * (int64_t(first) + 4 * int64_t(G) - 1);
    return std::min(v0, v1) >= INT32_MIN && std::max(v0, v1) + a.e <= INT32_MAX;
}

}  // namespace

SpanModelResult model_linear_span(const Image& img, bool edge, bool transposed, int32_t first, uint64_t count,
                                  const float start[4], const float step[4], const SpanModelReads& reads) {
    SpanModelResult r;
    // Rounds up to whole groups: a count of 5 gives 2 groups and 8 samples.
    uint64_t G = (count + 3) / 4;
    r.samples.assign(4 * G, zero_px());
    Ctx c{img, edge, transposed, first, G, {}, {}, reads, r};
    for (int l = 0; l < 4; ++l) {
        c.step[l] = step[l];
        // The comparison is false for NaN, so a NaN start also becomes 2^30.
        c.o[l] = edge ? (start[l] < kLimit30 ? start[l] : kLimit30) : start[l];
    }
    if (G == 0) {
        r.path = "empty";
        return r;
    }
    float n = float(int32_t(uint32_t(first) + uint32_t(count) - 1u));
    if (!edge) {
        float b = float(first);
        for (int l = 0; l < 4; ++l) {
            float pf = start[l] + step[l] * b, pl = start[l] + step[l] * n;
            float hi = pf > pl ? pf : pl, lo = pf < pl ? pf : pl;
            // All four lanes are tested, and any one of them can put the span outside. For size 8,
            // a lowest coordinate of 8.5 qualifies. The samples keep the zeros they were given
            // above.
            if (hi <= -0.5f || img.desc.size[l] <= lo - 0.5f) {
                r.path = "outside";
                return r;
            }
        }
    }
    bool q[2];
    int64_t istep[2];
    for (int a = 0; a < 2; ++a) {
        float s = step[a];
        float rs = std::nearbyint(s);
        istep[a] = (rs >= -2147483648.0f && rs < 2147483648.0f) ? int64_t(rs) : INT32_MIN;
        bool integral = float(istep[a]) == s;
        float oh = c.o[a] - 0.5f;
        float frac = oh - std::floor(oh);
        // The allowed fraction shrinks by 2^-23 per index: at n = 1048576 the limit is 0.875, so a
        // start of 1.4, with fraction 0.9, does not qualify although its step may be whole.
        float limit = 1.0f - std::fabs(n * -1.1920928955078125e-07f);
        q[a] = integral && frac < limit && oh >= -2147483648.0f && oh < 2147483648.0f;
    }
    if (!q[1]) {
        per_group(c);
        return r;
    }
    Start sy = start_taps(c.o[1]);
    AxisM ay{sy.i0, istep[1], sy.single ? 0 : 1, img.height - 1, sy.w};
    bool y_zero = step[1] == 0.0f;
    if (!q[0]) {
        // The rows are checked here because fractional does not do so; this applies with edge
        // clamping too.
        if (y_zero && ay.i0 >= 0 && ay.i0 + ay.e <= ay.max)
            fractional(c, ay.i0, ay.e == 0, ay.w);
        else
            per_group(c);
        return r;
    }
    Start sx = start_taps(c.o[0]);
    AxisM ax{sx.i0, istep[0], sx.single ? 0 : 1, img.width - 1, sx.w};
    if (ax.d == 0 && y_zero) {
        r.path = "zero";
        float coord[4] = {c.o[0], c.o[1], c.o[2], c.o[3]};
        Px v = reads.read1(coord);
        ++r.single_calls;
        for (uint64_t g = 0; g < G; ++g) c.fill(g, v);
        return r;
    }
    // The y size has no such limit; both axes must keep their taps within int32 over the whole
    // groups, including the lanes beyond count.
    if (ax.max >= (int64_t(1) << 27) || !taps_fit(ax, first, G) || !taps_fit(ay, first, G)) {
        per_group(c);
        return r;
    }
    if (!y_zero)
        sloped(c, ax, ay);
    else
        horizontal(c, ax, ay);
    return r;
}
