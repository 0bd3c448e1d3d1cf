// NEON forms of the residual kernels.
#include "arm/inverse_transform_neon.h"

// Columns x of the 8x8 block are contiguous (coeffs[8x + y]), so the row transforms run
// lane-wise over y; a transpose then puts x in the lanes for the column transforms, whose
// results are the output rows.
void add_idct8x8_neon(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[8]) {
    Rows8Neon in[2], g[2];
    for (int x = 0; x < 8; ++x) {
        in[0].v[x] = vld1q_s32(coeffs + 8 * x);
        in[1].v[x] = vld1q_s32(coeffs + 8 * x + 4);
    }
    idct8_lanes_neon(in[0], g[0]);  // g[0].v[x]: rows y = 0..3
    idct8_lanes_neon(in[1], g[1]);  // g[1].v[x]: rows y = 4..7
    Rows8Neon w[2];                 // w[h].v[y]: columns x = 4h..4h+3 of row y
    for (int yh = 0; yh < 2; ++yh)
        for (int xh = 0; xh < 2; ++xh) {
            int32x4_t r0 = g[yh].v[4 * xh], r1 = g[yh].v[4 * xh + 1], r2 = g[yh].v[4 * xh + 2], r3 = g[yh].v[4 * xh + 3];
            transpose4_neon(r0, r1, r2, r3);
            w[xh].v[4 * yh] = r0;
            w[xh].v[4 * yh + 1] = r1;
            w[xh].v[4 * yh + 2] = r2;
            w[xh].v[4 * yh + 3] = r3;
        }
    Rows8Neon m[2];
    idct8_lanes_neon(w[0], m[0]);
    idct8_lanes_neon(w[1], m[1]);
    for (int y = 0; y < 8; ++y) {
        const int16x8_t r = round_pack_neon(m[0].v[y], m[1].v[y]);
        const int16x8_t u = clip_sample_neon(vaddq_s16(vld1q_s16(pred[y]), r));
        vst1q_u16(dst16 + y * stride16, vreinterpretq_u16_s16(u));
        if (dst8 && dst8[y]) {
            // min(255, (u + 2) >> 2)
            const uint16x8_t e = vshrq_n_u16(vaddq_u16(vreinterpretq_u16_s16(u), vdupq_n_u16(2)), 2);
            vst1_u8(dst8[y], vqmovn_u16(e));
        }
    }
}

void add_idct4x4_neon(const int32_t* coeffs, const uint16_t* const pred[4], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[4]) {
    add_idct4x4_pred_neon(coeffs, PredRowPointersNeon{pred}, dst16, stride16, dst8);
}
