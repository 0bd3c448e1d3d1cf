// The CABAC entropy operations: macroblock-layer syntax elements of I slices (H.264 clause
// 7.3.5, binarisations of 9.3.2, ctxIdxInc of 9.3.3.1.1) and the I_PCM reader.
#include <cstdint>

#include "api/decoder_instance.h"
#include "cabac/cabac.h"
#include "cabac/cabac_engine.h"
#include "cabac/cabac_residual.h"
#include "common/error_codes.h"
#include "mb/macroblock.h"
#include "mb/mb_qp_delta.h"
#include "mb/mb_type_values.h"
#include "mb/neighbours.h"
#include "recon/pcm.h"

namespace {

inline CabacEngine* engine(WorkerContext* ctx) { return &ctx->slice->cabac; }

// end_of_slice_flag, decoded after every macroblock except the top one of an MBAFF pair.
int check_end_of_slice(int end_allowed, WorkerContext* ctx) {
    if (!end_allowed) return 0;
    return decode_terminate(engine(ctx));
}

// mb_field_decoding_flag: condTermFlagN = 1 for an available field pair to the left / above
// (clause 6.4.10; the pair neighbours are the top macroblocks addr_a and addr_b).
int read_mb_field_flag(WorkerContext* ctx) {
    MbTables& tables = *ctx->tables;
    const NeighbourEntry& nb = tables.mb_neighbours[ctx->slice->CurrMbAddr];
    const int inc = (nb.avail_a && tables.mb_records[nb.addr_a].mb_field_decoding_flag ? 1 : 0) +
                    (nb.avail_b && tables.mb_records[nb.addr_b].mb_field_decoding_flag ? 1 : 0);
    return decode_decision(engine(ctx), &ctx->slice->mb_contexts->mb_field_decoding_flag[inc]);
}

void prepare_mb(WorkerContext* ctx) {
    setup_mb_neighbours(*ctx->mode, ctx->instance->ops.neighbours, *ctx->tables, ctx->slice->CurrMbAddr);
}

// mb_type of an I slice (clause 9.3.2.5): I_NxN, I_PCM, or kMbTypeI16x16NotRead for any
// I_16x16 type. condTermFlagN = 1 for an available neighbour that is not I_NxN.
int read_mb_type(WorkerContext* ctx) {
    const MacroblockRecord* mb = current_mb(ctx);
    const int inc = (mb->left_mb && mb->left_mb->mb_type != MB_TYPE_INTRA8x8 ? 1 : 0) +
                    (mb->top_mb && mb->top_mb->mb_type != MB_TYPE_INTRA8x8 ? 1 : 0);
    CabacEngine* e = engine(ctx);
    if (!decode_decision(e, &ctx->slice->mb_contexts->mb_type[0][inc])) return kMbTypeINxN;
    return decode_terminate(e) ? kMbTypeIPcm : kMbTypeI16x16NotRead;
}

int read_transform_flag(WorkerContext* ctx) {
    const MacroblockRecord* mb = current_mb(ctx);
    const int inc = (mb->left_mb && mb->left_mb->transform_size_8x8_flag ? 1 : 0) +
                    (mb->top_mb && mb->top_mb->transform_size_8x8_flag ? 1 : 0);
    return decode_decision(engine(ctx), &ctx->slice->mb_contexts->transform_size_8x8_flag[inc]);
}

// prev_intra8x8_pred_mode_flag, then rem_intra8x8_pred_mode as three bins, least
// significant first.
int read_intra_mode(WorkerContext* ctx) {
    CabacEngine* engine_state = engine(ctx);
    CabacCore local = cabac_core_load(engine_state);
    CabacCore* e = &local;
    CabacContextModel* c = ctx->slice->residual_contexts->intra_pred_mode;
    int rem = -1;
    if (!decode_decision(e, &c[0])) {
        rem = decode_decision(e, &c[1]);
        rem |= decode_decision(e, &c[1]) << 1;
        rem |= decode_decision(e, &c[1]) << 2;
    }
    cabac_core_store(local, engine_state);
    return rem;
}

// intra_chroma_pred_mode: truncated unary, cMax 3. condTermFlagN = 1 for an available,
// not I_PCM neighbour with a non-zero mode.
int read_chroma_pred_mode(MacroblockRecord* mb, WorkerContext* ctx) {
    auto cond = [](const MacroblockRecord* n) {
        return n && n->mb_type != MB_TYPE_IPCM && n->intra_chroma_pred_mode != 0 ? 1 : 0;
    };
    CabacEngine* e = engine(ctx);
    CabacContextModel* c = ctx->slice->residual_contexts->intra_chroma_pred_mode;
    if (!decode_decision(e, &c[cond(mb->left_mb) + cond(mb->top_mb)])) return 0;
    if (!decode_decision(e, &c[3])) return 1;
    return decode_decision(e, &c[3]) ? 3 : 2;
}

// condTermFlagN of a luma prefix bin for a neighbouring 8x8 block in another macroblock:
// 1 when that macroblock is available, not I_PCM, and the block's bit is 0.
inline int cbp_luma_cond(const MbTables& tables, const LumaBlockNeighbours& nb, int kind, int b) {
    if (!nb.avail[kind][b]) return 0;
    const MacroblockRecord* n = tables.mb_records + nb.addr[kind][b];
    if (n->mb_type == MB_TYPE_IPCM) return 0;
    const int b8 = (((nb.pos[kind][b][0] - n->luma_x) >> 3) & 1) + 2 * (((nb.pos[kind][b][1] - n->luma_y) >> 3) & 1);
    return ((n->cbp >> b8) & 1) ? 0 : 1;
}

// coded_block_pattern (clause 9.3.2.6): four luma prefix bins, then the chroma suffix
// (truncated unary, cMax 2). Blocks inside the macroblock use the bins decoded so far.
int read_coded_block_pattern(WorkerContext* ctx) {
    MbTables& tables = *ctx->tables;
    const MacroblockRecord* mb = current_mb(ctx);
    const LumaBlockNeighbours& nb = tables.luma_block_neighbours[ctx->slice->CurrMbAddr];
    CabacEngine* engine_state = engine(ctx);
    CabacCore local = cabac_core_load(engine_state);
    CabacCore* e = &local;
    CabacContextModel(&c)[3][4] = ctx->slice->residual_contexts->coded_block_pattern;
    auto inner = [](int cbp, int b) { return ((cbp >> b) & 1) ? 0 : 1; };

    int cbp = decode_decision(e, &c[0][cbp_luma_cond(tables, nb, NB_A, 0) + 2 * cbp_luma_cond(tables, nb, NB_B, 0)]);
    cbp |= decode_decision(e, &c[0][inner(cbp, 0) + 2 * cbp_luma_cond(tables, nb, NB_B, 1)]) << 1;
    cbp |= decode_decision(e, &c[0][cbp_luma_cond(tables, nb, NB_A, 2) + 2 * inner(cbp, 0)]) << 2;
    cbp |= decode_decision(e, &c[0][inner(cbp, 2) + 2 * inner(cbp, 1)]) << 3;

    // Chroma: condTermFlagN = 1 for an available neighbour that is I_PCM or has a chroma
    // pattern other than 0 (first bin) or equal to 2 (second bin).
    auto chroma_cond = [](const MacroblockRecord* n, int min_pattern) {
        if (!n) return 0;
        return n->mb_type == MB_TYPE_IPCM || (n->cbp >> 4) >= min_pattern ? 1 : 0;
    };
    if (decode_decision(e, &c[1][chroma_cond(mb->left_mb, 1) + 2 * chroma_cond(mb->top_mb, 1)])) {
        const int chroma = 1 + decode_decision(e, &c[2][chroma_cond(mb->left_mb, 2) + 2 * chroma_cond(mb->top_mb, 2)]);
        cbp |= chroma << 4;
    }
    cabac_core_store(local, engine_state);
    return cbp;
}

// Unary bins of mb_qp_delta beyond which a value lies outside kMinQpDelta..kMaxQpDelta
// (Table 9-3 maps the most negative value to 2 * -kMinQpDelta).
constexpr int kMaxQpDeltaBins = 2 * -kMinQpDelta + 1;

// mb_qp_delta (clause 9.3.2.7, Table 9-3): unary count k mapped to (k + 1) / 2 for odd k and
// -(k / 2) for even k. Returns false, with ERR_SLICE_QP recorded, for an out-of-range value.
bool read_mb_qp_delta(SliceContext* slice, int32_t* value) {
    CabacEngine* e = &slice->cabac;
    CabacContextModel* c = slice->mb_contexts->mb_qp_delta;
    int k = 0;
    if (decode_decision(e, &c[slice->last_mb_qp_delta != 0 ? 1 : 0])) {
        k = 1;
        if (decode_decision(e, &c[2])) {
            k = 2;
            while (k < kMaxQpDeltaBins && decode_decision(e, &c[3])) ++k;
        }
    }
    const int32_t delta = (k & 1) ? (k + 1) / 2 : -(k / 2);
    *value = delta;
    if (delta < kMinQpDelta || delta > kMaxQpDelta) {
        record_error(slice->slice_error, ERR_SLICE_QP);
        return false;
    }
    return true;
}

void read_cbp_qp_residual(WorkerContext* ctx) {
    SliceContext* slice = ctx->slice;
    MacroblockRecord* mb = current_mb(ctx);
    const int cbp = read_coded_block_pattern(ctx);
    mb->cbp = cbp;
    if (cbp == 0) {
        slice->last_mb_qp_delta = 0;
        mb->qp = slice->QPY;
        return;
    }
    int32_t delta = 0;
    if (read_mb_qp_delta(slice, &delta)) {
        slice->QPY = wrap_qp_y(slice->QPY, delta);
    }
    mb->mb_qp_delta = delta;
    slice->last_mb_qp_delta = delta;
    mb->qp = slice->QPY;

    if (!read_cabac_luma_residual(ctx, cbp, slice->QPY + kQpBdOffsetY)) return;
    if (cbp >= 16) read_cabac_chroma_residual(ctx, cbp);
}

// I_PCM samples: 256 luma, 64 Cb and 64 Cr samples of 10 bits from the byte boundary that
// follows the mb_type bins, then a fresh engine start (clause 9.3.1.2).
void read_pcm_samples(SliceBitstream*, WorkerContext* ctx) {
    CabacEngine* e = engine(ctx);
    constexpr int kCount = 256 + 2 * 64;
    uint16_t samples[kCount];
    for (int i = 0; i < kCount; ++i) samples[i] = static_cast<uint16_t>(cabac_read_raw_bits(e, 10, i == 0));
    ctx->instance->call_kernels.pcm_store(ctx, samples);
    cabac_restart(e);
}

const EntropyOps kCabacOps = {check_end_of_slice, read_mb_field_flag,   prepare_mb,      read_mb_type,
                               read_transform_flag, read_cbp_qp_residual, read_pcm_samples, read_intra_mode,
                               read_chroma_pred_mode};

}  // namespace

const EntropyOps& cabac_entropy_ops() { return kCabacOps; }
