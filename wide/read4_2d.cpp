// The table entries of the four-lane 2D reads: for each sampler and
// layout, an entry stub (wide/entry.h) in front of a body that runs the
// read and stores its sixteen floats for the stub to return in registers.
#include "read4_2d.h"

#include "entry.h"

#define MV_READ4_2D_ENTRY(part, mode, tail, transposed)                                                  \
    MV_RESULT16_ENTRY(MV_CAT2(read4_2d_body_, MV_NAME(, part, tail)), MV_STR(MV_NAME(__read4_2d_ff_, part, tail)), \
                      (const ImageDescriptor* d, float* out, __m128 x, __m128 y),                         \
                      store_result(out, read4_2d<(mode), (transposed)>(d, x, y));)

MV_FF_SAMPLERS(MV_READ4_2D_ENTRY, _morvel_, false)
MV_FF_SAMPLERS(MV_READ4_2D_ENTRY, _transposed_morvel_, true)
