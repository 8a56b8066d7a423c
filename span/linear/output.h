// Where the linear span reads put their groups: the interleaved pixels or
// the four channel arrays. The per-sample paths make a group's four samples
// one by one, as four pixels (Pixels4); the transposed output turns them
// channel-major on the way in. The fast runs' groups (a Quad, already in the
// layout's own order) go in as they are and are read back for their second
// pass.
#pragma once

#include <type_traits>

#include "span/span.h"

namespace MV_NS {
namespace {

// Four pixels, each in its own 128-bit register. (Not a Quad: in the AVX
// build a Quad holds them in pairs, and packing the pairs costs moves that
// nothing uses, 1.2 to 2 instructions per sample on the warp workloads.)
struct Pixels4 {
    __m128 p[4];
};

// The four lanes written out: f(lane constant) for lanes 0 to 3. (A loop
// over an indexed group would keep it in memory.)
template <typename F>
MV_INLINE Pixels4 four_lanes(F&& f) {
    return Pixels4{{f(std::integral_constant<int, 0>{}), f(std::integral_constant<int, 1>{}),
                    f(std::integral_constant<int, 2>{}), f(std::integral_constant<int, 3>{})}};
}

struct InterleavedOut {
    float* out;
    // Four pixels.
    MV_INLINE void put(uint64_t g, const Pixels4& q) const {
        float* p = out + 16 * g;
        _mm_store_ps(p, q.p[0]);
        _mm_store_ps(p + 4, q.p[1]);
        _mm_store_ps(p + 8, q.p[2]);
        _mm_store_ps(p + 12, q.p[3]);
    }
    // A group in the layout's own order (a four-lane read's result, or a
    // fast run's values), and reading it back (pass 2).
    MV_INLINE void quad(uint64_t g, const Quad& q) const { store_group(out, g, q); }
    MV_INLINE Quad get(uint64_t g) const {
        const float* p = out + 16 * g;
#if MV_HAS_AVX
        return Quad{{_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8)}};
#else
        return Quad{{_mm_load_ps(p), _mm_load_ps(p + 4), _mm_load_ps(p + 8), _mm_load_ps(p + 12)}};
#endif
    }
    // Four pixels into the layout's order.
    static MV_INLINE Quad order(const Quad& q) { return q; }
    MV_INLINE void fill(uint64_t g0, uint64_t g1, __m128 v) const {
        for (uint64_t g = g0; g < g1; ++g) put(g, Pixels4{{v, v, v, v}});
    }
};

struct TransposedOut {
    Channels c;
    // Four pixels, turned into channel vectors by the 4 x 4 transpose of
    // the four 128-bit parts.
    MV_INLINE void put(uint64_t g, const Pixels4& q) const {
        __m128 r = q.p[0], gr = q.p[1], b = q.p[2], a = q.p[3];
        transpose4(r, gr, b, a);
        _mm_store_ps(c.r + 4 * g, r);
        _mm_store_ps(c.g + 4 * g, gr);
        _mm_store_ps(c.b + 4 * g, b);
        _mm_store_ps(c.a + 4 * g, a);
    }
    MV_INLINE void quad(uint64_t g, const Quad& q) const { store_group(c, g, q); }
    MV_INLINE Quad get(uint64_t g) const {
        return quad_of(_mm_load_ps(c.r + 4 * g), _mm_load_ps(c.g + 4 * g), _mm_load_ps(c.b + 4 * g),
                       _mm_load_ps(c.a + 4 * g));
    }
    static MV_INLINE Quad order(const Quad& q) { return transpose(q); }
    MV_INLINE void fill(uint64_t g0, uint64_t g1, __m128 v) const {
        __m128 r = broadcast<0>(v), gr = broadcast<1>(v), b = broadcast<2>(v), a = broadcast<3>(v);
        for (uint64_t g = g0; g < g1; ++g) {
            _mm_store_ps(c.r + 4 * g, r);
            _mm_store_ps(c.g + 4 * g, gr);
            _mm_store_ps(c.b + 4 * g, b);
            _mm_store_ps(c.a + 4 * g, a);
        }
    }
};

template <bool T>
using OutputOf = std::conditional_t<T, TransposedOut, InterleavedOut>;

}  // namespace
}  // namespace MV_NS
