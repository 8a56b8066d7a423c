// The table entries of the four-lane 2D reads: for each sampler and
// layout, an entry (core/entry.h) that runs the read and returns its sixteen
// floats in registers.
#include "wide/read4_2d.h"

#include "tables/entries.h"

#define MV_READ4_2D_ENTRY(part, mode, tail, transposed)                                                    \
    MV_RESULT16_ENTRY(MV_NAME(__read4_2d_ff_, part, tail), (const ImageDescriptor* d, __m128 x, __m128 y), \
                      MV_NS::read4_2d<(mode), (transposed), true, true>(d, x, y))

MV_FF_SAMPLERS(MV_READ4_2D_ENTRY, _morvel_, false)
MV_FF_SAMPLERS(MV_READ4_2D_ENTRY, _transposed_morvel_, true)
