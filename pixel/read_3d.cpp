// Single-pixel reads of 3D images at float coordinates. x, y and z go
// through the rules together as lanes 0 to 2 of one vector (lane 3 rides
// along unused). Linear reads blend along x within rows, then y within
// slices, then z, and skip each axis that has a single tap; each read is a
// leaf that loads at most eight pixels.
#include "pixel/sample.h"
#include "tables/entries.h"

#define MV_READ_3D(part, mode, ...)                                                                               \
    extern "C" __m128 MV_NAME(__read_3d_ff_, part, _transposed_morvel_)(const ImageDescriptor* d, __m128 coord) { \
        return MV_NS::sample<(mode), MV_NS::kShape3D>(d, coord);                                                  \
    }
MV_FF_SAMPLERS(MV_READ_3D, )
