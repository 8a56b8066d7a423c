// The read families on the shared workloads (bench/workloads.h), as a host
// calls them, each against the single-pixel read of the same sampler and
// build on the same samples in the same order:
//   read1                      one single-pixel read per sample
//   read4, read4_transposed    one four-lane read per four adjacent samples of a row
//                              (of a column on the column groups)
//   read8, read8_transposed    one eight-lane read per eight adjacent samples
//   span_*, span_*_transposed  one span read per output row (line walks only;
//                              per output column on warp<angle>_cols):
//                              span_nearest_clamp, span_generic, span_linear
// Workloads: warp_<side> (the rotated walk), random_<side> (random
// coordinates), rows_step1_<side> and rows_step-1_<side> (whole rows, integral
// step +1 and -1), and the warp at the angles 0.3, 0.8, 1.3 and 1.57 (pi/2)
// rad, for nearest CLAMP and normalized linear CLAMP_TO_EDGE only:
//   warp<angle>_rows_<side>        along the output rows (warp0.3_rows is
//                                  warp_<side> under the scheme's name)
//   warp<angle>_cols_<side>        down the output columns, one after another
//                                  (read1 and the span reads)
//   warp<angle>_colgroups4_<side>  groups of four samples down an output
//   warp<angle>_colgroups8_<side>  column (eight: read8), the host stepping
//                                  along the output rows from group to group
//                                  through a band of four (eight) rows
// The coordinates are formed in the timed loop as the span reads form them
// (line walks; the column groups take the row walk's coordinates) or loaded
// from the precomputed set (random); either way a few instructions per
// sample, counted, the same for every family. Results go to one output row's
// worth of memory that stays in cache.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>

#include "bench.h"
#include "workloads.h"

namespace {

using bench::LineWalk;
using Read1 = __m128 (*)(const ImageDescriptor*, __m128);

enum class Family { Read1, Read4, Read8, Span };

// One output row of side samples (16 bytes each), 32-byte aligned.
struct OutputRow {
    std::vector<float> storage;
    float* f;
    explicit OutputRow(int side) : storage(4 * size_t(side) + 8) {
        f = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
    }
};

MorvelSlot family_slot(Family f, bool transposed, int mode) {
    int base = 0;
    switch (f) {
        case Family::Read1: base = MORVEL_T_READ_2D_FF; break;
        case Family::Read4: base = transposed ? int(MORVEL_T_READ4_2D_FF) : int(MORVEL_I_READ4_2D_FF); break;
        case Family::Read8: base = transposed ? int(MORVEL_T_READ8_2D_FF) : int(MORVEL_I_READ8_2D_FF); break;
        case Family::Span: base = transposed ? int(MORVEL_T_READ_SPAN_2D_FF) : int(MORVEL_I_READ_SPAN_2D_FF); break;
    }
    return bench::lib_slot(MORVEL_BENCH_BUILD, f == Family::Read1 || transposed, base + mode);
}

using SpanInterleaved = int32_t (*)(const ImageDescriptor*, int32_t, uint64_t, Pixel*, __m128, __m128);
using SpanTransposed = int32_t (*)(const ImageDescriptor*, int32_t, uint64_t, float*, float*, float*, float*, __m128,
                                   __m128);

// Whether the inline callers (bench::call_read4, bench::call_read8) get
// what the tests' call shim gets from the same read, for lanes x[8], y[8]
// at xy (32-byte aligned).
bool caller_agrees(Family f, MorvelSlot fn, const ImageDescriptor* d, const float* xy) {
    const Build b = MORVEL_BENCH_BUILD;
    alignas(32) float mine[32];
    alignas(32) uint32_t shim[32];
    if (f == Family::Read4) {
        bench::call_read4(fn, d, _mm_load_ps(xy), _mm_load_ps(xy + 8), _mm_setzero_ps(), mine);
        Vec4 x, y;
        std::memcpy(x.bits, xy, 16);
        std::memcpy(y.bits, xy + 8, 16);
        std::array<uint32_t, 16> r = four_lane_result(b, call(b, fn, {reinterpret_cast<uintptr_t>(d)}, {x, y}));
        return std::memcmp(mine, r.data(), 64) == 0;
    }
    bench::call_read8(fn, d, xy, mine);
    alignas(32) CallFrame frame;
    fill_garbage(frame, 5);
    StackImage stack;
    frame.gp[0] = reinterpret_cast<uintptr_t>(shim);
    frame.gp[1] = reinterpret_cast<uintptr_t>(d);
    if (b == Build::AVX10) {
        std::memcpy(frame.vin[0], xy, 32);
        std::memcpy(frame.vin[1], xy + 8, 32);
    } else {
        stack.put(xy, 64, 32);
    }
    call_frame(b, fn, frame, stack.bytes, stack.size());
    return std::memcmp(mine, shim, 128) == 0;
}

// One output row of a line walk: sample k at start + step * k.
void line_row(Family f, bool transposed, MorvelSlot fn, const ImageDescriptor* d, int side, __m128 start, __m128 step,
              float* out) {
    switch (f) {
        case Family::Read1: {
            Read1 read = reinterpret_cast<Read1>(fn);
            __m128 t = _mm_setzero_ps();
            for (int k = 0; k < side; ++k) {
                _mm_store_ps(out + 4 * k, read(d, _mm_add_ps(start, _mm_mul_ps(step, t))));
                t = _mm_add_ps(t, _mm_set1_ps(1.0f));
            }
            break;
        }
        case Family::Read4: {
            __m128 x0 = _mm_shuffle_ps(start, start, 0x00), y0 = _mm_shuffle_ps(start, start, 0x55);
            __m128 dx = _mm_shuffle_ps(step, step, 0x00), dy = _mm_shuffle_ps(step, step, 0x55);
            __m128 t = _mm_setr_ps(0, 1, 2, 3);
            for (int k = 0; k < side; k += 4) {
                bench::call_read4(fn, d, _mm_add_ps(x0, _mm_mul_ps(dx, t)), _mm_add_ps(y0, _mm_mul_ps(dy, t)),
                                  _mm_setzero_ps(), out + 4 * k);
                t = _mm_add_ps(t, _mm_set1_ps(4.0f));
            }
            break;
        }
        case Family::Read8: {
#if defined(MORVEL_BENCH_AVX10)
            __m256 x0 = _mm256_set1_ps(_mm_cvtss_f32(start)),
                   y0 = _mm256_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(start, start, 0x55)));
            __m256 dx = _mm256_set1_ps(_mm_cvtss_f32(step)),
                   dy = _mm256_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(step, step, 0x55)));
            __m256 t = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
            for (int k = 0; k < side; k += 8) {
                bench::call_read8(fn, d, _mm256_add_ps(x0, _mm256_mul_ps(dx, t)),
                                  _mm256_add_ps(y0, _mm256_mul_ps(dy, t)), out + 4 * k);
                t = _mm256_add_ps(t, _mm256_set1_ps(8.0f));
            }
#else
            __m128 x0 = _mm_shuffle_ps(start, start, 0x00), y0 = _mm_shuffle_ps(start, start, 0x55);
            __m128 dx = _mm_shuffle_ps(step, step, 0x00), dy = _mm_shuffle_ps(step, step, 0x55);
            __m128 t0 = _mm_setr_ps(0, 1, 2, 3), t1 = _mm_setr_ps(4, 5, 6, 7);
            for (int k = 0; k < side; k += 8) {
                bench::call_read8(fn, d, _mm_add_ps(x0, _mm_mul_ps(dx, t0)), _mm_add_ps(x0, _mm_mul_ps(dx, t1)),
                                  _mm_add_ps(y0, _mm_mul_ps(dy, t0)), _mm_add_ps(y0, _mm_mul_ps(dy, t1)), out + 4 * k);
                t0 = _mm_add_ps(t0, _mm_set1_ps(8.0f));
                t1 = _mm_add_ps(t1, _mm_set1_ps(8.0f));
            }
#endif
            break;
        }
        case Family::Span:
            // The transposed layout's four channel arrays are the row's four quarters.
            if (transposed)
                reinterpret_cast<SpanTransposed>(fn)(d, 0, uint64_t(side), out, out + side, out + 2 * side,
                                                     out + 3 * side, start, step);
            else
                reinterpret_cast<SpanInterleaved>(fn)(d, 0, uint64_t(side), reinterpret_cast<Pixel*>(out), start, step);
            break;
    }
}

// Checks the inline caller of a four- or eight-lane family on eight random
// samples of the workload's image.
bool checked_caller(benchmark::State& state, Family f, MorvelSlot fn, const ImageDescriptor* d, int side, int mode) {
    if (f != Family::Read4 && f != Family::Read8) return true;
    if (caller_agrees(f, fn, d, bench::random_set(side, mode & 8).groups)) return true;
    state.SkipWithError("the benchmark's caller disagrees with the call shim");
    return false;
}

void line_walk(benchmark::State& state, const LineWalk* w, Family f, bool transposed, int mode) {
    const int side = w->side;
    const ImageDescriptor* d = &bench::square_image(side).desc;
    MorvelSlot fn = family_slot(f, transposed, mode);
    if (!checked_caller(state, f, fn, d, side, mode)) return;
    const float scale = mode & 8 ? 1.0f / float(side) : 1.0f;
    const __m128 step = _mm_setr_ps(w->dx * scale, w->dy * scale, 0.0f, 0.0f);
    OutputRow out(side);
    for (auto _ : state) {
        for (int r = 0; r < side; ++r) {
            line_row(f, transposed, fn, d, side, _mm_setr_ps(w->x0[r] * scale, w->y0[r] * scale, 0.0f, 0.0f), step,
                     out.f);
            benchmark::ClobberMemory();
        }
    }
    bench::per_sample(state, int64_t(side) * side);
}

// The row walk w in column groups of `lanes` samples (4 or 8: read1, read4
// or read8): the output in bands of `lanes` rows from row b, group x of a
// band its column x, lane k at sample x of row b + k (the row walk's
// coordinates). The results of a band wrap around one output row.
void column_groups(benchmark::State& state, const LineWalk* w, int lanes, Family f, bool transposed, int mode) {
    const int side = w->side;
    const ImageDescriptor* d = &bench::square_image(side).desc;
    MorvelSlot fn = family_slot(f, transposed, mode);
    if (!checked_caller(state, f, fn, d, side, mode)) return;
    const float scale = mode & 8 ? 1.0f / float(side) : 1.0f;
    std::vector<float> x0(w->x0), y0(w->y0);
    for (int r = 0; r < side; ++r) {
        x0[r] *= scale;
        y0[r] *= scale;
    }
    const __m128 dx = _mm_set1_ps(w->dx * scale), dy = _mm_set1_ps(w->dy * scale), one = _mm_set1_ps(1.0f);
    const unsigned wrap = 4 * unsigned(side) - 1;  // the output row's floats, a power of two
    OutputRow out(side);
    Read1 read = reinterpret_cast<Read1>(fn);
    // Four lanes' coordinates, sample x of rows b to b + 3.
    auto lane_x = [&](int b, __m128 t) { return _mm_add_ps(_mm_loadu_ps(&x0[b]), _mm_mul_ps(dx, t)); };
    auto lane_y = [&](int b, __m128 t) { return _mm_add_ps(_mm_loadu_ps(&y0[b]), _mm_mul_ps(dy, t)); };
    for (auto _ : state) {
        for (int b = 0; b < side; b += lanes) {
            __m128 t = _mm_setzero_ps();
            for (int x = 0; x < side; ++x, t = _mm_add_ps(t, one)) {
                float* o = out.f + ((4 * unsigned(lanes) * unsigned(x)) & wrap);
                if (f == Family::Read4) {
                    bench::call_read4(fn, d, lane_x(b, t), lane_y(b, t), _mm_setzero_ps(), o);
                } else if (f == Family::Read8) {
#if defined(MORVEL_BENCH_AVX10)
                    bench::call_read8(fn, d, _mm256_set_m128(lane_x(b + 4, t), lane_x(b, t)),
                                      _mm256_set_m128(lane_y(b + 4, t), lane_y(b, t)), o);
#else
                    bench::call_read8(fn, d, lane_x(b, t), lane_x(b + 4, t), lane_y(b, t), lane_y(b + 4, t), o);
#endif
                } else {
                    for (int q = 0; q < lanes; q += 4, o += 16) {
                        // (x, y) of lanes 0 and 1, 2 and 3; lanes 2 and 3 of each coordinate 0.
                        __m128 lo = _mm_unpacklo_ps(lane_x(b + q, t), lane_y(b + q, t));
                        __m128 hi = _mm_unpackhi_ps(lane_x(b + q, t), lane_y(b + q, t));
                        const __m128 zero = _mm_setzero_ps();
                        _mm_store_ps(o, read(d, _mm_movelh_ps(lo, zero)));
                        _mm_store_ps(o + 4, read(d, _mm_movehl_ps(zero, lo)));
                        _mm_store_ps(o + 8, read(d, _mm_movelh_ps(hi, zero)));
                        _mm_store_ps(o + 12, read(d, _mm_movehl_ps(zero, hi)));
                    }
                }
            }
            benchmark::ClobberMemory();
        }
    }
    bench::per_sample(state, int64_t(side) * side);
}

// Random coordinates, one output row of side samples at a time.
void random_walk(benchmark::State& state, int side, Family f, bool transposed, int mode) {
    const ImageDescriptor* d = &bench::square_image(side).desc;
    const bench::RandomSet& set = bench::random_set(side, mode & 8);
    MorvelSlot fn = family_slot(f, transposed, mode);
    if (!checked_caller(state, f, fn, d, side, mode)) return;
    OutputRow out(side);
    for (auto _ : state) {
        for (int r = 0; r < side; ++r) {
            const size_t first = size_t(r) * size_t(side);
            float* o = out.f;
            if (f == Family::Read1) {
                Read1 read = reinterpret_cast<Read1>(fn);
                const float* p = set.pairs + 2 * first;
                for (int k = 0; k < side; ++k)
                    _mm_store_ps(
                        o + 4 * k,
                        read(d, _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * k)))));
            } else {
                const float* g = set.groups + 2 * first;  // 16 floats per group of eight
                for (int k = 0; k < side; k += 8, g += 16) {
                    if (f == Family::Read8) {
                        bench::call_read8(fn, d, g, o + 4 * k);
                    } else {
                        bench::call_read4(fn, d, _mm_load_ps(g), _mm_load_ps(g + 8), _mm_setzero_ps(), o + 4 * k);
                        bench::call_read4(fn, d, _mm_load_ps(g + 4), _mm_load_ps(g + 12), _mm_setzero_ps(),
                                          o + 4 * k + 16);
                    }
                }
            }
            benchmark::ClobberMemory();
        }
    }
    bench::per_sample(state, int64_t(side) * side);
}

// Per sampler (mode), the families measured on a workload.
struct Entry {
    int mode;
    const char* sampler;
    Family family;
    bool transposed;
    const char* name;
};
constexpr int kNearest = 1, kNearestEdge = 2, kLinearClamp = 17, kLinearEdge = 18, kNormLinearEdge = 26;
const char* sampler_name(int mode) {
    for (const auto& s : bench::kFloatSamplers)
        if (s.mode == mode) return s.name;
    return "?";
}
std::vector<Entry> reads(std::initializer_list<int> modes) {
    std::vector<Entry> v;
    for (int m : modes) {
        v.push_back({m, sampler_name(m), Family::Read1, false, "read1"});
        v.push_back({m, sampler_name(m), Family::Read4, false, "read4"});
        v.push_back({m, sampler_name(m), Family::Read4, true, "read4_transposed"});
        v.push_back({m, sampler_name(m), Family::Read8, false, "read8"});
        v.push_back({m, sampler_name(m), Family::Read8, true, "read8_transposed"});
    }
    return v;
}
void add_span(std::vector<Entry>& v, int mode, const char* name, const char* transposed_name, bool with_read1) {
    if (with_read1) v.push_back({mode, sampler_name(mode), Family::Read1, false, "read1"});
    v.push_back({mode, sampler_name(mode), Family::Span, false, name});
    v.push_back({mode, sampler_name(mode), Family::Span, true, transposed_name});
}

const struct Registered {
    Registered() {
        if (!cpu_has(MORVEL_BENCH_BUILD)) return;
        const std::string build = std::string("/") + MORVEL_BENCH_NAME + "/";
        // The warp: every read family for both samplers of the issue tables,
        // and the span reads (each beside the single-pixel read of its own
        // sampler).
        std::vector<Entry> warp = reads({kNearest, kNormLinearEdge});
        add_span(warp, kNearest, "span_nearest_clamp", "span_nearest_clamp_transposed", false);
        add_span(warp, kNearestEdge, "span_generic", "span_generic_transposed", true);
        add_span(warp, kNormLinearEdge, "span_generic", "span_generic_transposed", false);
        add_span(warp, kLinearEdge, "span_linear", "span_linear_transposed", true);
        // Rows: the incremental linear span reads on their integral-step
        // fast paths, and the nearest CLAMP unit-step span read (step +1).
        std::vector<Entry> rows_back, rows = {};
        for (int m : {kLinearEdge, kLinearClamp}) {
            add_span(rows, m, "span_linear", "span_linear_transposed", true);
            add_span(rows_back, m, "span_linear", "span_linear_transposed", true);
        }
        add_span(rows, kNearest, "span_nearest_clamp", "span_nearest_clamp_transposed", true);
        const std::vector<Entry> random = reads({kNearest, kNormLinearEdge});

        // The warp at several angles, along rows and columns, for the two
        // samplers of the issue tables: every family along the rows, column
        // groups of the four- and eight-lane reads, a span per column.
        std::vector<Entry> angle_rows, angle_cols, angle_groups4, angle_groups8;
        for (int m : {kNearest, kNormLinearEdge}) {
            for (const Entry& e : reads({m})) {
                angle_rows.push_back(e);
                if (e.family != Family::Read8) angle_groups4.push_back(e);
                if (e.family != Family::Read4) angle_groups8.push_back(e);
            }
            const bool nearest = m == kNearest;
            const char* span = nearest ? "span_nearest_clamp" : "span_generic";
            const char* span_t = nearest ? "span_nearest_clamp_transposed" : "span_generic_transposed";
            add_span(angle_rows, m, span, span_t, false);
            add_span(angle_cols, m, span, span_t, true);
        }
        struct Angle {
            double rad;
            const char* name;
        };
        const Angle angles[] = {{0.3, "0.3"}, {0.8, "0.8"}, {1.3, "1.3"}, {1.5707963267948966, "1.57"}};
        for (const Angle& a : angles) {
            for (int side : bench::kWorkloadSides) {
                // The small image only for the columns at 0.3 rad.
                if (side != 1024 && a.rad != 0.3) continue;
                const std::string w = std::string("warp") + a.name + "_";
                const std::string n = "_" + std::to_string(side) + build;
                auto name = [&](const char* walk, const Entry& e) { return w + walk + n + e.sampler + "/" + e.name; };
                const LineWalk* rows = &bench::warp_walk(side, a.rad, false);
                if (side == 1024)
                    for (const Entry& e : angle_rows)
                        bench::add(name("rows", e), line_walk, rows, e.family, e.transposed, e.mode);
                for (const Entry& e : angle_cols)
                    bench::add(name("cols", e), line_walk, &bench::warp_walk(side, a.rad, true), e.family, e.transposed,
                               e.mode);
                for (const Entry& e : angle_groups4)
                    bench::add(name("colgroups4", e), column_groups, rows, 4, e.family, e.transposed, e.mode);
                for (const Entry& e : angle_groups8)
                    bench::add(name("colgroups8", e), column_groups, rows, 8, e.family, e.transposed, e.mode);
            }
        }

        for (int side : bench::kWorkloadSides) {
            const std::string n = "_" + std::to_string(side);
            auto name = [&](const char* workload, const Entry& e) {
                return std::string(workload) + n + build + e.sampler + "/" + e.name;
            };
            for (const Entry& e : warp)
                bench::add(name("warp", e), line_walk, &bench::warp_walk(side), e.family, e.transposed, e.mode);
            for (const Entry& e : random)
                bench::add(name("random", e), random_walk, side, e.family, e.transposed, e.mode);
            for (const Entry& e : rows)
                bench::add(name("rows_step1", e), line_walk, &bench::row_walk(side, 1), e.family, e.transposed, e.mode);
            for (const Entry& e : rows_back)
                bench::add(name("rows_step-1", e), line_walk, &bench::row_walk(side, -1), e.family, e.transposed,
                           e.mode);
        }
    }
} registered;

}  // namespace
