/*
 * Stores the samples of an I_PCM macroblock straight into the picture, with no prediction or
 * residual, and then sets the state that later macroblocks rely on. The store copies 16-bit rows
 * unchanged and converts an 8-bit copy where the output kind supplies a row. Output kinds are
 * template arguments, so pcm_store_variant settles them once and not per row.
 */
#include "recon/pcm.h"

#include <cstddef>
#include <cstring>

#include "api/decoder_instance.h"
#include "common/sample_conversion.h"
#include "recon/recon_geometry.h"

namespace {

template <LumaOutput kLuma, ChromaOutput kChroma>
void store_pcm_samples(WorkerContext* ctx, const uint16_t* samples) {
    const DecoderInstance* inst = ctx->instance;
    const MacroblockRecord* mb = current_mb(ctx);
    const PicturePlanes* pic = &inst->picture;
    const int32_t addr = ctx->slice->CurrMbAddr;
    const bool field = mb->mb_field_decoding_flag != 0;
    const ptrdiff_t lw = inst->geometry.luma_width;
    const ptrdiff_t cw = inst->geometry.chroma_width;
    const int mbh_c = ctx->mode->MbHeightC;

    const MbRows luma = mb_rows(mb->luma_y, 16, mb, addr);
    for (int r = 0; r < 16; ++r) {
        const int32_t row = luma.first + r * luma.step;
        // Rows are copied one at a time because consecutive macroblock rows lie luma.step picture
        // rows apart.
        std::memcpy(pic->y16 + row * lw + mb->luma_x, samples + 16 * r, 16 * sizeof(uint16_t));
        if (uint8_t* d8 = luma_row_8bit<kLuma>(pic->y8, row, lw, mb->luma_x))
            for (int c = 0; c < 16; ++c) d8[c] = luma_to_8bit(samples[16 * r + c]);
    }
    const MbRows chroma = mb_rows(mb->chroma_y, mbh_c, mb, addr);
    for (int comp = 0; comp < 2; ++comp) {
        uint16_t* p16 = comp == 0 ? pic->cb16 : pic->cr16;
        uint8_t* p8 = comp == 0 ? pic->cb8 : pic->cr8;
        for (int r = 0; r < mbh_c; ++r) {
            // Cb follows the 256 luma samples and Cr follows Cb: with mbh_c = 8 Cr starts at 256 +
            // 64 = 320, with 16 at 384.
            const uint16_t* src = samples + 256 + (comp * mbh_c + r) * 8;
            const int32_t row = chroma.first + r * chroma.step;
            std::memcpy(p16 + row * cw + mb->chroma_x, src, 8 * sizeof(uint16_t));
            // I_PCM chroma takes the luma rounding rule.
            if (uint8_t* d8 = chroma_row_8bit<kChroma>(p8, row, cw, mb->chroma_x, field))
                for (int c = 0; c < 8; ++c) d8[c] = luma_to_8bit(src[c]);
        }
    }
}

}  // namespace

PcmStoreFn pcm_store_variant(PcmOutput output) {
    switch (output) {
        case PcmOutput::kOwnPlanes: return store_pcm_samples<LumaOutput::k8bit, ChromaOutput::k8bit>;
        case PcmOutput::kPlanar420: return store_pcm_samples<LumaOutput::kPlanar, ChromaOutput::kPlanar420>;
        case PcmOutput::kPlanar422: break;
    }
    // Handles kPlanar422, the one kind that leaves the switch.
    return store_pcm_samples<LumaOutput::kPlanar, ChromaOutput::kPlanar422>;
}

void finish_pcm_macroblock(WorkerContext* ctx) {
    MacroblockRecord* mb = current_mb(ctx);
    mb->qp = 0;  // the slice's QPY is unchanged: the next macroblock predicts from it
    // The map holds 128 bytes per macroblock, of which the first 32 are set to 16: H.264 counts an
    // I_PCM block as having 16 coefficients when a neighbour derives its context. Without a map
    // there is nothing to update.
    if (uint8_t* counts = ctx->tables->total_coeff_map)
        std::memset(counts + static_cast<std::ptrdiff_t>(ctx->slice->CurrMbAddr) * 128, 16, 32);
    // I_PCM carries no mb_qp_delta, so the value of an earlier macroblock must not remain here.
    ctx->slice->last_mb_qp_delta = 0;
}
