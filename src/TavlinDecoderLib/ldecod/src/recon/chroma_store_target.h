// The destinations of a component's chroma 4x4 blocks and the store pairs built on a kernel, shared by
// the plain store (recon/chroma_store.cpp) and the SIMD ones (x86/). A kernel class provides
// from_value(coeffs, v, dst16, stride16, dst8) and from_block(coeffs, p, dst16, stride16,
// dst8): the block's residual added to one predicted value or to a contiguous 4x4 block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "api/decoder_instance.h"
#include "mb/worker_context.h"
#include "recon/recon_geometry.h"

// Where component comp of the current macroblock goes: its first 10-bit row, the step between
// its rows (two picture rows for a field macroblock), and what its 8-bit rows are found from.
struct ChromaDestination {
    uint16_t* dst16;
    ptrdiff_t stride16;
    uint8_t* plane8;
    ptrdiff_t width;  // samples per picture row
    int32_t x;        // the macroblock's first chroma column
    int32_t height;   // MbHeightC
    MbRows rows;
    bool field;
};
inline ChromaDestination chroma_destination(WorkerContext* ctx, int comp) {
    const DecoderInstance* inst = ctx->instance;
    const MacroblockRecord* mb = current_mb(ctx);
    const PicturePlanes* pic = &inst->picture;
    ChromaDestination d;
    d.height = ctx->mode->MbHeightC;
    d.rows = mb_rows(mb->chroma_y, d.height, mb, ctx->slice->CurrMbAddr);
    d.width = inst->geometry.chroma_width;
    d.stride16 = d.rows.step * d.width;
    d.field = mb->mb_field_decoding_flag != 0;
    d.x = mb->chroma_x;
    d.dst16 = (comp ? pic->cr16 : pic->cb16) + d.rows.first * d.width + d.x;
    d.plane8 = comp ? pic->cr8 : pic->cb8;
    return d;
}
// The 8-bit row of row y (0..3) of block row by, at column x.
template <ChromaOutput kOutput>
inline uint8_t* chroma_destination_row8(const ChromaDestination& d, int by, int y, int32_t x) {
    return chroma_row_8bit<kOutput>(d.plane8, d.rows.first + (4 * by + y) * d.rows.step, d.width, x, d.field);
}

// The blocks of component comp of the current macroblock, block row by block row: the
// destination rows are found once per component, each block's 8-bit rows once per block row.
// store_block(k, coeffs, dst16, stride16, dst8) stores block k = 2 by + bx.
template <ChromaOutput kOutput, class StoreBlock>
inline void chroma_store_blocks(WorkerContext* ctx, int comp, const StoreBlock& store_block) {
    const ChromaDestination d = chroma_destination(ctx, comp);
    uint16_t* dst16 = d.dst16;
    for (int by = 0; by < d.height / 4; ++by, dst16 += 4 * d.stride16) {
        uint8_t* dst8[2][4] = {};
        if constexpr (kOutput != ChromaOutput::k10bit) {
            for (int y = 0; y < 4; ++y)
                for (int bx = 0; bx < 2; ++bx) dst8[bx][y] = chroma_destination_row8<kOutput>(d, by, y, d.x + 4 * bx);
        }
        for (int bx = 0; bx < 2; ++bx)
            store_block(2 * by + bx, chroma_block_coeffs(ctx, comp, bx, by), dst16 + 4 * bx, d.stride16, dst8[bx]);
    }
}

template <class Kernel, ChromaOutput kOutput>
void chroma_store_from_dc(WorkerContext* ctx, int comp, const int* dc) {
    chroma_store_blocks<kOutput>(ctx, comp, [dc](int k, const int32_t* coeffs, uint16_t* dst16, ptrdiff_t stride16,
                                                 uint8_t* const dst8[4]) {
        Kernel::from_value(coeffs, static_cast<uint16_t>(dc[k]), dst16, stride16, dst8);
    });
}

template <class Kernel, ChromaOutput kOutput>
void chroma_store_from_pred(WorkerContext* ctx, int comp) {
    const uint16_t(*pred)[16] = ctx->slice->chroma_pred_buffer + comp * ctx->mode->MbHeightC / 2;
    chroma_store_blocks<kOutput>(ctx, comp, [pred](int k, const int32_t* coeffs, uint16_t* dst16, ptrdiff_t stride16,
                                                   uint8_t* const dst8[4]) {
        Kernel::from_block(coeffs, pred[k], dst16, stride16, dst8);
    });
}

template <class Kernel, ChromaOutput kOutput>
constexpr ChromaBlockStore chroma_store_pair() {
    return {chroma_store_from_dc<Kernel, kOutput>, chroma_store_from_pred<Kernel, kOutput>};
}

// Every output kind's pair on Kernel, into out[ChromaOutput].
template <class Kernel>
void fill_chroma_stores(ChromaBlockStore out[kChromaOutputCount]) {
    out[static_cast<int>(ChromaOutput::k10bit)] = chroma_store_pair<Kernel, ChromaOutput::k10bit>();
    out[static_cast<int>(ChromaOutput::k8bit)] = chroma_store_pair<Kernel, ChromaOutput::k8bit>();
    out[static_cast<int>(ChromaOutput::kPlanar420)] = chroma_store_pair<Kernel, ChromaOutput::kPlanar420>();
    out[static_cast<int>(ChromaOutput::kPlanar422)] = chroma_store_pair<Kernel, ChromaOutput::kPlanar422>();
}
