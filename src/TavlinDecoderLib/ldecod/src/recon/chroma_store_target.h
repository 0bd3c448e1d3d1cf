// The destination of one chroma 4x4 block and the store pairs built on a kernel, shared by
// the plain store (recon/chroma_store.cpp) and the SIMD ones (x86/). A kernel class provides
// from_value(coeffs, v, dst16, stride16, dst8) and from_block(coeffs, p, dst16, stride16,
// dst8): the block's residual added to one predicted value or to a contiguous 4x4 block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "api/decoder_instance.h"
#include "mb/worker_context.h"
#include "recon/recon_geometry.h"

// Destination of block (bx, by) of component comp of the current macroblock.
template <ChromaOutput kOutput>
struct ChromaBlockTarget {
    const int32_t* coeffs;
    uint16_t* dst16;
    ptrdiff_t stride16;
    uint8_t* dst8[4];

    ChromaBlockTarget(WorkerContext* ctx, int comp, int bx, int by) {
        const DecoderInstance* inst = ctx->instance;
        const MacroblockRecord* mb = current_mb(ctx);
        const PicturePlanes* pic = &inst->picture;
        const MbRows rows = mb_rows(mb->chroma_y, ctx->mode->MbHeightC, mb, ctx->slice->CurrMbAddr);
        const int32_t r0 = rows.first + 4 * by * rows.step;
        const int32_t x = mb->chroma_x + 4 * bx;
        const ptrdiff_t cw = inst->geometry.chroma_width;
        if (kOutput != ChromaOutput::k10bit) {
            uint8_t* plane8 = comp ? pic->cr8 : pic->cb8;
            for (int y = 0; y < 4; ++y)
                dst8[y] = chroma_row_8bit<kOutput>(plane8, r0 + y * rows.step, cw, x, mb->mb_field_decoding_flag != 0);
        } else {
            dst8[0] = dst8[1] = dst8[2] = dst8[3] = nullptr;
        }
        coeffs = chroma_block_coeffs(ctx, comp, bx, by);
        dst16 = (comp ? pic->cr16 : pic->cb16) + r0 * cw + x;
        stride16 = rows.step * cw;
    }
};

template <class Kernel, ChromaOutput kOutput>
void chroma_store_from_dc(WorkerContext* ctx, int comp, int bx, int by, int pred) {
    const ChromaBlockTarget<kOutput> t(ctx, comp, bx, by);
    Kernel::from_value(t.coeffs, static_cast<uint16_t>(pred), t.dst16, t.stride16, t.dst8);
}

template <class Kernel, ChromaOutput kOutput>
void chroma_store_from_pred(WorkerContext* ctx, int comp, int bx, int by, int pred_block) {
    const ChromaBlockTarget<kOutput> t(ctx, comp, bx, by);
    Kernel::from_block(t.coeffs, ctx->slice->chroma_pred_buffer[pred_block], t.dst16, t.stride16, t.dst8);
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
