// Properties every read family has, written once over a table of families
// that says how the host calls each: the builds agree bit for bit, no read
// touches memory outside the image (guard pages), and the coordinate lanes,
// register halves, other registers and descriptor lanes a read does not use
// change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "host.h"
#include "span_host.h"

namespace {

// How a family is called: one coordinate vector and one pixel back; four
// lanes per coordinate register and sixteen floats back; eight lanes into a
// buffer; or a span.
enum class Form { Single, Four, Eight, Span };

// Where the SSE3 build's floor gives other linear CLAMP values: nowhere; for
// an infinite scaled coordinate; or also for one at least 2^31 from a pixel
// centre.
enum class Sse3Clamp { Exact, Infinite, Far };

struct Family {
    const char* name;
    Form form;
    int block;        // transposed-table block
    int interleaved;  // interleaved-table block of the multi-pixel forms, else -1
    unsigned lanes;   // coordinate lanes the read uses (bit k: lane k addresses image axis k)
    bool layer;       // lane 2 selects an array layer: any value, never scaled
    bool int_coords;
    std::vector<int> modes;
    Sse3Clamp sse3;
    bool one_row = false;  // the 1D reads: one row with row pitch 0, so that lane 1 may be anything
};

const std::vector<int> kFloat(std::begin(kFloatSamplers), std::end(kFloatSamplers));
const std::vector<int> kNearest(std::begin(kNearestSamplers), std::end(kNearestSamplers));
const std::vector<int> kIntAddress = {MORVEL_ADDRESS_NONE, MORVEL_ADDRESS_CLAMP, MORVEL_ADDRESS_CLAMP_TO_EDGE};
const std::vector<int> kOneD = {UN_LINEAR_CLAMP, N_LINEAR_CLAMP};

using F = Form;
using S = Sse3Clamp;
const Family kFamilies[] = {
    {"read_1d_ff", F::Single, MORVEL_T_READ_1D_FF, -1, 0b011, false, false, kOneD, S::Infinite, true},
    {"read_2d_ff", F::Single, MORVEL_T_READ_2D_FF, -1, 0b011, false, false, kFloat, S::Infinite},
    {"read_3d_ff", F::Single, MORVEL_T_READ_3D_FF, -1, 0b111, false, false, kFloat, S::Infinite},
    {"read_1d_arr_ff", F::Single, MORVEL_T_READ_1D_ARR_FF, -1, 0b101, true, false, kOneD, S::Exact},
    {"read_2d_arr_ff", F::Single, MORVEL_T_READ_2D_ARR_FF, -1, 0b111, true, false, kFloat, S::Infinite},
    {"read_2d_if", F::Single, MORVEL_T_READ_2D_IF, -1, 0b011, false, false, kNearest, S::Exact},
    {"read_2d_uf", F::Single, MORVEL_T_READ_2D_UF, -1, 0b011, false, false, kNearest, S::Exact},
    {"read_3d_if", F::Single, MORVEL_T_READ_3D_IF, -1, 0b111, false, false, kNearest, S::Exact},
    {"read_3d_uf", F::Single, MORVEL_T_READ_3D_UF, -1, 0b111, false, false, kNearest, S::Exact},
    {"read_2d_arr_if", F::Single, MORVEL_T_READ_2D_ARR_IF, -1, 0b111, true, false, kNearest, S::Exact},
    {"read_2d_arr_uf", F::Single, MORVEL_T_READ_2D_ARR_UF, -1, 0b111, true, false, kNearest, S::Exact},
    {"read_2d_fi", F::Single, MORVEL_T_READ_2D_FI, -1, 0b011, false, true, kIntAddress, S::Exact},
    {"read_2d_ii", F::Single, MORVEL_T_READ_2D_II, -1, 0b011, false, true, kIntAddress, S::Exact},
    {"read_2d_ui", F::Single, MORVEL_T_READ_2D_UI, -1, 0b011, false, true, kIntAddress, S::Exact},
    {"read_3d_fi", F::Single, MORVEL_T_READ_3D_FI, -1, 0b111, false, true, kIntAddress, S::Exact},
    {"read_3d_ii", F::Single, MORVEL_T_READ_3D_II, -1, 0b111, false, true, kIntAddress, S::Exact},
    {"read_3d_ui", F::Single, MORVEL_T_READ_3D_UI, -1, 0b111, false, true, kIntAddress, S::Exact},
    {"read_2d_arr_fi", F::Single, MORVEL_T_READ_2D_ARR_FI, -1, 0b111, true, true, kIntAddress, S::Exact},
    {"read_2d_arr_ii", F::Single, MORVEL_T_READ_2D_ARR_II, -1, 0b111, true, true, kIntAddress, S::Exact},
    {"read_2d_arr_ui", F::Single, MORVEL_T_READ_2D_ARR_UI, -1, 0b111, true, true, kIntAddress, S::Exact},
    {"read4_2d_ff", F::Four, MORVEL_T_READ4_2D_FF, MORVEL_I_READ4_2D_FF, 0b011, false, false, kFloat, S::Far},
    {"read4_3d_ff", F::Four, MORVEL_T_READ4_3D_FF, MORVEL_I_READ4_3D_FF, 0b111, false, false, kFloat, S::Exact},
    {"read8_2d_ff", F::Eight, MORVEL_T_READ8_2D_FF, MORVEL_I_READ8_2D_FF, 0b011, false, false, kFloat, S::Far},
    {"span_2d_ff", F::Span, MORVEL_T_READ_SPAN_2D_FF, MORVEL_I_READ_SPAN_2D_FF, 0b011, false, false, kFloat, S::Far},
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

bool uses_lane(const Family& f, int k) { return (f.lanes >> k) & 1; }
bool addresses_pixels(const Family& f, int k) { return uses_lane(f, k) && !(k == 2 && f.layer); }
int lane_count(const Family& f) { return f.form == Form::Eight ? 8 : f.form == Form::Single ? 1 : 4; }
std::vector<bool> layouts(const Family& f) {
    if (f.interleaved < 0) return {true};
    return {false, true};
}

// ---- Images ---------------------------------------------------------------

// Extents, row padding in pixels, and rows below the described height in
// each slice (slices, or layers, then lie further apart than the rows).
struct Shape {
    int width, height, depth, pad;
    int spare_rows = 0;
};

// The image a family reads: one slice for the 2D families (so that a guard
// page lies against it), one row for the reads that take no row, and the
// size lane 3 the incremental spans rely on. One special channel in some
// pixels, and in the first and last pixel of every row, makes blends show;
// another in some pixels holds a value where the integer conversions round,
// saturate or wrap.
std::unique_ptr<Image> make_image(const Family& f, const Shape& s, Guard g, uint64_t seed) {
    int height = uses_lane(f, 1) && !f.one_row ? s.height : 1;
    int depth = uses_lane(f, 2) ? s.depth : 1;
    int spare = depth > 1 ? s.spare_rows : 0;
    auto img = std::make_unique<Image>(s.width, height + spare, depth, s.pad, g, seed);
    img->height = height;
    img->desc.max_index[1] = height - 1;
    img->desc.size[1] = float(height);
    if (f.one_row) img->desc.row_pitch = 0;
    if (f.form == Form::Span) img->desc.size[3] = 1.0f;
    const uint32_t specials[] = {0x7F800000u, 0x80000000u, 0x7FC12345u, 0xFF800000u};
    // Where the integer conversions round, saturate or wrap.
    const float conversions[] = {k2p31, -2147483904.0f, 4294967040.0f, k2p32, 3.0e9f, 2.5f, -2.5f, -0.5f, 1.5f};
    int n = 0;
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < s.width; ++x, ++n) {
                if (n % 7 == 3 || x == 0 || x == s.width - 1)
                    std::memcpy(img->pixel(x, y, z) + n % 4, &specials[(n / 7 + y + z) % 4], 4);
                if (n % 3 == 1) img->pixel(x, y, z)[(n + 2) % 4] = conversions[(n / 3) % std::size(conversions)];
            }
    return img;
}

// ---- Inputs -----------------------------------------------------------------

// The coordinates of one call, axis by axis and lane by lane (a single-pixel
// read uses lane 0 of each axis), or a span.
struct Input {
    uint32_t c[3][8] = {};
    SpanArgs span{};
};

float extent(const ImageDescriptor& d, int k) { return d.size[k]; }

struct Generator {
    std::mt19937 rng;
    explicit Generator(uint32_t seed) : rng(seed) {}
    int pick(int n) { return int(rng() % unsigned(n)); }
    float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

    // A float coordinate along an axis of extent E: pixel centres, edges,
    // special values, values around the image; normalized samplers get the
    // same divided by E, and unit values of their own.
    float coordinate(int mode, float E) {
        static const float specials[] = {kNaN,  kInf,   -kInf, -0.0f,  0.0f,    3.0e9f, -3.0e9f,
                                         k2p31, -k2p31, k2p23, 1e-30f, -1e-30f, 1e30f};
        static const float unit[] = {0.0f, 1.0f, -1.0f, 2.0f, 3.0f, 1.25f, -0.25f, 1.5f, 0.99999994f, -1e-9f};
        const bool normalized = is_normalized(mode);
        float v;
        switch (pick(8)) {
            case 0:
            case 1: v = std::floor(uni(0.0f, E)) + 0.5f; break;
            case 2: {
                const float edges[] = {0.0f, 0.25f, 0.5f, E - 0.5f, E - 0.25f, E, E + 0.25f, E + 0.5f, -0.5f, -0.25f};
                v = edges[pick(10)];
                break;
            }
            case 3: return specials[pick(int(std::size(specials)))];
            case 4:
                if (normalized) return unit[pick(int(std::size(unit)))];
                [[fallthrough]];
            default: v = uni(-1.5f, E + 1.5f); break;
        }
        return normalized ? v / E : v;
    }
    float inside(int mode, float E) {
        float v = uni(0.5f, E - 0.5f);
        return is_normalized(mode) ? v / E : v;
    }
    float layer(float layers) {
        const float values[] = {-0.5f, 0.5f, 1.5f, 2.5f, layers - 0.5f, layers + 0.5f, kNaN, kInf, -kInf, 3.0e9f};
        return pick(3) ? values[pick(int(std::size(values)))] : uni(-2.0f, layers + 2.0f);
    }
    int32_t int_coordinate(int32_t M) {
        const int32_t values[] = {0, 1, -1, M, M + 1, M - 1, INT32_MIN, INT32_MAX, 1 << 24, -7};
        return pick(4) ? values[pick(int(std::size(values)))] : int32_t(rng());
    }

    // Lanes by themselves, or (in the multi-pixel forms) runs along x one or
    // two pixels apart starting at and around the edges, the block paths'
    // groups, sometimes with one lane replaced.
    Input input(const Family& f, int mode, const ImageDescriptor& d) {
        Input in;
        const int lanes = lane_count(f);
        for (int k = 0; k < 3; ++k) {
            if (!uses_lane(f, k)) continue;
            const float E = extent(d, k);
            for (int i = 0; i < lanes; ++i) {
                if (f.int_coords) {
                    int32_t v = k == 2 && f.layer ? int_coordinate(d.max_index[2] + 1) : int_coordinate(d.max_index[k]);
                    if (mode == MORVEL_ADDRESS_NONE && !(k == 2 && f.layer))
                        v = int32_t(rng() % uint32_t(d.max_index[k] + 1));
                    in.c[k][i] = uint32_t(v);
                } else {
                    in.c[k][i] = float_bits(k == 2 && f.layer ? layer(E) : coordinate(mode, E));
                }
            }
        }
        // Rows and slices on pixel centres: single taps there, where the
        // blend skipping and REPEAT's wrapped pairs decide.
        if (!f.int_coords && pick(3) == 0)
            for (int k = 1; k < 3; ++k)
                if (addresses_pixels(f, k))
                    for (int i = 0; i < lanes; ++i) {
                        float v = std::floor(uni(0.0f, extent(d, k))) + 0.5f;
                        in.c[k][i] = float_bits(is_normalized(mode) ? v / extent(d, k) : v);
                    }
        if (lanes > 1 && !f.int_coords && pick(2)) {
            const float W = extent(d, 0), step = is_linear(mode) && pick(2) ? 2.0f : 1.0f;
            const float starts[] = {-0.75f, 0.25f, 0.5f, W - 3.75f, W - 3.25f, W - 2.5f, W - 6.75f, W - 3.3f};
            float x0 = pick(3) ? starts[pick(int(std::size(starts)))] : std::floor(uni(-2.0f, W)) + 0.25f * pick(4);
            for (int i = 0; i < lanes; ++i) {
                float x = x0 + step * float(i % 4) + (i >= 4 ? 4.0f * step : 0.0f);
                in.c[0][i] = float_bits(is_normalized(mode) ? x / W : x);
                for (int k = 1; k < 3; ++k) in.c[k][i] = in.c[k][0];
            }
            if (pick(2)) {
                int k = pick(f.lanes == 0b111 ? 3 : 2);
                in.c[k][pick(lanes)] = float_bits(coordinate(mode, extent(d, k)));
            }
        }
        keep_in_contract(f, mode, d, in);
        return in;
    }
    // A coordinate outside the sampler's contract is replaced by one inside
    // the image.
    void keep_in_contract(const Family& f, int mode, const ImageDescriptor& d, Input& in) {
        if (f.int_coords) return;
        for (int k = 0; k < 3; ++k)
            if (addresses_pixels(f, k))
                for (int i = 0; i < lane_count(f); ++i)
                    if (!in_contract(mode, bits_float(in.c[k][i]), extent(d, k)))
                        in.c[k][i] = float_bits(inside(mode, extent(d, k)));
    }

    // Calls at the image's edges and corners, just inside and just outside:
    // for the multi-pixel forms one-row runs along every edge (among them
    // CLAMP's left-edge run whose taps (-1, 0, 1, 2) look consecutive) and
    // groups at the corners; for spans, lines along the edges.
    std::vector<Input> edges(const Family& f, int mode, const ImageDescriptor& d) {
        const float W = extent(d, 0), H = extent(d, 1), D = extent(d, 2);
        const bool normalized = is_normalized(mode);
        std::vector<Input> out;
        auto scaled = [&](float v, float E) { return normalized ? v / E : v; };
        if (f.form == Form::Span) {
            const float lines[][4] = {{-2.5f, 0.5f, 1, 0},         {W - 3.25f, H - 0.25f, 1, 0},
                                      {W + 0.5f, H - 0.5f, -1, 0}, {0.25f, H - 0.25f, 0.5f, 0.1f},
                                      {-1.5f, -0.5f, 1, 0.25f},    {W - 0.5f, 0.25f, 0, 1}};
            for (const auto& l : lines) {
                Input in;
                in.span = SpanArgs{0, 16, Vec4::of(scaled(l[0], W), scaled(l[1], H), 0, 0),
                                   Vec4::of(scaled(l[2], W), scaled(l[3], H), 0, 0)};
                if (takes_any_coordinate(mode) || span_in_contract(f, mode, d, in.span)) out.push_back(in);
            }
            return out;
        }
        if (f.int_coords) {
            for (int n = 0; n < 6; ++n) {
                Input in;
                for (int k = 0; k < 3; ++k) {
                    int32_t M = d.max_index[k];
                    const int32_t v[] = {0, -1, M, M + 1, INT32_MIN, INT32_MAX};
                    in.c[k][0] = uint32_t(mode == MORVEL_ADDRESS_NONE && !(k == 2 && f.layer) ? (n % 2 ? M : 0)
                                                                                              : v[(n + 2 * k) % 6]);
                }
                out.push_back(in);
            }
            return out;
        }
        const float E[3] = {W, H, D};
        if (f.form == Form::Single) {
            for (int shift : {0, 3})
                for (int n = 0; n < 10; ++n) {
                    Input in;
                    for (int k = 0; k < 3; ++k) {
                        const float v[] = {0.0f,        -0.5f,        0.25f,       -1e-30f, E[k],
                                           E[k] + 0.5f, E[k] - 0.25f, E[k] - 0.5f, -0.75f,  E[k] - 0.1f};
                        const float layers[] = {-0.5f, E[k] - 0.5f, kNaN, kInf, -kInf, E[k] + 0.5f, 0.5f};
                        in.c[k][0] =
                            float_bits(k == 2 && f.layer ? layers[n % 7] : scaled(v[(n + shift * k) % 10], E[k]));
                    }
                    keep_in_contract(f, mode, d, in);
                    out.push_back(in);
                }
            return out;
        }
        // Groups of four lanes: x, y, z per lane.
        struct Group {
            float x[4], y[4], z[4];
        };
        std::vector<Group> groups = {
            {{0.25f, 1.25f, 2.25f, 3.25f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
            {{-0.75f, 0.25f, 1.25f, 2.25f}, {0.25f, 0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f, 0.25f}},
            {{W - 3.75f, W - 2.75f, W - 1.75f, W - 0.75f},
             {H - 0.5f, H - 0.5f, H - 0.5f, H - 0.5f},
             {D - 0.5f, D - 0.5f, D - 0.5f, D - 0.5f}},
            {{W - 3.25f, W - 2.25f, W - 1.25f, W - 0.25f},
             {H - 0.25f, H - 0.25f, H - 0.25f, H - 0.25f},
             {D - 0.25f, D - 0.25f, D - 0.25f, D - 0.25f}},
            {{W - 2.5f, W - 1.5f, W - 0.5f, W + 0.5f},
             {H - 0.5f, H - 0.5f, H - 0.5f, H - 0.5f},
             {0.5f, 0.5f, 0.5f, 0.5f}},
            {{W - 6.75f, W - 4.75f, W - 2.75f, W - 0.75f},
             {H - 0.1f, H - 0.1f, H - 0.1f, H - 0.1f},
             {D - 0.1f, D - 0.1f, D - 0.1f, D - 0.1f}},
            {{W - 3.3f, W - 2.3f, W - 1.3f, W - 0.3f},
             {0.1f, 0.1f, 0.1f, 0.1f},
             {D - 0.3f, D - 0.3f, D - 0.3f, D - 0.3f}},
            {{0.0f, -0.5f, 0.25f, -1e-30f}, {0.0f, -0.5f, 0.25f, 0.0f}, {0.0f, -0.5f, 0.25f, -0.0f}},
            {{W, W + 0.5f, W - 0.25f, W - 0.5f},
             {H, H + 0.5f, H - 0.25f, H - 0.5f},
             {D, D + 0.5f, D - 0.25f, D - 0.5f}},
            {{0.0f, W, 0.0f, W}, {H, 0.0f, 0.0f, H}, {D, D, 0.0f, 0.0f}},
            {{kNaN, kInf, -kInf, 3.0e9f}, {-kInf, kNaN, 1e30f, kInf}, {kInf, -3.0e9f, kNaN, -kInf}},
        };
        for (const Group& g : groups) {
            Input in;
            for (int i = 0; i < lane_count(f); ++i) {
                in.c[0][i] = float_bits(scaled(g.x[i % 4], W));
                in.c[1][i] = float_bits(scaled(g.y[i % 4], H));
                in.c[2][i] = float_bits(scaled(g.z[i % 4], D));
            }
            keep_in_contract(f, mode, d, in);
            out.push_back(in);
        }
        return out;
    }

    // A span: line parameters around the image with special values, steps
    // of every kind (integral, fractional, zero, huge, special); for the
    // samplers that do not take any coordinate, one whose every sample
    // stays inside their contract.
    Input span(const Family& f, int mode, const ImageDescriptor& d) {
        const float W = extent(d, 0), H = extent(d, 1);
        const float specials[] = {kNaN, kInf, -kInf, 1e30f, 3e9f, -3e9f, 0.0f, -0.0f, 0.5f};
        auto coordinate = [&](float E) {
            switch (pick(5)) {
                case 0: return specials[pick(int(std::size(specials)))];
                case 1: return std::floor(uni(-E, 2 * E)) + 0.5f;
                case 2: return std::floor(uni(-E, 2 * E)) + 0.25f * pick(4);
                default: return uni(-2 * E, 3 * E);
            }
        };
        auto step = [&]() {
            switch (pick(7)) {
                case 0: return specials[pick(int(std::size(specials)))];
                case 1: return 0.0f;
                case 2:
                case 3: return float(pick(9) - 4);
                case 4: return float(pick(201) - 100);
                default: return uni(-3.0f, 3.0f);
            }
        };
        const uint64_t counts[] = {0, 1, 3, 4, 5, 8, 13, 21, 40};
        Input in;
        for (int attempt = 0; attempt < 50; ++attempt) {
            SpanArgs s{pick(41) - 20, counts[pick(int(std::size(counts)))], Vec4{}, Vec4{}};
            float x = coordinate(W), y = coordinate(H), dx = step(), dy = pick(2) ? 0.0f : step();
            if (is_normalized(mode)) x /= W, y /= H, dx /= W, dy /= H;
            s.start = Vec4::of(x, y, 0, 0);
            s.step = Vec4::of(dx, dy, 0, 0);
            in.span = s;
            if (takes_any_coordinate(mode) || span_in_contract(f, mode, d, s)) return in;
        }
        float x = W * 0.5f, y = H * 0.5f;
        if (is_normalized(mode)) x /= W, y /= H;
        in.span = SpanArgs{0, 8, Vec4::of(x, y, 0, 0), Vec4{}};
        return in;
    }
    static bool span_in_contract(const Family& f, int mode, const ImageDescriptor& d, const SpanArgs& s) {
        for (uint64_t g = 0; g < (s.count + 3) / 4; ++g) {
            Vec4 c[2];
            group_coordinates(s, d, g, c[0], c[1]);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < 4; ++i)
                    if (addresses_pixels(f, k) && !in_contract(mode, c[k].f(i), extent(d, k))) return false;
        }
        return true;
    }
};

// The coordinate values of every lane of every pixel the call reads.
std::vector<float> coordinates(const Family& f, const ImageDescriptor& d, const Input& in, int k) {
    std::vector<float> v;
    if (f.form == Form::Span) {
        for (uint64_t g = 0; g < (in.span.count + 3) / 4; ++g) {
            Vec4 c[2];
            group_coordinates(in.span, d, g, c[0], c[1]);
            for (int i = 0; i < 4; ++i) v.push_back(c[k].f(i));
        }
    } else {
        for (int i = 0; i < lane_count(f); ++i) v.push_back(bits_float(in.c[k][i]));
    }
    return v;
}

// Whether the SSE3 build has the same contract and the same values for this
// call: its floor and rint leave their range under REPEAT and
// MIRRORED_REPEAT, and they give other linear CLAMP values where the family
// says.
bool sse3_applies(const Family& f, int mode, const ImageDescriptor& d, const Input& in) {
    if (f.int_coords) return true;
    for (int k = 0; k < 3; ++k) {
        if (!addresses_pixels(f, k)) continue;
        for (float u : coordinates(f, d, in, k)) {
            if (sse3_far(mode, u)) return false;
            if (!is_linear_clamp(mode) || f.sse3 == Sse3Clamp::Exact) continue;
            float c = is_normalized(mode) ? u * extent(d, k) : u;
            if (std::isinf(c)) return false;
            if (f.sse3 == Sse3Clamp::Far && !(std::fabs(c - 0.5f) < k2p31) && !std::isnan(c)) return false;
        }
    }
    return true;
}

// ---- Calls ------------------------------------------------------------------

// Values for the lanes a read does not use (NaN, -inf, about 1e30, -0.0,
// garbage, 3e9), and for descriptor lane 3.
const uint32_t kNoise[] = {0x7FC00000u, 0xFF800000u, 0x7149F2CAu, 0x80000000u, 0xDEADBEEFu, 0x4F32D05Eu};
const int32_t kMaxIndexNoise[] = {0, -1, INT32_MIN};
const float kSizeNoise[] = {0.0f, kNaN, -kInf};

// Calls the family's function for `mode` and returns what it gives back:
// one pixel, sixteen or thirty-two floats, or a span's samples. `noise`
// (nonzero) fills the coordinate lanes the read does not use.
std::vector<uint32_t> invoke(const Family& f, Build b, bool transposed, int mode, const ImageDescriptor& d,
                             const Input& in, uint32_t seed, uint32_t noise = 0) {
    switch (f.form) {
        case Form::Single: {
            Vec4 c{{in.c[0][0], in.c[1][0], in.c[2][0], 0}};
            for (int k = 0; k < 4; ++k)
                if (noise && !uses_lane(f, k)) c.bits[k] = kNoise[(noise + k) % std::size(kNoise)];
            Vec4 r = call_read1(b, slot(b, true, f.block + mode), &d, c, seed);
            return {r.bits, r.bits + 4};
        }
        case Form::Four: {
            // The coordinate registers' upper halves (the other half of an
            // eight-lane coordinate) hold garbage, or with `noise` values.
            alignas(32) CallFrame frame;
            fill_garbage(frame, seed);
            int reg = 0;
            for (int k = 0; k < 3; ++k) {
                if (!uses_lane(f, k)) continue;
                std::memcpy(frame.vin[reg], in.c[k], 16);
                if (noise)
                    for (int i = 0; i < 4; ++i) {
                        uint32_t v = kNoise[(noise + k + i) % std::size(kNoise)];
                        std::memcpy(frame.vin[reg] + 16 + 4 * i, &v, 4);
                    }
                ++reg;
            }
            StackImage stack;
#if defined(__x86_64__)
            frame.gp[0] = uintptr_t(&d);
#else
            stack.ptr(&d);
#endif
            call_frame(b, layout_slot(b, transposed, f.block, f.interleaved, mode), frame, stack.bytes, stack.size());
            std::array<uint32_t, 16> r = four_lane_result(b, frame);
            return {r.begin(), r.end()};
        }
        case Form::Eight: {
            // The result buffer with the alignment its build needs and no
            // more (32 bytes in the AVX build, else 16 mod 32), between
            // words that must stay untouched.
            struct alignas(32) Buffer {
                uint32_t f[8 + 32 + 8];
            } buf;
            std::memset(&buf, 0xEE, sizeof buf);
            uint32_t* out = buf.f + (b == Build::AVX10 ? 8 : 4);
            alignas(32) float x[8], y[8];
            for (int i = 0; i < 8; ++i) x[i] = bits_float(in.c[0][i]), y[i] = bits_float(in.c[1][i]);
            uintptr_t ret =
                call_read8(b, layout_slot(b, transposed, f.block, f.interleaved, mode), &d, x, y, out, seed);
            EXPECT_EQ(ret, uintptr_t(out));
            for (uint32_t* w = buf.f; w < buf.f + std::size(buf.f); ++w) {
                if (w < out || w >= out + 32) {
                    EXPECT_EQ(*w, 0xEEEEEEEEu) << "wrote outside the buffer";
                }
            }
            return {out, out + 32};
        }
        case Form::Span: {
            SpanArgs s = in.span;
            if (noise) {
                for (int k = 2; k < 4; ++k) {
                    s.start.bits[k] = kNoise[(noise + k) % std::size(kNoise)];
                    s.step.bits[k] = kNoise[(noise + k + 3) % std::size(kNoise)];
                }
            }
            return run_span(b, layout_slot(b, transposed, f.block, f.interleaved, mode), transposed, d, s);
        }
    }
    return {};
}

std::string describe(const Family& f, const Input& in) {
    if (f.form == Form::Span) return describe(in.span);
    std::string s;
    for (int k = 0; k < 3; ++k) {
        if (!uses_lane(f, k)) continue;
        s += "\n  " + std::string(1, "xyz"[k]) + ":";
        for (int i = 0; i < lane_count(f); ++i) {
            char buf[40];
            if (f.int_coords)
                std::snprintf(buf, sizeof buf, " %d", int32_t(in.c[k][i]));
            else
                std::snprintf(buf, sizeof buf, " %a", bits_float(in.c[k][i]));
            s += buf;
        }
    }
    return s;
}

std::vector<Build> present_builds() {
    std::vector<Build> v;
    for (Build b : kBuilds)
        if (cpu_has(b)) v.push_back(b);
    return v;
}

// The same bits, or (where `computed_nan_ok`: results that blends compute)
// NaN for NaN, whatever the payload.
bool same_words(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool computed_nan_ok) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        bool nan_both = std::isnan(bits_float(a[k])) && std::isnan(bits_float(b[k]));
        if (a[k] != b[k] && !(computed_nan_ok && nan_both)) return false;
    }
    return true;
}

class EveryFamily : public ::testing::TestWithParam<Family> {};

// ---- The builds agree -----------------------------------------------------------

const Shape kAgreeShapes[] = {{4, 3, 5, 0}, {5, 2, 3, 2, 1}, {1, 1, 1, 0}, {13, 4, 2, 1, 2}};

// Every build returns the same bits for the same call, in both layouts (a
// blend's NaN may carry another payload); the SSE3 build leaves out only
// what `sse3_applies` names.
TEST_P(EveryFamily, TheBuildsAgreeBitForBit) {
    const Family& f = GetParam();
    std::vector<Build> builds = present_builds();
    if (builds.size() < 2) GTEST_SKIP() << "needs two builds";
    const int inputs = f.form == Form::Single ? 24 : f.form == Form::Four ? 16 : 8;
    // Every sampler on every shape, in every layout, compared across every
    // present build (the SSE3 build on at least one input).
    std::set<std::tuple<int, int, bool>> compared, with_sse3;
    for (int si = 0; si < int(std::size(kAgreeShapes)); ++si) {
        std::unique_ptr<Image> img = make_image(f, kAgreeShapes[si], Guard::None, 31 + si);
        for (int mode : f.modes) {
            Generator gen(1000u * si + 7u * mode + f.block);
            for (int n = 0; n < inputs; ++n) {
                Input in = f.form == Form::Span ? gen.span(f, mode, img->desc) : gen.input(f, mode, img->desc);
                bool sse3 = sse3_applies(f, mode, img->desc, in);
                for (bool transposed : layouts(f)) {
                    std::optional<std::vector<uint32_t>> first;
                    Build first_build = Build::SSE3;
                    for (Build b : builds) {
                        if (b == Build::SSE3 && !sse3) continue;
                        std::vector<uint32_t> got = invoke(f, b, transposed, mode, img->desc, in, 7);
                        if (!first) {
                            first = got, first_build = b;
                            continue;
                        }
                        ASSERT_TRUE(same_words(got, *first, is_linear(mode)))
                            << f.name << " mode " << mode << (transposed ? "" : " interleaved") << ": " << build_name(b)
                            << " vs " << build_name(first_build) << " on shape " << si << describe(f, in) << "\n  "
                            << ::testing::PrintToString(got) << "\n  " << ::testing::PrintToString(*first);
                        compared.insert({mode, si, transposed});
                        if (first_build == Build::SSE3) with_sse3.insert({mode, si, transposed});
                    }
                }
            }
        }
    }
    const size_t cases = f.modes.size() * std::size(kAgreeShapes) * layouts(f).size();
    EXPECT_EQ(compared.size(), cases) << "a sampler, shape or layout was never compared";
    if (cpu_has(Build::SSE3)) {
        EXPECT_EQ(with_sse3.size(), cases) << "the SSE3 build was left out of a whole case";
    }
}

// ---- Guard pages ------------------------------------------------------------

// Images flush against an inaccessible page, before or after: CLAMP and
// CLAMP_TO_EDGE read nothing outside the image whatever the coordinates,
// and the other address modes nothing for coordinates inside their
// contract; each result is the one the same image without guard pages
// gives. The calls: every edge and corner, and random ones.
TEST_P(EveryFamily, NoReadOutsideTheImage) {
    const Family& f = GetParam();
    const Shape shapes[] = {{8, 3, 2, 0}, {3, 2, 2, 0}, {1, 1, 1, 0}, {4, 1, 3, 0}, {2, 5, 1, 0}};
    const int inputs = f.form == Form::Single ? 4 : 6;
    for (int si = 0; si < int(std::size(shapes)); ++si) {
        std::unique_ptr<Image> open = make_image(f, shapes[si], Guard::None, 51 + si);
        std::unique_ptr<Image> before = make_image(f, shapes[si], Guard::Before, 51 + si);
        std::unique_ptr<Image> after = make_image(f, shapes[si], Guard::After, 51 + si);
        for (int mode : f.modes) {
            Generator gen(77u * si + 13u * mode + f.block);
            std::vector<Input> all = gen.edges(f, mode, open->desc);
            for (int n = 0; n < inputs; ++n)
                all.push_back(f.form == Form::Span ? gen.span(f, mode, open->desc) : gen.input(f, mode, open->desc));
            for (const Input& in : all) {
                for (Build b : kBuilds) {
                    if (!cpu_has(b) || (b == Build::SSE3 && !sse3_applies(f, mode, open->desc, in))) continue;
                    for (bool transposed : layouts(f)) {
                        std::vector<uint32_t> want = invoke(f, b, transposed, mode, open->desc, in, 7);
                        for (const Image* img : {before.get(), after.get()})
                            ASSERT_EQ(invoke(f, b, transposed, mode, img->desc, in, 7), want)
                                << f.name << " " << build_name(b) << " mode " << mode
                                << (transposed ? "" : " interleaved") << " on shape " << si
                                << (img == before.get() ? ", guard before" : ", guard after") << describe(f, in);
                    }
                }
            }
        }
    }
}

// ---- What a read does not use ------------------------------------------------

// Garbage in the coordinate lanes a read does not use (lanes 2 and 3 of a
// span's start and step), in the upper halves of the coordinate registers,
// in every other vector register, and in lane 3 of the descriptor's size
// and max_index changes nothing; the callee-saved registers survive (the
// shim checks). The incremental linear CLAMP spans are the exception the
// host promises zeros for: their start, step and size lanes 2 and 3 decide
// whether the whole span lies outside.
TEST_P(EveryFamily, UnusedLanesAndRegistersChangeNothing) {
    const Family& f = GetParam();
    const Shape s{5, 4, 3, 2};
    std::unique_ptr<Image> img = make_image(f, s, Guard::None, 41);
    const bool span = f.form == Form::Span;
    for (int mode : f.modes) {
        if (span && mode == UN_LINEAR_CLAMP) continue;
        Generator gen(5u + 3u * mode + f.block);
        for (int n = 0; n < 6; ++n) {
            Input in = span ? gen.span(f, mode, img->desc) : gen.input(f, mode, img->desc);
            for (Build b : kBuilds) {
                if (!cpu_has(b) || (b == Build::SSE3 && !sse3_applies(f, mode, img->desc, in))) continue;
                for (bool transposed : layouts(f)) {
                    std::vector<uint32_t> base = invoke(f, b, transposed, mode, img->desc, in, 1);
                    for (uint32_t noise : {1u, 2u, 3u}) {
                        ImageDescriptor d = img->desc;
                        if (!span) {
                            d.max_index[3] = kMaxIndexNoise[noise - 1];
                            d.size[3] = kSizeNoise[noise - 1];
                        }
                        ASSERT_EQ(invoke(f, b, transposed, mode, d, in, 1 + noise, noise), base)
                            << f.name << " " << build_name(b) << " mode " << mode << (transposed ? "" : " interleaved")
                            << " noise " << noise << describe(f, in);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, EveryFamily, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.name); });

}  // namespace
