// The transposed table of this build: the transposed-layout multi-pixel
// functions and every single-pixel function.
#define MV_TABLE_NAME __FunctionTableTransposed_
#define MV_TABLE_SLOTS 6155
#define MV_TABLE_BLOCKS MV_TRANSPOSED_BLOCKS
#define MV_TABLE_OVERRIDES MV_TRANSPOSED_OVERRIDES
#define MV_TABLE_REASON_OVERRIDES MV_TRANSPOSED_REASON_OVERRIDES
#define MV_TABLE_SINGLES MV_TRANSPOSED_SINGLES
#define MV_TABLE_REASONS(X) MV_REASONS_BOTH(X) MV_REASONS_TRANSPOSED_ONLY(X)
#include "tables/tables.h"
