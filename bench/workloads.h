// The workloads the read families are compared on: square RGBA float
// images walked as a host walks them. Built once (bench/workloads.cpp, the
// plain x86-64 build) and shared by every build's benchmarks, so all of them
// read the same bytes at the same coordinates.
//
// Every workload is a pass over an output image of side x side samples,
// row by row; each family stores its results to one output row (side x 16
// bytes, reused for every row, so it stays in cache) and one benchmark
// iteration is one whole pass. Names: <workload>_<side>/<build>/<sampler>/
// <family>; bench/ratios.py puts each family beside the single-pixel read
// (`read1`) of the same workload, build and sampler and beside
// copy_<side>/memcpy, the copy of the same bytes.
#pragma once

#include <cstddef>
#include <vector>

#include "host.h"

namespace bench {

inline constexpr int kWorkloadSides[] = {128, 1024};  // 256 KiB (L2-resident), 16 MiB

// The image of a side: every pixel random, 16-byte rows without padding.
// Lanes 2 and 3 of size are 1.0, so that the unnormalized linear CLAMP span
// reads' whole-span-outside test sees zero lanes of start and step inside.
const Image& square_image(int side);

// A walk along lines: output row r's sample k lies at
// (x0[r] + dx * k, y0[r] + dy * k), product and sum each rounded, as a span
// read places it (first index 0), in unnormalized coordinates. Since the
// side is a power of two, dividing x0, y0, dx and dy by it gives the same
// points in normalized coordinates.
struct LineWalk {
    int side;
    std::vector<float> x0, y0;
    float dx, dy;
};
// The image warp: output sample (x, y) reads the image at its pixel centre
// rotated by 0.3 rad and scaled by 1.1 about the image centre.
const LineWalk& warp_walk(int side);
// The warp rotated by angle (rad), scaled by 1.1, along the output rows (line
// r is output row r, as warp_walk(side) for 0.3 rad) or down the output
// columns (line c is output column c, from its top sample on by the image
// step of one output row down).
const LineWalk& warp_walk(int side, double angle, bool columns);
// Whole rows with integral step +1 or -1: x from 0.3 (step +1) or side - 0.3
// (step -1), row r at y = r + 0.25, so both weights of a linear read are
// fractional.
const LineWalk& row_walk(int side, int step);

// Random coordinates, uniform over the image, side x side samples: as
// (x, y) pairs for the single-pixel reads and as groups of eight samples
// (x[8], then y[8]; 32-byte aligned) for the four- and eight-lane reads.
// The same points in both, unnormalized or divided by the side.
struct RandomSet {
    std::vector<float> storage;
    const float* pairs;
    const float* groups;
};
const RandomSet& random_set(int side, bool normalized);

}  // namespace bench
