/* The host's view of the morvel image library: the records a host fills,
 * the sampler encoding, and the slot layout of the six exported tables.
 *
 * Valid C11 and C++20, with the same layouts in both. The header declares
 * types, constants and the tables only; it defines no function, so nothing
 * in it can be merged across the library's three instruction-set builds.
 *
 * Layouts
 *   x86-64:      ImageDescriptor as below, 8-byte pointers at 48, 56, 64
 *                (the library reads bytes 0 to 71).
 *   32-bit x86:  the same fields in the same order; the pitches stay 64-bit
 *                fields at 32 and 40 (the library reads their low 32 bits),
 *                and the three 4-byte pointers follow at 48, 52 and 56 (the
 *                library reads bytes 0 to 59). Both layouts are checked by
 *                static assertions at the end of this file.
 */
#ifndef MORVEL_MORVEL_H
#define MORVEL_MORVEL_H

#include <stddef.h>
#include <stdint.h>

/* C takes an alignment only on a member, not on the struct itself: each
 * record aligns its first member, which makes the whole record 16-byte
 * aligned in both languages. */
#ifdef __cplusplus
#define MORVEL_ALIGN16 alignas(16)
#define MORVEL_ALIGNOF alignof
#define MORVEL_STATIC_ASSERT static_assert
extern "C" {
#else
#define MORVEL_ALIGN16 _Alignas(16)
#define MORVEL_ALIGNOF _Alignof
#define MORVEL_STATIC_ASSERT _Static_assert
#endif

/* One pixel: four float32 channels, red, green, blue, alpha. */
typedef struct Pixel {
    MORVEL_ALIGN16 float r;
    float g, b, a;
} Pixel;

/* Constant block 1. All lanes of an entry hold the same value, except
 * lane_index_vector. The reserved bytes are the host's; the library never
 * reads them. */
typedef struct RuntimeConstants {
    MORVEL_ALIGN16 unsigned char reserved_0[48];
    float half_constant[4]; /* 48: 0.5 */
    unsigned char reserved_64[32];
    float unit_constant[4];      /* 96: 1.0 */
    float rounding_threshold[4]; /* 112: at most 2^31, e.g. 2^23 (SSE3 layer rounding) */
    unsigned char reserved_128[64];
    int32_t lane_index_vector[4]; /* 192: 0, 1, 2, 3 */
    unsigned char reserved_208[48];
    float group_step_vector[4]; /* 256: 4.0 */
} RuntimeConstants;

/* Constant block 2. */
typedef struct RuntimeConstants2 {
    MORVEL_ALIGN16 unsigned char reserved_0[96];
    int32_t low_half_mask[4]; /* 96: 0x0000FFFF */
    unsigned char reserved_112[48];
    int32_t absolute_value_mask[4]; /* 160: 0x7FFFFFFF */
    unsigned char reserved_176[32];
    float high_half_scale[4]; /* 208: 65536.0 */
} RuntimeConstants2;

/* One image. Filled by the host, read-only to the library, 16-byte aligned. */
typedef struct ImageDescriptor {
    MORVEL_ALIGN16 int32_t max_index[4]; /* width-1, height-1, depth-1 or layers-1; lane 3 unused */
    float size[4];                       /* width, height, depth or layers as floats (= max_index + 1) */
    int64_t row_pitch;                   /* bytes per row, multiple of 16, below 2^32 (0 allowed) */
    int64_t slice_pitch;                 /* bytes per slice or layer, multiple of 16, below 2^32 */
    const void *pixels;                  /* pixel (0, 0, 0), 16-byte aligned; written by the writes */
    const RuntimeConstants *runtime_constants;
    const RuntimeConstants2 *runtime_constants_2;
} ImageDescriptor;

/* SamplerMode: the 8-bit slot offset inside a sampler block.
 *   bits 0-2 address_mode, bit 3 normalized_coords,
 *   bits 4-5 filter_mode, bits 6-7 mip_filter_mode (only 0 is valid). */
typedef uint8_t SamplerMode;

enum AddressMode {
    MORVEL_ADDRESS_NONE = 0,
    MORVEL_ADDRESS_CLAMP = 1, /* border colour (0, 0, 0, 0) */
    MORVEL_ADDRESS_CLAMP_TO_EDGE = 2,
    MORVEL_ADDRESS_REPEAT = 3,         /* normalized coordinates only */
    MORVEL_ADDRESS_MIRRORED_REPEAT = 4 /* normalized coordinates only */
};

enum FilterMode { MORVEL_FILTER_NEAREST = 0, MORVEL_FILTER_LINEAR = 1 };

#define MORVEL_SAMPLER_ADDRESS_MODE(m) ((m)&7)
#define MORVEL_SAMPLER_NORMALIZED_COORDS(m) (((m) >> 3) & 1)
#define MORVEL_SAMPLER_FILTER_MODE(m) (((m) >> 4) & 3)
#define MORVEL_SAMPLER_MIP_FILTER_MODE(m) (((m) >> 6) & 3)
#define MORVEL_SAMPLER_MODE(address, normalized, filter) \
    ((SamplerMode)(((address)&7) | (((normalized)&1) << 3) | (((filter)&3) << 4)))

/* The six tables, in the order they lie in the library's data. */
typedef void (*MorvelSlot)(void);
#define MORVEL_INTERLEAVED_SLOTS 1027
#define MORVEL_TRANSPOSED_SLOTS 6155
#ifndef MORVEL_DEFINING_TABLES /* the library defines them with a record type */
extern const MorvelSlot __FunctionTable_AVX10[MORVEL_INTERLEAVED_SLOTS];
extern const MorvelSlot __FunctionTableTransposed_AVX10[MORVEL_TRANSPOSED_SLOTS];
extern const MorvelSlot __FunctionTable_SSE3[MORVEL_INTERLEAVED_SLOTS];
extern const MorvelSlot __FunctionTableTransposed_SSE3[MORVEL_TRANSPOSED_SLOTS];
extern const MorvelSlot __FunctionTable_SSE41[MORVEL_INTERLEAVED_SLOTS];
extern const MorvelSlot __FunctionTableTransposed_SSE41[MORVEL_TRANSPOSED_SLOTS];
#endif

/* Slots of the transposed tables. A block holds 256 slots; a read's slot is
 * its block base plus the SamplerMode. The other entries are single slots. */
enum MorvelTransposedSlot {
    MORVEL_T_READ_1D_FF = 0,   /* 1D: 2D reads, 1D reads at +17 and +25 */
    MORVEL_T_READ_2D_FI = 256, /* 1D and 2D, integer coordinates */
    MORVEL_T_READ_2D_FF = 512,
    MORVEL_T_READ4_2D_FF = 768,
    MORVEL_T_READ_3D_FI = 1024,
    MORVEL_T_READ_3D_FF = 1280,
    MORVEL_T_READ4_3D_FF = 1536,
    MORVEL_T_READ_1D_ARR_FF = 1792, /* 2D-array reads, 1D-array reads at +17 and +25 */
    MORVEL_T_READ_2D_ARR_FI = 2048,
    MORVEL_T_READ_2D_ARR_FF = 2304,
    MORVEL_T_WRITE_2D_FI = 2560,
    MORVEL_T_WRITE4_2D_FI = 2561,
    MORVEL_T_WRITE_3D_FI = 2562,
    MORVEL_T_READ_SPAN_2D_FF = 2563,
    MORVEL_T_WRITE_ROW_2D_FI = 2819,
    MORVEL_T_READ_2D_II = 2820,
    MORVEL_T_READ_2D_IF = 3076,
    MORVEL_T_READ_3D_II = 3332,
    MORVEL_T_READ_3D_IF = 3588,
    MORVEL_T_READ_2D_ARR_II = 3844,
    MORVEL_T_READ_2D_ARR_IF = 4100,
    MORVEL_T_WRITE_2D_II = 4356,
    MORVEL_T_WRITE_3D_II = 4357,
    MORVEL_T_READ_2D_UI = 4358,
    MORVEL_T_READ_2D_UF = 4614,
    MORVEL_T_READ_3D_UI = 4870,
    MORVEL_T_READ_3D_UF = 5126,
    MORVEL_T_READ_2D_ARR_UI = 5382,
    MORVEL_T_READ_2D_ARR_UF = 5638,
    MORVEL_T_WRITE_2D_UI = 5894,
    MORVEL_T_WRITE_3D_UI = 5895,
    MORVEL_T_CONVERT_PIXEL = 5896,
    MORVEL_T_READ8_2D_FF = 5897,
    MORVEL_T_WRITE8_2D_FI = 6153,
    MORVEL_T_WRITE8_ROW_2D_FI = 6154
};

/* Slots of the interleaved tables. */
enum MorvelInterleavedSlot {
    MORVEL_I_READ4_2D_FF = 0,
    MORVEL_I_READ4_3D_FF = 256,
    MORVEL_I_WRITE4_2D_FI = 512,
    MORVEL_I_READ_SPAN_2D_FF = 513,
    MORVEL_I_WRITE_ROW_2D_FI = 769,
    MORVEL_I_READ8_2D_FF = 770,
    MORVEL_I_WRITE8_2D_FI = 1026
};

/* Byte layout: the host fills these records, so their offsets are interface. */
MORVEL_STATIC_ASSERT(sizeof(Pixel) == 16, "Pixel is 16 bytes");
MORVEL_STATIC_ASSERT(MORVEL_ALIGNOF(Pixel) == 16, "Pixel alignment");
MORVEL_STATIC_ASSERT(offsetof(Pixel, g) == 4 && offsetof(Pixel, b) == 8 && offsetof(Pixel, a) == 12, "Pixel channels");
MORVEL_STATIC_ASSERT(MORVEL_ALIGNOF(RuntimeConstants) == 16, "RuntimeConstants alignment");
MORVEL_STATIC_ASSERT(offsetof(RuntimeConstants, half_constant) == 48, "half_constant");
MORVEL_STATIC_ASSERT(offsetof(RuntimeConstants, unit_constant) == 96, "unit_constant");
MORVEL_STATIC_ASSERT(offsetof(RuntimeConstants, rounding_threshold) == 112, "rounding_threshold");
MORVEL_STATIC_ASSERT(offsetof(RuntimeConstants, lane_index_vector) == 192, "lane_index_vector");
MORVEL_STATIC_ASSERT(offsetof(RuntimeConstants, group_step_vector) == 256, "group_step_vector");
MORVEL_STATIC_ASSERT(sizeof(RuntimeConstants) == 272, "RuntimeConstants size");
MORVEL_STATIC_ASSERT(offsetof(RuntimeConstants2, low_half_mask) == 96, "low_half_mask");
MORVEL_STATIC_ASSERT(offsetof(RuntimeConstants2, absolute_value_mask) == 160, "absolute_value_mask");
MORVEL_STATIC_ASSERT(offsetof(RuntimeConstants2, high_half_scale) == 208, "high_half_scale");
MORVEL_STATIC_ASSERT(sizeof(RuntimeConstants2) == 224, "RuntimeConstants2 size");
MORVEL_STATIC_ASSERT(MORVEL_ALIGNOF(RuntimeConstants2) == 16, "RuntimeConstants2 alignment");
MORVEL_STATIC_ASSERT(MORVEL_ALIGNOF(ImageDescriptor) == 16, "ImageDescriptor alignment");
MORVEL_STATIC_ASSERT(offsetof(ImageDescriptor, max_index) == 0, "max_index");
MORVEL_STATIC_ASSERT(offsetof(ImageDescriptor, size) == 16, "size");
MORVEL_STATIC_ASSERT(offsetof(ImageDescriptor, row_pitch) == 32, "row_pitch");
MORVEL_STATIC_ASSERT(offsetof(ImageDescriptor, slice_pitch) == 40, "slice_pitch");
MORVEL_STATIC_ASSERT(offsetof(ImageDescriptor, pixels) == 48, "pixels");
#if defined(__x86_64__)
MORVEL_STATIC_ASSERT(offsetof(ImageDescriptor, runtime_constants) == 56, "runtime_constants");
MORVEL_STATIC_ASSERT(offsetof(ImageDescriptor, runtime_constants_2) == 64, "runtime_constants_2");
MORVEL_STATIC_ASSERT(sizeof(ImageDescriptor) == 80, "ImageDescriptor size");
#elif defined(__i386__)
MORVEL_STATIC_ASSERT(offsetof(ImageDescriptor, runtime_constants) == 52, "runtime_constants");
MORVEL_STATIC_ASSERT(offsetof(ImageDescriptor, runtime_constants_2) == 56, "runtime_constants_2");
MORVEL_STATIC_ASSERT(sizeof(ImageDescriptor) == 64, "ImageDescriptor size");
#else
#error "morvel serves x86-64 and 32-bit x86"
#endif

#ifdef __cplusplus
}
#endif
#endif
