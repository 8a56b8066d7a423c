// Builds one table of the current build from table_layout.h. Included by
// tables_interleaved.cpp and tables_transposed.cpp with MV_TABLE_* set to
// that kind's lists; each of the two holds its own illegal-sampler functions
// (same names in every build and kind, local to the object).
#pragma once

#define MORVEL_DEFINING_TABLES
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "core/build.h"
#include "tables/table_layout.h"

// The table sees every entry point as an opaque address (a constant
// expression cannot convert a typed function pointer); the sources that
// define the entries see them typed (entries.h).
#define MV_DECLARE_ENTRY(type, name) extern "C" void name();
MV_ENTRIES_OF(MV_TABLE_BLOCKS, MV_TABLE_OVERRIDES, MV_TABLE_SINGLES)
#undef MV_DECLARE_ENTRY

namespace MV_NS {

using Fn = void (*)();
template <std::size_t N>
struct Table {
    Fn slot[N];
};

namespace {

enum class Kind { FF, FN, IC };

#define MV_REASON_ENUM(reason) reason,
enum Reason : int { MV_REASONS_BOTH(MV_REASON_ENUM) MV_REASONS_TRANSPOSED_ONLY(MV_REASON_ENUM) kNoReason = -1 };

// The rules, first match wins; kNoReason means the family serves the sampler.
constexpr int reason_for(Kind kind, int s) {
    const int address = s & 7, normalized = (s >> 3) & 1, filter = (s >> 4) & 3, mip = (s >> 6) & 3;
    if (mip == 1) return linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0;
    if (mip == 2) return anisotropic_mip_filtering_is_not_a_feature_of_OpenCL_1_0;
    if (mip == 3) return unknown_mip_mode;
    if (filter == 2) return anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0;
    if (filter == 3) return unknown_filter_mode;
    if (address >= 5) return unknown_address_mode;
    if (kind == Kind::IC) {
        if (address == 3) return integer_coords_may_not_use_clamp_repeat;
        if (address == 4) return integer_coords_may_not_use_clamp_mirrored_repeat;
        if (normalized) return integer_coords_may_not_use_normalized_coords;
        if (filter == 1) return integer_coords_must_use_nearest_filter_mode;
    }
    if (kind == Kind::FN && filter == 1) return read_imagei_and_read_imageu_must_use_nearest_filter_mode;
    if (!normalized && address == 3) return clamp_repeat_must_use_normalized_coords;
    if (!normalized && address == 4) return clamp_mirrored_repeat_must_use_normalized_coords;
    return kNoReason;
}

// Reports the reason and ends the process; never returns to the kernel.
[[noreturn]] void stop(const char* reason_line, std::size_t length) {
    std::fwrite(reason_line, 1, length, stderr);
    std::_Exit(EXIT_FAILURE);
}

#define MV_ILLEGAL_DEF(reason)                                                                 \
    [[noreturn]] void MV_CAT2(illegal_, reason)() __asm__("__illegal_sampler_mode__" #reason); \
    void MV_CAT2(illegal_, reason)() { stop(#reason "\n", sizeof(#reason)); }
#define MV_ILLEGAL_ADDR(reason) &MV_CAT2(illegal_, reason),
MV_TABLE_REASONS(MV_ILLEGAL_DEF)
constexpr Fn kIllegal[] = {MV_TABLE_REASONS(MV_ILLEGAL_ADDR)};

// A family's members, by SamplerMode (every valid one is below 32).
struct Members {
    Fn at[32];
};

constexpr void fill_block(Fn* slots, int base, Kind kind, const Members& members) {
    for (int s = 0; s < 256; ++s) {
        int reason = reason_for(kind, s);
        slots[base + s] = reason == kNoReason ? members.at[s] : kIllegal[reason];
    }
}

#define MV_SET_MEMBER(part, mode, prefix, tail) m.at[mode] = &MV_NAME(prefix, part, tail);
#define MV_MEMBERS(kind, prefix, tail)                            \
    [] {                                                          \
        Members m{};                                              \
        MV_SAMPLERS_##kind(MV_SET_MEMBER, prefix, tail) return m; \
    }()
#define MV_FILL_BLOCK(base, kind, type, prefix, tail) \
    fill_block(t.slot, base, Kind::kind, MV_MEMBERS(kind, prefix, tail));
#define MV_FILL_OVERRIDE(base, offset, type, name) t.slot[(base) + (offset)] = &MV_NAME1(name);
#define MV_FILL_REASON(base, offset, reason) t.slot[(base) + (offset)] = kIllegal[reason];
#define MV_FILL_SINGLE(slot_index, type, name) t.slot[slot_index] = &MV_NAME1(name);

constexpr Table<MV_TABLE_SLOTS> make_table() {
    Table<MV_TABLE_SLOTS> t{};
    MV_TABLE_BLOCKS(MV_FILL_BLOCK)
    MV_TABLE_OVERRIDES(MV_FILL_OVERRIDE)
    MV_TABLE_REASON_OVERRIDES(MV_FILL_REASON)
    MV_TABLE_SINGLES(MV_FILL_SINGLE)
    return t;
}

}  // namespace
}  // namespace MV_NS

// One section for all six tables keeps them in object order: AVX10, SSE3,
// SSE41, each interleaved then transposed.
extern "C" __attribute__((visibility("default"),
                          section(".data.rel.ro.morvel_tables"))) constinit const MV_NS::Table<MV_TABLE_SLOTS>
    MV_CAT2(MV_TABLE_NAME, MV_SUFFIX) = MV_NS::make_table();
