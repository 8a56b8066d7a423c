// The slot layout of the six tables, as data: which family fills each
// sampler block or single slot, with the family's calling form (a type of
// core/entry.h), and which illegal-sampler reason fills the slots a block's
// family cannot serve. tables.h turns it into the tables; entries.h
// declares every entry with its type.
#pragma once

// Block kinds: FF float coordinates, float result (16 samplers);
// FN float coordinates, int32 or uint32 result (8 nearest samplers);
// IC integer coordinates (3 samplers).
#define MV_SAMPLERS_FF MV_FF_SAMPLERS
#define MV_SAMPLERS_FN MV_NEAREST_SAMPLERS
#define MV_SAMPLERS_IC MV_INT_COORD_SAMPLERS

// B(base, kind, type, name prefix, name tail)
#define MV_TRANSPOSED_BLOCKS(B)                                           \
    B(0, FF, ReadFF, __read_2d_ff_, _transposed_morvel_)                  \
    B(256, IC, ReadFI, __read_2d_fi_, _transposed_morvel_)                \
    B(512, FF, ReadFF, __read_2d_ff_, _transposed_morvel_)                \
    B(768, FF, Read4_2D, __read4_2d_ff_, _transposed_morvel_)             \
    B(1024, IC, ReadFI, __read_3d_fi_, _transposed_morvel_)               \
    B(1280, FF, ReadFF, __read_3d_ff_, _transposed_morvel_)               \
    B(1536, FF, Read4_3D, __read4_3d_ff_, _transposed_morvel_)            \
    B(1792, FF, ReadFF, __read_2d_arr_ff_, _transposed_morvel_)           \
    B(2048, IC, ReadFI, __read_2d_arr_fi_, _transposed_morvel_)           \
    B(2304, FF, ReadFF, __read_2d_arr_ff_, _transposed_morvel_)           \
    B(2563, FF, SpanTransposed, __read_array_2d_ff_, _transposed_morvel_) \
    B(2820, IC, ReadII, __read_2d_ii_, _transposed_morvel_)               \
    B(3076, FN, ReadIF, __read_2d_if_, _transposed_morvel_)               \
    B(3332, IC, ReadII, __read_3d_ii_, _transposed_morvel_)               \
    B(3588, FN, ReadIF, __read_3d_if_, _transposed_morvel_)               \
    B(3844, IC, ReadII, __read_2d_arr_ii_, _transposed_morvel_)           \
    B(4100, FN, ReadIF, __read_2d_arr_if_, _transposed_morvel_)           \
    B(4358, IC, ReadII, __read_2d_ui_, _transposed_morvel_)               \
    B(4614, FN, ReadIF, __read_2d_uf_, _transposed_morvel_)               \
    B(4870, IC, ReadII, __read_3d_ui_, _transposed_morvel_)               \
    B(5126, FN, ReadIF, __read_3d_uf_, _transposed_morvel_)               \
    B(5382, IC, ReadII, __read_2d_arr_ui_, _transposed_morvel_)           \
    B(5638, FN, ReadIF, __read_2d_arr_uf_, _transposed_morvel_)           \
    B(5897, FF, Read8, __read8_2d_ff_, _transposed_morvel_)

// Slots of a block whose family's member is replaced by another function.
// O(base, offset, type, name without build suffix)
#define MV_TRANSPOSED_OVERRIDES(O)                                                     \
    O(0, 17, ReadFF, __read_1d_ff_unnormalized_linear_clamp_transposed_morvel_)        \
    O(0, 25, ReadFF, __read_1d_ff_normalized_linear_clamp_transposed_morvel_)          \
    O(1792, 17, ReadFF, __read_1d_arr_ff_unnormalized_linear_clamp_transposed_morvel_) \
    O(1792, 25, ReadFF, __read_1d_arr_ff_normalized_linear_clamp_transposed_morvel_)   \
    MV_SPAN_OVERRIDES(O, 2563, SpanTransposed, _transposed_morvel_)

// The span reads with a family of their own: nearest CLAMP, and the
// incremental unnormalized linear CLAMP and CLAMP_TO_EDGE reads.
#define MV_SPAN_OVERRIDES(O, base, type, tail)                                     \
    O(base, 1, type, MV_CAT2(__read_array_2d_ff_unnormalized_nearest_clamp, tail)) \
    O(base, 9, type, MV_CAT2(__read_array_2d_ff_normalized_nearest_clamp, tail))   \
    O(base, 17, type, MV_CAT2(__read_array_2d_ff_unnormalized_linear_clamp, tail)) \
    O(base, 18, type, MV_CAT2(__read_array_2d_ff_unnormalized_linear_clamp_edge, tail))

// Single slots. S(slot, type, name without build suffix)
#define MV_TRANSPOSED_SINGLES(S)                                              \
    S(2560, WriteFI, __write_2d_fi_clamp_none_transposed_morvel_)             \
    S(2561, Write4, __write4_2d_fi_clamp_none_transposed_morvel_)             \
    S(2562, WriteFI, __write_3d_fi_clamp_none_transposed_morvel_)             \
    S(2819, RowTransposed, __write_array_2d_fi_clamp_none_transposed_morvel_) \
    S(4356, WriteII, __write_2d_ii_clamp_none_transposed_morvel_)             \
    S(4357, WriteII, __write_3d_ii_clamp_none_transposed_morvel_)             \
    S(5894, WriteII, __write_2d_ui_clamp_none_transposed_morvel_)             \
    S(5895, WriteII, __write_3d_ui_clamp_none_transposed_morvel_)             \
    S(5896, ConvertPixel, __convert_pixel_transposed_morvel_)                 \
    S(6153, Write8, __write8_2d_fi_clamp_none_transposed_morvel_)             \
    S(6154, RowTransposed, __write8_array_2d_fi_clamp_none_transposed_morvel_)

// Slots where both reasons apply and the tables name the second one.
// R(base, offset, reason)
#define MV_TRANSPOSED_REASON_OVERRIDES(R)                         \
    R(3588, 20, clamp_mirrored_repeat_must_use_normalized_coords) \
    R(4100, 20, clamp_mirrored_repeat_must_use_normalized_coords)

#define MV_INTERLEAVED_BLOCKS(B)                               \
    B(0, FF, Read4_2D, __read4_2d_ff_, _morvel_)               \
    B(256, FF, Read4_3D, __read4_3d_ff_, _morvel_)             \
    B(513, FF, SpanInterleaved, __read_array_2d_ff_, _morvel_) \
    B(770, FF, Read8, __read8_2d_ff_, _morvel_)

#define MV_INTERLEAVED_OVERRIDES(O) MV_SPAN_OVERRIDES(O, 513, SpanInterleaved, _morvel_)
#define MV_INTERLEAVED_REASON_OVERRIDES(R)

#define MV_INTERLEAVED_SINGLES(S)                                  \
    S(512, Write4, __write4_2d_fi_clamp_none_morvel_)              \
    S(769, RowInterleaved, __write_array_2d_fi_clamp_none_morvel_) \
    S(1026, Write8, __write8_2d_fi_clamp_none_morvel_)

// Illegal-sampler reasons, in the order of the rules that pick them. The
// first eight serve both table kinds; the rest only the transposed tables.
#define MV_REASONS_BOTH(X)                                      \
    X(linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0)      \
    X(anisotropic_mip_filtering_is_not_a_feature_of_OpenCL_1_0) \
    X(unknown_mip_mode)                                         \
    X(anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0)     \
    X(unknown_filter_mode)                                      \
    X(unknown_address_mode)                                     \
    X(clamp_repeat_must_use_normalized_coords)                  \
    X(clamp_mirrored_repeat_must_use_normalized_coords)
#define MV_REASONS_TRANSPOSED_ONLY(X)                   \
    X(integer_coords_may_not_use_clamp_repeat)          \
    X(integer_coords_may_not_use_clamp_mirrored_repeat) \
    X(integer_coords_may_not_use_normalized_coords)     \
    X(integer_coords_must_use_nearest_filter_mode)      \
    X(read_imagei_and_read_imageu_must_use_nearest_filter_mode)

// Every entry of one table kind's lists, as MV_DECLARE_ENTRY(type, name),
// a macro the includer defines. (A name may come more than once.)
#define MV_ENTRIES_OF(BLOCKS, OVERRIDES, SINGLES) \
    BLOCKS(MV_ENTRIES_OF_BLOCK_) OVERRIDES(MV_ENTRY_OF_OVERRIDE_) SINGLES(MV_ENTRY_OF_SINGLE_)
#define MV_ENTRY_OF_MEMBER_(part, mode, type, prefix, tail) MV_DECLARE_ENTRY(type, MV_NAME(prefix, part, tail))
#define MV_ENTRIES_OF_BLOCK_(base, kind, type, prefix, tail) MV_SAMPLERS_##kind(MV_ENTRY_OF_MEMBER_, type, prefix, tail)
#define MV_ENTRY_OF_OVERRIDE_(base, offset, type, name) MV_DECLARE_ENTRY(type, MV_NAME1(name))
#define MV_ENTRY_OF_SINGLE_(slot, type, name) MV_DECLARE_ENTRY(type, MV_NAME1(name))
