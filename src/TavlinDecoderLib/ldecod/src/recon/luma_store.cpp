#include "recon/luma_store.h"

#include <cstddef>
#include <initializer_list>

#include "api/decoder_instance.h"
#include "mb/worker_context.h"
#include "recon/inverse_transform.h"
#include "recon/recon_geometry.h"

namespace {

template <Add8x8Fn kAdd, LumaOutput kOutput>
void luma_store(int block_x, int block_y, const int16_t* const pred_rows[8], WorkerContext* ctx) {
    const DecoderInstance* inst = ctx->instance;
    const MacroblockRecord* mb = current_mb(ctx);
    const PicturePlanes* pic = &inst->picture;
    const MbRows rows = mb_rows(mb->luma_y, 16, mb, ctx->slice->CurrMbAddr);
    const int32_t r0 = rows.first + block_y * rows.step;
    const int32_t x = mb->luma_x + block_x;
    const ptrdiff_t lw = inst->geometry.luma_width;
    const int32_t* coeffs = ctx->luma_coeffs + ((block_x >> 3) * 2 + (block_y >> 3)) * 64;
    uint16_t* dst16 = pic->y16 + r0 * lw + x;
    if constexpr (kOutput == LumaOutput::k10bit) {
        kAdd(coeffs, pred_rows, dst16, rows.step * lw, nullptr);
    } else {
        uint8_t* dst8[8];
        for (int y = 0; y < 8; ++y) dst8[y] = luma_row_8bit<kOutput>(pic->y8, r0 + y * rows.step, lw, x);
        kAdd(coeffs, pred_rows, dst16, rows.step * lw, dst8);
    }
}

template <Add8x8Fn kAdd>
Luma8x8StoreFn for_output(LumaOutput output) {
    switch (output) {
        case LumaOutput::k10bit: return luma_store<kAdd, LumaOutput::k10bit>;
        case LumaOutput::k8bit: return luma_store<kAdd, LumaOutput::k8bit>;
        case LumaOutput::kPlanar: break;
    }
    return luma_store<kAdd, LumaOutput::kPlanar>;
}

}  // namespace

Luma8x8StoreFn luma_store_variant(LumaOutput output, KernelIsa isa) {
    switch (isa) {
        case KernelIsa::kPlain: return for_output<add_idct8x8_c>(output);
        case KernelIsa::kSse2: return for_output<add_idct8x8_sse2>(output);
        case KernelIsa::kSse3: return for_output<add_idct8x8_sse3>(output);
        case KernelIsa::kAvx2: break;
    }
    return for_output<add_idct8x8_avx2>(output);
}

void luma_store_variants(KernelIsa isa, Luma8x8StoreFn out[kLumaOutputCount]) {
    for (LumaOutput o : {LumaOutput::k10bit, LumaOutput::k8bit, LumaOutput::kPlanar})
        out[static_cast<int>(o)] = luma_store_variant(o, isa);
}
