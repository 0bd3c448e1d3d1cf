// The block loop of the luma reconstruction of a macroblock, shared by the store variants:
// the picture rows, the 8-bit rows and the neighbour records are looked up once per
// macroblock, and each 8x8 block's mode is checked, its missing neighbours recorded and its
// reference samples located before the variant's block step predicts it and adds its
// residual. Everything has internal linkage: a file compiled for one instruction set
// inlines the loop into its own variant (include this header before setting a target).
#pragma once
#include <cstddef>
#include <cstdint>

#include "api/decoder_instance.h"
#include "common/error_codes.h"
#include "mb/worker_context.h"
#include "recon/intra8x8_pred.h"
#include "recon/recon_geometry.h"

namespace {

// Neighbours each Intra_8x8 mode needs (bit 0: A, bit 1: B, bit 2: D) and the error recorded
// when one is missing; the prediction then goes on with the substituted samples.
constexpr uint8_t kNeedA = 1, kNeedB = 2, kNeedD = 4;
constexpr uint8_t kModeNeeds[9] = {kNeedB,          kNeedA,          0, kNeedB, kNeedA | kNeedB | kNeedD,
                                   kNeedA | kNeedB | kNeedD, kNeedA | kNeedB | kNeedD, kNeedB, kNeedA};
constexpr int32_t kModeError[9] = {ERR_PRED_V_NO_TOP,       ERR_PRED_H_NO_LEFT,     0,
                                   ERR_PRED_DDL_NO_TOP,     ERR_PRED_DDR_NEIGHBOURS, ERR_PRED_VR_NEIGHBOURS,
                                   ERR_PRED_HD_NEIGHBOURS,  ERR_PRED_VL_NO_TOP,     ERR_PRED_HU_NO_LEFT};

// The four blocks of the current macroblock in decoding order. block(src, mode, coeffs, dst16,
// stride16, dst8) predicts one block of mode 0..8 from src and stores prediction plus the
// residual of the block's 64 coefficients at dst16 (rows stride16 apart) and, when dst8 is
// not null, the 8-bit rows dst8[y] that are not null; it may leave the coefficients zero.
// Returns 1 when a mode outside 0..8 stopped it (error recorded), else 0.
template <LumaOutput kOutput, class Block>
inline __attribute__((always_inline)) int luma_store_blocks(WorkerContext* ctx, const Block& block) {
    const DecoderInstance* inst = ctx->instance;
    const MbTables& tables = *ctx->tables;
    SliceContext* slice = ctx->slice;
    const int32_t addr = slice->CurrMbAddr;
    const MacroblockRecord* mb = tables.mb_records + addr;
    const LumaBlockNeighbours& nb = tables.luma_block_neighbours[addr];
    const MbRows rows = mb_rows(mb->luma_y, 16, mb, addr);
    const ptrdiff_t lw = inst->geometry.luma_width;
    const ptrdiff_t stride16 = rows.step * lw;
    uint16_t* const plane = inst->picture.y16;
    const ptrdiff_t origin = rows.first * lw + mb->luma_x;  // sample (0, 0) of the macroblock
    uint8_t* dst8_rows[16];
    if constexpr (kOutput != LumaOutput::k10bit) {
        for (int y = 0; y < 16; ++y) dst8_rows[y] = luma_row_8bit<kOutput>(inst->picture.y8, rows.first + y * rows.step, lw, mb->luma_x);
    }
    const int32_t* mode_column = tables.intra_mode_map + intra_mode_index(tables, mb->block8_x, mb->block8_y);
    for (int b = 0; b < 4; ++b) {
        const int bx = b & 1, by = b >> 1;
        const int mode = mode_column[bx * tables.intra_mode_rows + by];
        if (mode < 0 || mode > 8) {
            record_error(slice->slice_error, ERR_PRED_MODE);
            return 1;
        }
        const bool a = nb.avail[NB_A][b] != 0, bb = nb.avail[NB_B][b] != 0, c = nb.avail[NB_C][b] != 0,
                   d = nb.avail[NB_D][b] != 0;
        const uint8_t have = static_cast<uint8_t>((a ? kNeedA : 0) | (bb ? kNeedB : 0) | (d ? kNeedD : 0));
        if (kModeNeeds[mode] & ~have) record_error(slice->slice_error, kModeError[mode]);
        // The physically adjacent samples of y16, same-parity rows for field macroblocks.
        const ptrdiff_t at = origin + 8 * by * stride16 + 8 * bx;
        const Intra8x8Source src{plane, at - stride16, at - 1, stride16, a, bb, c, d};
        int32_t* coeffs = ctx->luma_coeffs + (2 * bx + by) * 64;
        if constexpr (kOutput == LumaOutput::k10bit) {
            block(src, mode, coeffs, plane + at, stride16, nullptr);
        } else {
            uint8_t* dst8[8];
            for (int y = 0; y < 8; ++y) dst8[y] = dst8_rows[8 * by + y] ? dst8_rows[8 * by + y] + 8 * bx : nullptr;
            block(src, mode, coeffs, plane + at, stride16, dst8);
        }
    }
    return 0;
}

}  // namespace
