// Single-pixel reads of 3D images at float coordinates. x, y and z go
// through the rules together as lanes 0 to 2 of one vector (lane 3 rides
// along unused). Linear reads blend along x within rows, then y within
// slices, then z, and skip each axis that has a single tap; each read is a
// leaf that loads at most eight pixels.
#include "pixel/sample.h"

namespace MV_NS {
namespace {

// The entries name their sampler by its decoded parts.
template <int A, bool Normalized, bool Linear>
MV_INLINE __m128 read_3d(const ImageDescriptor* d, __m128 coord) {
    return sample<mode_of(A, Normalized, Linear), kShape3D>(d, coord);
}

}  // namespace
}  // namespace MV_NS

#include "tables/entries.h"

#define MV_READ_3D(part, mode, ...)                                                                               \
    extern "C" __m128 MV_NAME(__read_3d_ff_, part, _transposed_morvel_)(const ImageDescriptor* d, __m128 coord) { \
        return MV_NS::read_3d<MV_SAMPLER_ARGS(mode)>(d, coord);                                                   \
    }
MV_FF_SAMPLERS(MV_READ_3D, )
