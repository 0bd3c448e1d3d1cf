/*
 * Adds the residual of one 4x4 chroma block to its prediction and stores the sum in the 16-bit
 * plane and, where the output path has one, in an 8-bit plane. The bit depth, output format and
 * processor flags are reduced once to a pair of function pointers, one for a flat prediction and
 * one for a buffered one. Both only shape the prediction into four row pointers and leave the
 * destination to store_block. Output path and transform are template arguments, so no block has to
 * choose them again.
 */
#include "chroma_store.h"

#include <cstddef>

#include "chroma_intra.h"
#include "cpu_features.h"
#include "inverse_transform.h"
#include "macroblock.h"
#include "recon_geometry.h"

namespace {

// 8-bit destination of picture chroma row `row`, or null when the output path has none.
template <ChromaOutput kOutput>
uint8_t* row_8bit(uint8_t* plane8, int32_t row, ptrdiff_t cw, int32_t x, bool field) {
    switch (kOutput) {
        case ChromaOutput::k10bit: return nullptr;
        case ChromaOutput::k8bit: return plane8 + row * cw + x;
        case ChromaOutput::kPlanar420: return row < kPlanarChromaRows420 ? plane8 + row * cw + x : nullptr;
        case ChromaOutput::kPlanar422: break;
    }
    // 4:2:2 to planar 4:2:0 keeps the odd picture rows: output row row / 2. A frame
    // macroblock writes the odd row right after the even one, so only the odd row is
    // written; a field macroblock writes every row (the bottom field, decoded after the
    // top one, replaces its values).
    if (row >= kPlanarChromaRows422 || (!field && !(row & 1))) return nullptr;
    // Rows 4 and 5 of a field macroblock both land in output row 2, whereas a frame macroblock
    // gets null for row 4 and writes row 5 there.
    return plane8 + (row >> 1) * cw + x;
}

template <Add4x4Fn kAdd, ChromaOutput kOutput>
void store_block(WorkerContext* ctx, int comp, int bx, int by, const uint16_t* const pred[4]) {
    const DecoderInstance* inst = ctx->instance;
    const MacroblockRecord* mb = current_mb(ctx);
    const PicturePlanes* pic = inst->picture;
    const MbRows rows = mb_rows(mb->chroma_y, inst->MbHeightC, mb, ctx->slice->CurrMbAddr);
    // Block rows are rows.step picture rows apart, so the offset of block row `by` is scaled too:
    // with first 17, step 2 and by 1 the block covers rows 25, 27, 29 and 31.
    const int32_t r0 = rows.first + 4 * by * rows.step;
    const int32_t x = mb->chroma_x + 4 * bx;
    const ptrdiff_t cw = inst->chroma_width;
    uint8_t* plane8 = comp ? pic->cr8 : pic->cb8;
    uint8_t* dst8[4];
    // Each row is resolved on its own because planar output can leave out single rows; kAdd
    // therefore has to accept null entries in dst8.
    for (int y = 0; y < 4; ++y)
        dst8[y] = row_8bit<kOutput>(plane8, r0 + y * rows.step, cw, x, mb->mb_field_decoding_flag != 0);
    uint16_t* plane16 = comp ? pic->cr16 : pic->cb16;
    kAdd(chroma_block_coeffs(ctx, comp, bx, by), pred, plane16 + r0 * cw + x, rows.step * cw, dst8);
}

template <Add4x4Fn kAdd, ChromaOutput kOutput>
void from_dc(WorkerContext* ctx, int comp, int bx, int by, int pred) {
    const uint16_t v = static_cast<uint16_t>(pred);
    // One row of four equal samples serves as all four prediction rows, so a flat block needs no
    // 16-sample copy.
    const uint16_t row[4] = {v, v, v, v};
    const uint16_t* const rows[4] = {row, row, row, row};
    store_block<kAdd, kOutput>(ctx, comp, bx, by, rows);
}

template <Add4x4Fn kAdd, ChromaOutput kOutput>
void from_pred(WorkerContext* ctx, int comp, int bx, int by, int pred_block) {
    const uint16_t* p = ctx->slice->chroma_pred_buffer[pred_block];
    const uint16_t* const rows[4] = {p, p + 4, p + 8, p + 12};
    store_block<kAdd, kOutput>(ctx, comp, bx, by, rows);
}

template <Add4x4Fn kAdd, ChromaOutput kOutput>
constexpr ChromaBlockReconstruct pair() {
    return {from_dc<kAdd, kOutput>, from_pred<kAdd, kOutput>};
}

template <Add4x4Fn kAdd>
ChromaBlockReconstruct for_output(ChromaOutput output) {
    switch (output) {
        case ChromaOutput::k10bit: return pair<kAdd, ChromaOutput::k10bit>();
        case ChromaOutput::k8bit: return pair<kAdd, ChromaOutput::k8bit>();
        case ChromaOutput::kPlanar420: return pair<kAdd, ChromaOutput::kPlanar420>();
        case ChromaOutput::kPlanar422: break;
    }
    return pair<kAdd, ChromaOutput::kPlanar422>();
}

}  // namespace

ChromaBlockReconstruct chroma_store_variant(ChromaOutput output, bool sse2) {
    return sse2 ? for_output<add_idct4x4_sse2>(output) : for_output<add_idct4x4_c>(output);
}

ChromaBlockReconstruct select_chroma_block_store(int bit_depth, int output_format, int chroma_format_idc,
                                                 uint32_t cpu_flags) {
    ChromaOutput output = bit_depth == 8 ? ChromaOutput::k8bit : ChromaOutput::k10bit;
    // Planar output overrides the choice by bit depth, so an 8-bit stream takes a planar path as
    // well. Any chroma_format_idc other than 2 is handled as 4:2:0.
    if (output_format == 2) output = chroma_format_idc == 2 ? ChromaOutput::kPlanar422 : ChromaOutput::kPlanar420;
    return chroma_store_variant(output, (cpu_flags & CPU_SSE2) != 0);
}
