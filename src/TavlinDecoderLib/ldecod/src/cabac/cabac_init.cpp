// Context initialisation for I slices (H.264 clause 9.3.1.1).
#include <algorithm>

#include "cabac/cabac.h"
#include "cabac/cabac_ctx_idx.h"
#include "tables/h264_tables.h"

namespace {

// ctxIdx bases of the residual elements by block type (row of the residual arrays), with the
// number of contexts of each element; -1 where the block type has no contexts in these streams.
struct ResidualBases {
    int16_t coded_block_flag, significant_frame, last_frame, level, significant_field, last_field;
    int8_t sig_count, last_count, level_count;
    int8_t first_entry;  // array entry of ctxIdxInc 0 (1 for blocks that start at scan position 1)
};

constexpr ResidualBases bases(int ctx_block_cat, int8_t sig_count, int8_t last_count, int8_t level_count,
                              int8_t first_entry) {
    const ResidualCtxIdx c = residual_ctx_idx(ctx_block_cat);
    return {static_cast<int16_t>(c.coded_block_flag), static_cast<int16_t>(c.significant_frame),
            static_cast<int16_t>(c.last_frame),       static_cast<int16_t>(c.abs_level),
            static_cast<int16_t>(c.significant_field), static_cast<int16_t>(c.last_field),
            sig_count, last_count, level_count, first_entry};
}

constexpr ResidualBases kNone = {-1, -1, -1, -1, -1, -1, 0, 0, 0, 0};
constexpr ResidualBases kBases[10] = {
    bases(kCtxBlockCatLuma16x16Dc, 15, 15, 10, 0),  // CABAC_BLK_LUMA16_DC
    bases(kCtxBlockCatLuma16x16Ac, 14, 14, 10, 1),  // CABAC_BLK_LUMA16_AC
    bases(kCtxBlockCatLuma8x8, 15, 9, 10, 0),       // CABAC_BLK_LUMA8x8
    kNone,                                          // CABAC_BLK_LUMA8x4
    kNone,                                          // CABAC_BLK_LUMA4x8
    bases(kCtxBlockCatLuma4x4, 15, 15, 10, 0),      // CABAC_BLK_LUMA4x4
    bases(kCtxBlockCatChromaDc, 3, 3, 9, 0),        // CABAC_BLK_CHROMA_DC (4:2:0)
    bases(kCtxBlockCatChromaAc, 14, 14, 10, 1),     // CABAC_BLK_CHROMA_AC
    kNone,
    kNone,
};

// coeff_abs_level_minus1: ctxIdxInc 0..4 select the first bin's context, 5 and up the later
// prefix bins' (clause 9.3.3.1.3).
constexpr int kAbsLevelOtherInc = 5;

CabacContextModel init_model(int ctxIdx, int qp) {
    const int m = ctxIdx < 0 ? 0 : kCabacInitI[ctxIdx][0];
    const int n = ctxIdx < 0 ? 64 : kCabacInitI[ctxIdx][1];
    const int pre = std::clamp(((m * qp) >> 4) + n, 1, 126);
    if (pre <= 63) return {static_cast<uint8_t>(63 - pre), 0};
    return {static_cast<uint8_t>(pre - 64), 1};
}

// Fills `size` models; entries first .. first + count - 1 take ctxIdx base + 0, 1, ...
void init_row(CabacContextModel* row, int size, int base, int count, int first, int qp) {
    for (int i = 0; i < size; ++i) {
        const int inc = i - first;
        row[i] = init_model(base >= 0 && inc >= 0 && inc < count ? base + inc : -1, qp);
    }
}

void init_mb_contexts(CabacMbContexts* c, int qp) {
    init_row(&c->mb_type[0][0], 4 * 11, kCtxIdxMbTypeI, 3, 0, qp);
    init_row(c->mb_qp_delta, 4, kCtxIdxMbQpDelta, 4, 0, qp);
    init_row(c->mb_field_decoding_flag, 4, kCtxIdxMbFieldDecodingFlag, 3, 0, qp);
    init_row(c->transform_size_8x8_flag, 3, kCtxIdxTransformSize8x8Flag, 3, 0, qp);
}

void init_residual_contexts(CabacResidualContexts* c, int qp) {
    init_row(c->intra_pred_mode, 2, kCtxIdxPrevIntraPredModeFlag, 2, 0, qp);  // and kCtxIdxRemIntraPredMode
    init_row(c->intra_chroma_pred_mode, 4, kCtxIdxIntraChromaPredMode, 4, 0, qp);
    init_row(c->coded_block_pattern[0], 4, kCtxIdxCbpLuma, 4, 0, qp);
    init_row(c->coded_block_pattern[1], 4, kCtxIdxCbpChroma, 4, 0, qp);
    init_row(c->coded_block_pattern[2], 4, kCtxIdxCbpChromaBin1, 4, 0, qp);
    for (int t = 0; t < 10; ++t) {
        const ResidualBases& b = kBases[t];
        init_row(c->coded_block_flag[t], 4, b.coded_block_flag, 4, 0, qp);
        init_row(c->significant_frame[t], 15, b.significant_frame, b.sig_count, b.first_entry, qp);
        init_row(c->last_frame[t], 15, b.last_frame, b.last_count, b.first_entry, qp);
        init_row(c->significant_field[t], 15, b.significant_field, b.sig_count, b.first_entry, qp);
        init_row(c->last_field[t], 15, b.last_field, b.last_count, b.first_entry, qp);
        init_row(c->level_first[t], 5, b.level, std::min<int>(kAbsLevelOtherInc, b.level_count), 0, qp);
        init_row(c->level_other[t], 5, b.level < 0 ? -1 : b.level + kAbsLevelOtherInc,
                 b.level_count - kAbsLevelOtherInc, 0, qp);
    }
}

}  // namespace

void init_contexts(SliceContext* slice) {
    // Clip3(0, 51, SliceQPY): slice headers never give more than 51.
    const int qp = std::clamp(slice->QPY, 0, 51);
    init_mb_contexts(slice->mb_contexts, qp);
    init_residual_contexts(slice->residual_contexts, qp);
}
