// The table entries of the four-lane 3D reads: for each sampler and
// layout, an entry stub (wide/entry.h) in front of a body that runs the
// read and stores its sixteen floats for the stub to return in registers.
#include "read4_3d.h"

#include "entry.h"

#define MV_READ4_3D_ENTRY(part, mode, tail, transposed)                                                  \
    MV_RESULT16_ENTRY(MV_CAT2(read4_3d_body_, MV_NAME(, part, tail)), MV_STR(MV_NAME(__read4_3d_ff_, part, tail)), \
                      (const ImageDescriptor* d, float* out, __m128 x, __m128 y, __m128 z),               \
                      store_result(out, read4_3d<(mode), (transposed)>(d, x, y, z));)

MV_FF_SAMPLERS(MV_READ4_3D_ENTRY, _morvel_, false)
MV_FF_SAMPLERS(MV_READ4_3D_ENTRY, _transposed_morvel_, true)
