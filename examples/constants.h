/* The two constant blocks every descriptor points to, filled with the
 * values the library reads (the reserved bytes are left as they are). One
 * pair may serve every image. Valid C and C++. */
#ifndef MORVEL_EXAMPLE_CONSTANTS_H
#define MORVEL_EXAMPLE_CONSTANTS_H

#include "morvel/morvel.h"

static inline void fill_constant_blocks(RuntimeConstants *rc, RuntimeConstants2 *rc2) {
    for (int i = 0; i < 4; ++i) {
        rc->half_constant[i] = 0.5f;
        rc->unit_constant[i] = 1.0f;
        rc->rounding_threshold[i] = 8388608.0f; /* 2^23 */
        rc->lane_index_vector[i] = i;
        rc->group_step_vector[i] = 4.0f;
        rc2->low_half_mask[i] = 0xFFFF;
        rc2->absolute_value_mask[i] = 0x7FFFFFFF;
        rc2->high_half_scale[i] = 65536.0f;
    }
}

#endif
