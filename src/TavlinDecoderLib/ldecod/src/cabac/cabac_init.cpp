// Context initialisation for I slices (H.264 clause 9.3.1.1).
#include <algorithm>

#include "cabac/cabac.h"
#include "tables/h264_tables.h"

namespace {

// ctxIdx bases of the residual elements by block type (row of the residual arrays), from
// Tables 9-34 and 9-40; -1 where the block type has no contexts in these streams.
struct ResidualBases {
    int16_t coded_block_flag, significant_frame, last_frame, level, significant_field, last_field;
    int8_t sig_count, last_count, level_count;
    int8_t first_entry;  // array entry of ctxIdxInc 0 (1 for blocks that start at scan position 1)
};

constexpr ResidualBases kNone = {-1, -1, -1, -1, -1, -1, 0, 0, 0, 0};
constexpr ResidualBases kBases[10] = {
    {85, 105, 166, 227, 277, 338, 15, 15, 10, 0},     // luma 16x16 DC (ctxBlockCat 0)
    {89, 120, 181, 237, 292, 353, 14, 14, 10, 1},     // luma 16x16 AC (ctxBlockCat 1)
    {1012, 402, 417, 426, 436, 451, 15, 9, 10, 0},    // luma 8x8 (ctxBlockCat 5)
    kNone,                                            // luma 8x4
    kNone,                                            // luma 4x8
    {93, 134, 195, 247, 306, 367, 15, 15, 10, 0},     // luma 4x4 (ctxBlockCat 2)
    {97, 149, 210, 257, 321, 382, 3, 3, 9, 0},        // chroma DC 4:2:0 (ctxBlockCat 3)
    {101, 152, 213, 266, 324, 385, 14, 14, 10, 1},    // chroma AC (ctxBlockCat 4)
    kNone,
    kNone,
};

CabacContextModel init_model(int ctxIdx, int qp) {
    const int m = ctxIdx < 0 ? 0 : kCabacInitI[ctxIdx][0];
    const int n = ctxIdx < 0 ? 64 : kCabacInitI[ctxIdx][1];
    const int pre = std::clamp(((m * qp) >> 4) + n, 1, 126);
    if (pre <= 63) return {static_cast<uint16_t>(63 - pre), 0};
    return {static_cast<uint16_t>(pre - 64), 1};
}

// Fills `size` models; entries first .. first + count - 1 take ctxIdx base + 0, 1, ...
void init_row(CabacContextModel* row, int size, int base, int count, int first, int qp) {
    for (int i = 0; i < size; ++i) {
        const int inc = i - first;
        row[i] = init_model(base >= 0 && inc >= 0 && inc < count ? base + inc : -1, qp);
    }
}

void init_mb_contexts(CabacMbContexts* c, int qp) {
    init_row(&c->mb_type[0][0], 4 * 11, 3, 3, 0, qp);
    init_row(c->mb_qp_delta, 4, 60, 4, 0, qp);
    init_row(c->mb_field_decoding_flag, 4, 70, 3, 0, qp);
    init_row(c->transform_size_8x8_flag, 3, 399, 3, 0, qp);
}

void init_residual_contexts(CabacResidualContexts* c, int qp) {
    init_row(c->intra_pred_mode, 2, 68, 2, 0, qp);
    init_row(c->intra_chroma_pred_mode, 4, 64, 4, 0, qp);
    for (int r = 0; r < 3; ++r) init_row(c->coded_block_pattern[r], 4, 73 + 4 * r, 4, 0, qp);
    for (int t = 0; t < 10; ++t) {
        const ResidualBases& b = kBases[t];
        init_row(c->coded_block_flag[t], 4, b.coded_block_flag, 4, 0, qp);
        init_row(c->significant_frame[t], 15, b.significant_frame, b.sig_count, b.first_entry, qp);
        init_row(c->last_frame[t], 15, b.last_frame, b.last_count, b.first_entry, qp);
        init_row(c->significant_field[t], 15, b.significant_field, b.sig_count, b.first_entry, qp);
        init_row(c->last_field[t], 15, b.last_field, b.last_count, b.first_entry, qp);
        init_row(c->level_first[t], 5, b.level, std::min<int>(5, b.level_count), 0, qp);
        init_row(c->level_other[t], 5, b.level < 0 ? -1 : b.level + 5, b.level_count - 5, 0, qp);
    }
}

}  // namespace

void init_contexts(SliceContext* slice) {
    // Clip3(0, 51, SliceQPY): slice headers never give more than 51.
    const int qp = std::clamp(slice->QPY, 0, 51);
    init_mb_contexts(slice->mb_contexts, qp);
    init_residual_contexts(slice->residual_contexts, qp);
}
