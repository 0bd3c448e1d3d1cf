// Descriptions of macroblocks, slices and coded frames that the test stream writer turns into
// bits. Everything is given as parsed syntax: the writer makes no decisions of its own except
// where a slice must end because the coded frame is full.
#pragma once
#include <cstdint>
#include <vector>

struct MacroblockDesc {
    bool pcm = false;                 // I_PCM, else I_NxN with transform_size_8x8_flag = 1
    int mb_field_decoding_flag = 0;   // MBAFF: the same in both macroblocks of a pair
    // Intra 8x8 prediction modes as parsed (clause 7.3.5.1): prev flag, else rem 0..7.
    int prev_intra8x8_pred_mode_flag[4] = {1, 1, 1, 1};
    int rem_intra8x8_pred_mode[4] = {0, 0, 0, 0};
    int intra_chroma_pred_mode = 0;
    int coded_block_pattern = 0;      // luma bits 0..3, chroma pattern in bits 4..5
    int mb_qp_delta = 0;              // written only when coded_block_pattern != 0
    // Coefficient levels in the order of the syntax (scan position order).
    int32_t luma[4][64] = {};         // 8x8 block b8, scan position 0..63
    int32_t chroma_dc[2][8] = {};     // component, parse order (4:2:0 c0..c3; 4:2:2 eight)
    int32_t chroma_ac[2][8][15] = {}; // component, chroma4x4BlkIdx = 2*by + bx, scan 1..15
    // I_PCM samples (10 bits each), raster order within the macroblock.
    uint16_t pcm_luma[256] = {};
    uint16_t pcm_chroma[2][128] = {};
};

struct SliceDesc {
    int nal_ref_idc = 3;
    int slice_type = 7;
    int slice_qp_delta = 0;
    int disable_deblocking_filter_idc = 1;
    int slice_alpha_c0_offset_div2 = 0, slice_beta_offset_div2 = 0;
    // The slice's macroblocks from its first one on; fewer than MbsPerSlice ends it early.
    std::vector<MacroblockDesc> mbs;
};

struct FrameDesc {
    int compression_type = 0;
    int idr_pic_id = 0;
    std::vector<SliceDesc> slices;  // ten
};
