#include "recon/pcm.h"

#include <cstddef>
#include <cstring>

#include "mb/macroblock.h"

namespace {

inline uint8_t pcm_to_8bit(uint16_t v) {
    const int e = (v + 2) >> 2;
    return static_cast<uint8_t>(e > 255 ? 255 : e);
}

// Picture row of sample row r of a macroblock whose first row (frame order) is `origin`,
// `height` rows tall: frame, top field or bottom field macroblock.
inline int pcm_row(int origin, int r, int height, bool field, bool bottom) {
    if (!field) return origin + r;
    return bottom ? origin - height + 1 + 2 * r : origin + 2 * r;
}

}  // namespace

void store_pcm_samples(WorkerContext* ctx, const uint16_t* samples, bool planar) {
    const DecoderInstance* inst = ctx->instance;
    const MacroblockRecord* mb = current_mb(ctx);
    const PicturePlanes* pic = inst->picture;
    const bool field = mb->mb_field_decoding_flag != 0;
    const bool bottom = (ctx->slice->CurrMbAddr & 1) != 0;
    const int lw = inst->luma_width;
    const int cw = inst->chroma_width;
    const int mbh_c = inst->MbHeightC;

    for (int r = 0; r < 16; ++r) {
        const int row = pcm_row(mb->luma_y, r, 16, field, bottom);
        uint16_t* d16 = pic->y16 + static_cast<std::ptrdiff_t>(row) * lw + mb->luma_x;
        std::memcpy(d16, samples + 16 * r, 16 * sizeof(uint16_t));
        if (planar && row >= 1080) continue;
        uint8_t* d8 = pic->y8 + static_cast<std::ptrdiff_t>(row) * lw + mb->luma_x;
        for (int c = 0; c < 16; ++c) d8[c] = pcm_to_8bit(samples[16 * r + c]);
    }
    const uint16_t* chroma = samples + 256;
    for (int comp = 0; comp < 2; ++comp) {
        uint16_t* p16 = comp == 0 ? pic->cb16 : pic->cr16;
        uint8_t* p8 = comp == 0 ? pic->cb8 : pic->cr8;
        for (int r = 0; r < mbh_c; ++r) {
            const uint16_t* src = chroma + (comp * mbh_c + r) * 8;
            const int row = pcm_row(mb->chroma_y, r, mbh_c, field, bottom);
            std::memcpy(p16 + static_cast<std::ptrdiff_t>(row) * cw + mb->chroma_x, src, 8 * sizeof(uint16_t));
            int row8 = row;
            if (planar) {
                if (inst->chroma_format_idc == 2) {
                    if (row >= 1080) continue;
                    row8 = row / 2;  // 4:2:2 reduced to 4:2:0: the later-written row remains
                } else if (row >= 540) {
                    continue;
                }
            }
            uint8_t* d8 = p8 + static_cast<std::ptrdiff_t>(row8) * cw + mb->chroma_x;
            for (int c = 0; c < 8; ++c) d8[c] = pcm_to_8bit(src[c]);
        }
    }
}

void finish_pcm_macroblock(WorkerContext* ctx) {
    const DecoderInstance* inst = ctx->instance;
    MacroblockRecord* mb = current_mb(ctx);
    mb->qp = 0;  // the slice's QPY is unchanged: the next macroblock predicts from it
    if (inst->total_coeff_map)
        std::memset(inst->total_coeff_map + static_cast<std::ptrdiff_t>(ctx->slice->CurrMbAddr) * 128, 16, 32);
    ctx->slice->last_mb_qp_delta = 0;
}
