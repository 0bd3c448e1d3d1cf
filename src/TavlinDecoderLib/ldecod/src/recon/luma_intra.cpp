#include "recon/luma_intra.h"

#include <cstddef>

#include "api/decoder_instance.h"
#include "common/error_codes.h"
#include "recon/intra8x8_pred.h"
#include "recon/recon_geometry.h"

namespace {

struct BlockAvailability {
    bool a, b, c, d;
};

// Error code of a mode whose neighbours are missing (0 when it has what it needs).
int32_t missing_neighbour_error(int mode, const BlockAvailability& av) {
    switch (mode) {
        case INTRA8x8_VERTICAL: return av.b ? 0 : ERR_PRED_V_NO_TOP;
        case INTRA8x8_HORIZONTAL: return av.a ? 0 : ERR_PRED_H_NO_LEFT;
        case INTRA8x8_DIAGONAL_DOWN_LEFT: return av.b ? 0 : ERR_PRED_DDL_NO_TOP;
        case INTRA8x8_DIAGONAL_DOWN_RIGHT: return av.a && av.b && av.d ? 0 : ERR_PRED_DDR_NEIGHBOURS;
        case INTRA8x8_VERTICAL_RIGHT: return av.a && av.b && av.d ? 0 : ERR_PRED_VR_NEIGHBOURS;
        case INTRA8x8_HORIZONTAL_DOWN: return av.a && av.b && av.d ? 0 : ERR_PRED_HD_NEIGHBOURS;
        case INTRA8x8_VERTICAL_LEFT: return av.b ? 0 : ERR_PRED_VL_NO_TOP;
        case INTRA8x8_HORIZONTAL_UP: return av.a ? 0 : ERR_PRED_HU_NO_LEFT;
        default: return 0;
    }
}

}  // namespace

int reconstruct_luma_intra8x8(WorkerContext* ctx) {
    const DecoderInstance* inst = ctx->instance;
    const MbTables& tables = *ctx->tables;
    SliceContext* slice = ctx->slice;
    const int32_t addr = slice->CurrMbAddr;
    const MacroblockRecord* mb = tables.mb_records + addr;
    const LumaBlockNeighbours& nb = tables.luma_block_neighbours[addr];
    const MbRows rows = mb_rows(mb->luma_y, 16, mb, addr);
    const ptrdiff_t lw = inst->geometry.luma_width;
    const Intra8x8PredictFn predict = inst->kernels.recon.intra8x8_predict;
    Intra8x8Pred pred;
    for (int b = 0; b < 4; ++b) {
        const int bx = b & 1, by = b >> 1;
        const int mode = tables.intra_mode_map[intra_mode_index(tables, mb->block8_x + bx, mb->block8_y + by)];
        if (mode < 0 || mode > 8) {
            record_error(slice->slice_error, ERR_PRED_MODE);
            return 1;
        }
        const BlockAvailability av{nb.avail[NB_A][b] != 0, nb.avail[NB_B][b] != 0, nb.avail[NB_C][b] != 0,
                                   nb.avail[NB_D][b] != 0};
        if (const int32_t err = missing_neighbour_error(mode, av)) record_error(slice->slice_error, err);
        // The physically adjacent samples of y16, same-parity rows for field macroblocks.
        const int32_t r0 = rows.first + 8 * by * rows.step;
        const ptrdiff_t x = mb->luma_x + 8 * bx;
        const Intra8x8Source src{inst->picture.y16, (r0 - rows.step) * lw + x, r0 * lw + x - 1, rows.step * lw,
                                 av.a, av.b, av.c, av.d};
        predict(src, mode, &pred);
        inst->call_kernels.luma_store(8 * bx, 8 * by, pred.rows, ctx);
    }
    return 0;
}
