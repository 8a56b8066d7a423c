// The interleaved table of this build: four- and eight-lane reads and
// writes, span reads and the row write in the interleaved layout.
#define MV_TABLE_NAME __FunctionTable_
#define MV_TABLE_SLOTS 1027
#define MV_TABLE_BLOCKS MV_INTERLEAVED_BLOCKS
#define MV_TABLE_OVERRIDES MV_INTERLEAVED_OVERRIDES
#define MV_TABLE_REASON_OVERRIDES MV_INTERLEAVED_REASON_OVERRIDES
#define MV_TABLE_SINGLES MV_INTERLEAVED_SINGLES
#define MV_TABLE_REASONS(X) MV_REASONS_BOTH(X)
#include "tables/tables.h"
