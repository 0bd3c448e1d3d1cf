// The twelve supported stream modes and their fixed parameters.
#pragma once
#include <cstdint>

// One row of the stream-mode table. Field names follow the H.264 variables they stand for.
// An instance points at its row; nothing ever writes a row.
struct StreamMode {
    int32_t compression_type;
    int32_t coded_frame_size;
    int32_t output_width, output_height;
    int32_t luma_width, luma_height;
    int32_t chroma_width, chroma_height;
    int32_t PicWidthInMbs, FrameHeightInMbs, PicSizeInMbs, MbsPerSlice, mbs_per_row_unit;
    int32_t chroma_format_idc, chroma_blk8x8_count, chroma_dc_count, MbHeightC;
    int32_t entropy_coding_mode_flag, frame_mbs_only_flag, mb_adaptive_frame_field_flag;
    int32_t MbaffFrameFlag;  // = mb_adaptive_frame_field_flag: every picture is a frame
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
// Values common to every mode: 10-bit samples (BitDepthY = BitDepthC = 10), 4-bit frame_num
// and pic_order_cnt_lsb (log2_max_frame_num_minus4 = log2_max_pic_order_cnt_lsb_minus4 = 0).
constexpr int32_t kSampleMax = 1023;
constexpr int kFrameNumBits = 4;
constexpr int kPicOrderCntLsbBits = 4;

// Row of a supported CompressionType, or null.
const StreamMode* find_stream_mode(int32_t type);
// Computes the level-scale tables of a mode.
void build_level_scale_tables(const StreamMode& mode, LevelScaleTables& out);
