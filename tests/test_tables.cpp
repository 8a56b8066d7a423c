// The six tables as the host sees them: exported symbols, sizes, order, and
// the function (by its symbol name in the library file) behind every slot.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "elf_symbols.h"
#include "host.h"

namespace {

// Selects which rules reason() applies and how sampler_part() spells the name. Of a block's 256
// samplers, FF leaves 16 valid, FN 8 and IC 3.
enum Kind { FF, FN, IC };  // float coords/float result, float coords/int result, int coords
// A run of 256 consecutive slots, one per sampler value s, at base + s. A valid slot's name is
// prefix, sampler part, tail and build suffix joined in that order.
struct Block {
    int base;
    Kind kind;
    // expected_table() replaces this for two samplers in the transposed blocks at 0 and 1792.
    const char* prefix;
    const char* tail;
};
// A slot that takes no sampler value and lies between or after the blocks.
struct Single {
    int slot;
    const char* name;  // without build suffix
};

// Blocks and singles together must cover the table without gap or overlap: 24 blocks of 256 plus
// 11 singles make 6155 slots. A slot missed by both lists would keep an empty expected name.
const Block kTransposedBlocks[] = {
    {0, FF, "__read_2d_ff_", "_transposed_morvel_"},          {256, IC, "__read_2d_fi_", "_transposed_morvel_"},
    {512, FF, "__read_2d_ff_", "_transposed_morvel_"},        {768, FF, "__read4_2d_ff_", "_transposed_morvel_"},
    {1024, IC, "__read_3d_fi_", "_transposed_morvel_"},       {1280, FF, "__read_3d_ff_", "_transposed_morvel_"},
    {1536, FF, "__read4_3d_ff_", "_transposed_morvel_"},      {1792, FF, "__read_2d_arr_ff_", "_transposed_morvel_"},
    {2048, IC, "__read_2d_arr_fi_", "_transposed_morvel_"},   {2304, FF, "__read_2d_arr_ff_", "_transposed_morvel_"},
    {2563, FF, "__read_array_2d_ff_", "_transposed_morvel_"}, {2820, IC, "__read_2d_ii_", "_transposed_morvel_"},
    {3076, FN, "__read_2d_if_", "_transposed_morvel_"},       {3332, IC, "__read_3d_ii_", "_transposed_morvel_"},
    {3588, FN, "__read_3d_if_", "_transposed_morvel_"},       {3844, IC, "__read_2d_arr_ii_", "_transposed_morvel_"},
    {4100, FN, "__read_2d_arr_if_", "_transposed_morvel_"},   {4358, IC, "__read_2d_ui_", "_transposed_morvel_"},
    {4614, FN, "__read_2d_uf_", "_transposed_morvel_"},       {4870, IC, "__read_3d_ui_", "_transposed_morvel_"},
    {5126, FN, "__read_3d_uf_", "_transposed_morvel_"},       {5382, IC, "__read_2d_arr_ui_", "_transposed_morvel_"},
    {5638, FN, "__read_2d_arr_uf_", "_transposed_morvel_"},   {5897, FF, "__read8_2d_ff_", "_transposed_morvel_"},
};
// Names end in an underscore because the build suffix is appended directly.
const Single kTransposedSingles[] = {
    {2560, "__write_2d_fi_clamp_none_transposed_morvel_"},
    {2561, "__write4_2d_fi_clamp_none_transposed_morvel_"},
    {2562, "__write_3d_fi_clamp_none_transposed_morvel_"},
    {2819, "__write_array_2d_fi_clamp_none_transposed_morvel_"},
    {4356, "__write_2d_ii_clamp_none_transposed_morvel_"},
    {4357, "__write_3d_ii_clamp_none_transposed_morvel_"},
    {5894, "__write_2d_ui_clamp_none_transposed_morvel_"},
    {5895, "__write_3d_ui_clamp_none_transposed_morvel_"},
    {5896, "__convert_pixel_transposed_morvel_"},
    {6153, "__write8_2d_fi_clamp_none_transposed_morvel_"},
    {6154, "__write8_array_2d_fi_clamp_none_transposed_morvel_"},
};
// Four blocks of 256 plus three singles make 1027 slots. All four blocks are FF, so the
// integer-coordinate and integer-result reasons do not occur in this table.
const Block kInterleavedBlocks[] = {
    {0, FF, "__read4_2d_ff_", "_morvel_"},
    {256, FF, "__read4_3d_ff_", "_morvel_"},
    {513, FF, "__read_array_2d_ff_", "_morvel_"},
    {770, FF, "__read8_2d_ff_", "_morvel_"},
};
const Single kInterleavedSingles[] = {
    {512, "__write4_2d_fi_clamp_none_morvel_"},
    {769, "__write_array_2d_fi_clamp_none_morvel_"},
    {1026, "__write8_2d_fi_clamp_none_morvel_"},
};

// The reason an invalid slot names, or "" for a valid sampler.
std::string reason(Kind kind, int base, int s) {
    // Bits 0-2 hold the address mode, bit 3 normalized, bits 4-5 the filter and bits 6-7 the mip
    // mode. For example, s = 25 gives address 1, normalized 1, filter 1, mip 0. The mip shift
    // needs no mask because s stays below 256.
    int address = s & 7, normalized = (s >> 3) & 1, filter = (s >> 4) & 3, mip = s >> 6;
    // The first match wins, so the order of the checks is part of the expectation. s = 117 has mip
    // 1, filter 3 and address 5, and names only the mip mode.
    if (mip == 1) return "linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0";
    if (mip == 2) return "anisotropic_mip_filtering_is_not_a_feature_of_OpenCL_1_0";
    if (mip == 3) return "unknown_mip_mode";
    if (filter == 2) return "anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0";
    if (filter == 3) return "unknown_filter_mode";
    // Rejecting 5 to 7 here also keeps sampler_part() inside its five-entry array.
    if (address >= 5) return "unknown_address_mode";
    // Only s = 0, 1 and 2 survive these four checks. The address comes first: s = 27 is also
    // normalized and linear, yet names clamp_repeat.
    if (kind == IC) {
        if (address == 3) return "integer_coords_may_not_use_clamp_repeat";
        if (address == 4) return "integer_coords_may_not_use_clamp_mirrored_repeat";
        if (normalized) return "integer_coords_may_not_use_normalized_coords";
        if (filter == 1) return "integer_coords_must_use_nearest_filter_mode";
    }
    // s = 20 is address 4, unnormalized, linear, so it breaks two rules. These two blocks name the
    // address rule; the other FN blocks fall through to the filter rule below. Moving this line
    // after that rule would make it unreachable.
    if (kind == FN && (base == 3588 || base == 4100) && s == 20)
        return "clamp_mirrored_repeat_must_use_normalized_coords";
    // Precedes the address rules: for FN, s = 19 names the filter, while s = 3 gets past this line
    // and names clamp_repeat.
    if (kind == FN && filter == 1) return "read_imagei_and_read_imageu_must_use_nearest_filter_mode";
    if (!normalized && address == 3) return "clamp_repeat_must_use_normalized_coords";
    if (!normalized && address == 4) return "clamp_mirrored_repeat_must_use_normalized_coords";
    return "";
}

// Call this only for samplers that reason() accepts, since s & 7 indexes the array unchecked. An
// FF sampler of 26 gives "normalized_linear_clamp_edge".
std::string sampler_part(Kind kind, int s) {
    static const char* const modes[] = {"clamp_none", "clamp", "clamp_edge", "clamp_repeat", "clamp_mirrored_repeat"};
    std::string mode = modes[s & 7];
    // Valid integer-coordinate samplers are all unnormalized and nearest, so their names leave
    // both words out.
    if (kind == IC) return mode;
    return std::string(s & 8 ? "normalized_" : "unnormalized_") + (s & 16 ? "linear_" : "nearest_") + mode;
}

// The full symbol name of the function behind every slot.
std::vector<std::string> expected_table(Build b, bool transposed) {
    std::vector<std::string> t(transposed ? MORVEL_TRANSPOSED_SLOTS : MORVEL_INTERLEAVED_SLOTS);
    std::string suffix = build_name(b);
    // The arrays differ in length and therefore in type; copying them into vectors gives both
    // branches of the conditional one type.
    auto blocks = transposed ? std::vector<Block>(std::begin(kTransposedBlocks), std::end(kTransposedBlocks))
                             : std::vector<Block>(std::begin(kInterleavedBlocks), std::end(kInterleavedBlocks));
    auto singles = transposed ? std::vector<Single>(std::begin(kTransposedSingles), std::end(kTransposedSingles))
                              : std::vector<Single>(std::begin(kInterleavedSingles), std::end(kInterleavedSingles));
    for (const Block& blk : blocks) {
        for (int s = 0; s < 256; ++s) {
            std::string r = reason(blk.kind, blk.base, s);
            if (!r.empty()) {
                // No build suffix is added here, so these names are the same for all builds.
                // Telling the builds' functions apart takes their addresses, which
                // EachBuildAndKindHasItsOwnIllegalSamplerFunctions compares.
                t[blk.base + s] = "__illegal_sampler_mode__" + r;
                continue;
            }
            std::string prefix = blk.prefix;
            // Samplers 17 and 25 are linear with clamp, unnormalized and normalized. Slot 17 thus
            // expects a "__read_1d_ff_" name, while slot 529, the same sampler in the block at
            // 512, keeps "__read_2d_ff_". The transposed test is needed because the interleaved
            // table also has a block at 0.
            if ((blk.base == 0 || blk.base == 1792) && transposed && (s == 17 || s == 25))
                prefix = blk.base == 0 ? "__read_1d_ff_" : "__read_1d_arr_ff_";
            t[blk.base + s] = prefix + sampler_part(blk.kind, s) + blk.tail + suffix;
        }
    }
    for (const Single& sg : singles) t[sg.slot] = sg.name + suffix;
    return t;
}

// Listed in the address order that the first test requires, so reordering the names breaks that
// test.
const char* const kTableNames[] = {"__FunctionTable_AVX10", "__FunctionTableTransposed_AVX10",
                                   "__FunctionTable_SSE3",  "__FunctionTableTransposed_SSE3",
                                   "__FunctionTable_SSE41", "__FunctionTableTransposed_SSE41"};

TEST(Exports, ExactlyTheSixTablesInOrderWithTheirSizes) {
    const LoadedLibrary& lib = loaded_library();
    std::vector<const ElfSymbol*> exported;
    for (const auto& s : lib.symbols.dynsym)
        if (s.defined) exported.push_back(&s);
    // Together with the lookup by name below, a count of six rules out any further export.
    ASSERT_EQ(exported.size(), 6u) << "the library exports only its six tables";
    uint64_t previous = 0;
    for (const char* name : kTableNames) {
        auto it = std::find_if(exported.begin(), exported.end(), [&](const ElfSymbol* s) { return s->name == name; });
        ASSERT_NE(it, exported.end()) << name;
        bool transposed = std::string(name).find("Transposed") != std::string::npos;
        // The slot counts are written out instead of taken from the MORVEL_ constants, so a
        // changed constant cannot silently change the expected size.
        EXPECT_EQ((*it)->size, (transposed ? 6155u : 1027u) * sizeof(void*)) << name;
        EXPECT_EQ((*it)->type, STT_OBJECT) << name;
        EXPECT_GT((*it)->value, previous) << name << " lies after the previous table";
        previous = (*it)->value;
    }
}

TEST(Exports, NoFunctionIsExportedAndEntryPointsKeepTheirNames) {
    const LoadedLibrary& lib = loaded_library();
    for (const auto& s : lib.symbols.symtab) {
        // The binding check covers only names starting with "__read_2d_ff_"; other functions are
        // covered by the export count in the test above.
        if (s.defined && s.type == STT_FUNC && s.name.rfind("__read_2d_ff_", 0) == 0) {
            EXPECT_EQ(s.bind, STB_LOCAL) << s.name;
        }
    }
    auto named = [&](const std::string& n) {
        return std::any_of(lib.symbols.symtab.begin(), lib.symbols.symtab.end(),
                           [&](const ElfSymbol& s) { return s.name == n && s.type == STT_FUNC; });
    };
    // These are spelled out in full, independently of expected_table(). The second is one of the
    // substituted 1d names, from sampler 17.
    EXPECT_TRUE(named("__read_2d_ff_normalized_linear_clamp_edge_transposed_morvel_SSE41"));
    EXPECT_TRUE(named("__read_1d_ff_unnormalized_linear_clamp_transposed_morvel_AVX10"));
}

// The parameters are the build and whether the table is transposed.
class Tables : public ::testing::TestWithParam<std::tuple<Build, bool>> {};

// Slots are only compared by address and not called, so no processor check is needed.
TEST_P(Tables, EverySlotHoldsItsFunctionByName) {
    auto [b, transposed] = GetParam();
    const LoadedLibrary& lib = loaded_library();
    std::vector<std::string> expected = expected_table(b, transposed);
    const MorvelSlot* t = table(b, transposed);
    int failures = 0;
    // Stops after 20 failures, so that a table shifted by one slot does not flood the log with
    // thousands of messages.
    for (size_t i = 0; i < expected.size() && failures < 20; ++i) {
        uintptr_t address = reinterpret_cast<uintptr_t>(t[i]);
        if (address == 0) {
            ++failures, ADD_FAILURE() << "slot " << i << " is null, expected " << expected[i];
            continue;
        }
        // Slots hold run-time addresses and the map is keyed by offsets from the load base, hence
        // the subtraction. Several symbols may share an address, so a match with any of them
        // passes.
        auto it = lib.functions_by_address.find(address - lib.base);
        std::vector<std::string> names = it == lib.functions_by_address.end() ? std::vector<std::string>{} : it->second;
        if (std::find(names.begin(), names.end(), expected[i]) == names.end())
            ++failures, ADD_FAILURE() << "slot " << i << ": expected " << expected[i] << ", found "
                                      << (names.empty() ? std::string("no function") : names.front());
    }
}

// Every entry point the library defines is held by a slot: an entry that no
// table holds is code no host can reach (stub bodies, "<entry>.body", are
// not entries).
TEST(Tables, EveryEntryPointIsInATable) {
    // The reverse of the slot test: it collects the expected names of all tables, then looks for
    // defined functions outside that set.
    const LoadedLibrary& lib = loaded_library();
    std::set<std::string> held;
    for (Build b : kBuilds)
        for (bool transposed : {false, true})
            for (const std::string& name : expected_table(b, transposed)) held.insert(name);
    for (const auto& s : lib.symbols.symtab) {
        // Illegal-sampler functions have no "_morvel_" in their names, so this filter passes them
        // over.
        bool entry = s.name.rfind("__", 0) == 0 && s.name.find("_morvel_") != std::string::npos &&
                     s.name.find('.') == std::string::npos;
        if (s.defined && s.type == STT_FUNC && entry) {
            EXPECT_TRUE(held.count(s.name)) << s.name << " is in no table";
        }
    }
}

// Each build and table kind holds its own set of illegal-sampler functions:
// thirteen in a transposed table, eight in an interleaved one.
TEST(Tables, EachBuildAndKindHasItsOwnIllegalSamplerFunctions) {
    const LoadedLibrary& lib = loaded_library();
    // Gathers addresses across all builds and both kinds, to detect a function shared between two
    // tables.
    std::set<uintptr_t> all;
    for (Build b : kBuilds) {
        for (bool transposed : {false, true}) {
            std::set<uintptr_t> mine;
            const MorvelSlot* t = table(b, transposed);
            int n = transposed ? MORVEL_TRANSPOSED_SLOTS : MORVEL_INTERLEAVED_SLOTS;
            for (int i = 0; i < n; ++i) {
                uintptr_t a = reinterpret_cast<uintptr_t>(t[i]);
                auto it = lib.functions_by_address.find(a - lib.base);
                // Many slots lead to the same function, and the set counts it once. Only the first
                // name at an address is examined.
                if (a && it != lib.functions_by_address.end() &&
                    it->second.front().rfind("__illegal_sampler_mode__", 0) == 0)
                    mine.insert(a);
            }
            // These are the distinct reasons that reason() can return: six for mip, filter and
            // address modes and two for unnormalized repeats make 8. Transposed tables add four
            // for integer coordinates and one for integer results, making 13.
            EXPECT_EQ(mine.size(), transposed ? 13u : 8u) << build_name(b);
            // insert() reports false when an earlier table already held the address.
            for (uintptr_t a : mine) EXPECT_TRUE(all.insert(a).second) << "shared illegal-sampler function";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllTables, Tables, ::testing::Combine(::testing::ValuesIn(kBuilds), ::testing::Bool()),
                         [](const auto& info) {
                             // The names must be unique within the suite, so both parameters go
                             // into them.
                             return std::string(build_name(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_transposed" : "_interleaved");
                         });

}  // namespace
