// Fuzz target: the CABAC residual reader of Intra 8x8 macroblocks (luma 8x8 blocks, chroma DC
// and AC of 4:2:0), fed straight from the arithmetic decoding engine.
//
// Input: byte 0 picks the mode (progressive 8, or MBAFF 1 with bit 1 as
// mb_field_decoding_flag) and bits 2..7 coded_block_pattern; byte 1 SliceQPY (% 52); bytes
// 2..3 the first macroblock address; the rest is the arithmetic-coded stream. Macroblocks are
// read one after the other until the stream is used up or a residual fails.
#include <cstdlib>
#include <cstring>

#include "cabac/cabac.h"
#include "cabac/cabac_engine.h"
#include "cabac/cabac_residual.h"
#include "frame/worker_pool.h"
#include "fuzz_support.h"
#include "mb/macroblock.h"
#include "mb/mb_qp_delta.h"
#include "modes.h"

namespace {

int mode_index_of(int mode) {
    for (size_t i = 0; i < kAllModes.size(); ++i)
        if (kAllModes[i] == mode) return static_cast<int>(i);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > 2048) return 0;
    const bool mbaff = data[0] & 1;
    const int field = (data[0] >> 1) & 1;
    const int cbp_bits = data[0] >> 2;  // luma bits 0..3, chroma pattern (0..2) from bits 4..5
    const int cbp = (cbp_bits & 15) | (((cbp_bits >> 4) % 3) << 4);
    static const int kIndex[2] = {mode_index_of(8), mode_index_of(1)};
    fuzz::ModeState& m = fuzz::mode_state(kIndex[mbaff], false);
    fuzz::select_fuzz_output_path(m, false, 0);
    DecoderInstance* inst = m.inst;
    const StreamMode& mode = *inst->mode;

    SliceContext* slice = &inst->pool->slices[0];
    SliceBitstream* bs = slice->bitstream;
    const int32_t n = static_cast<int32_t>(size - 4);
    if (bs->rbsp_dirty_end > 0) std::memset(bs->rbsp_buffer, 0, static_cast<size_t>(bs->rbsp_dirty_end));
    std::memcpy(bs->rbsp_buffer, data + 4, static_cast<size_t>(n));
    bs->rbsp_dirty_end = n;
    bs->rbsp_len = bs->code_len = n;
    bs->bit_pos = 0;
    slice->slice_coded_size = n + 4;
    slice->slice_error = 0;
    slice->last_mb_qp_delta = 0;
    slice->QPY = data[1] % 52;
    init_contexts(slice);
    cabac_start(slice, 0);

    WorkerContext* ctx = m.ctx;
    ctx->slice = slice;
    int32_t addr = ((data[2] << 8) | data[3]) % mode.PicSizeInMbs;
    if (mbaff && field) addr &= ~1;
    for (int count = 0; count < 64 && addr < mode.PicSizeInMbs; ++count, ++addr) {
        if (8 * int64_t{bs->read_pos} - slice->cabac.cabac_lookahead_bits > 8 * int64_t{n} + 16) break;
        slice->CurrMbAddr = addr;
        start_macroblock(addr, ctx);
        MacroblockRecord* mb = current_mb(ctx);
        mb->mb_field_decoding_flag = mbaff ? field : 0;
        mb->mb_type = MB_TYPE_INTRA8x8;
        mb->transform_size_8x8_flag = 1;
        mb->cbp = cbp;
        inst->ops.entropy.prepare_mb(ctx);
        if (!read_cabac_luma_residual(ctx, cbp, slice->QPY + kQpBdOffsetY)) break;
        if (cbp >= 16 && !read_cabac_chroma_residual(ctx, cbp)) break;
        if (slice->cabac.codIRange < 256 || slice->cabac.codIRange > 510) std::abort();
    }
    return 0;
}
