// Every entry point of this build, declared with its family's type from
// the layout (tables/table_layout.h, core/entry.h). Every source that
// defines entries includes it: a definition of another type is then a
// compile error (a C function declared twice with different types). An
// entry that is an assembly stub in this build is declared `forms::Stub`,
// and its body's type is checked where the stub is made.
#pragma once

#include "core/entry.h"
#include "tables/table_layout.h"

#define MV_DECLARE_ENTRY(type, name) extern "C" MV_NS::forms::type name;
MV_ENTRIES_OF(MV_TRANSPOSED_BLOCKS, MV_TRANSPOSED_OVERRIDES, MV_TRANSPOSED_SINGLES)
MV_ENTRIES_OF(MV_INTERLEAVED_BLOCKS, MV_INTERLEAVED_OVERRIDES, MV_INTERLEAVED_SINGLES)
#undef MV_DECLARE_ENTRY
