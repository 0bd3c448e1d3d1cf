// The twelve supported stream modes and their fixed parameters.
#pragma once
#include <cstdint>

struct DecoderInstance;

// One row of the stream-mode table. Field names follow the H.264 variables they stand for.
struct StreamMode {
    int32_t compression_type;
    int32_t coded_frame_size;
    int32_t output_width, output_height;
    int32_t luma_width, luma_height;
    int32_t chroma_width, chroma_height;
    int32_t PicWidthInMbs, FrameHeightInMbs, PicSizeInMbs, MbsPerSlice, mbs_per_row_unit;
    int32_t chroma_format_idc, chroma_blk8x8_count, chroma_dc_count, MbHeightC;
    int32_t entropy_coding_mode_flag, frame_mbs_only_flag, mb_adaptive_frame_field_flag;
    int32_t chroma_qp_index_offset, second_chroma_qp_index_offset;
    int32_t slice_scan_start;
    const uint8_t* weight_4x4;  // 16 values, row-major (index 4*y + x)
    const uint8_t* weight_8x8;  // 64 values, row-major (index 8*y + x)
};

// Dequantisation tables: LevelScale = weightScale x normAdjust (H.264 clause 8.5.9), stored
// position-major: the entry of horizontal frequency x, vertical frequency y is at 8x+y (4x+y).
struct LevelScaleTables {
    alignas(16) int32_t level_scale_4x4[2][6][16];  // set 0 Cb, set 1 Cr (identical)
    alignas(16) int32_t level_scale_8x8[6][64];
};

constexpr int kSliceCount = 10;

// Row of a supported CompressionType, or null.
const StreamMode* find_stream_mode(int32_t type);
// Computes the level-scale tables of a mode.
void build_level_scale_tables(const StreamMode& mode, LevelScaleTables& out);
// Copies the row of `type` and its tables into a zeroed instance.
void fill_stream_mode(DecoderInstance* inst, int32_t type);
