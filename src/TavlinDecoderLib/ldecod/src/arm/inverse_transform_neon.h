// NEON bodies of the residual kernels (H.264 clauses 8.5.12.2 and 8.5.13.2), shared by the
// 8x8 kernel and the chroma 4x4 store. Wrapping 32-bit lanes, the residual saturated to 16
// bits, a wrapping 16-bit sum with the prediction, then the clip: the plain forms' rules.
#pragma once
#include <arm_neon.h>

#include "recon/inverse_transform.h"

namespace {

struct Rows8Neon {
    int32x4_t v[8];
};

// One-dimensional 8-point inverse transform of four independent lanes.
inline void idct8_lanes_neon(const Rows8Neon& d, Rows8Neon& out) {
    const int32x4_t a0 = vaddq_s32(d.v[0], d.v[4]);
    const int32x4_t a4 = vsubq_s32(d.v[0], d.v[4]);
    const int32x4_t a2 = vsubq_s32(vshrq_n_s32(d.v[2], 1), d.v[6]);
    const int32x4_t a6 = vaddq_s32(d.v[2], vshrq_n_s32(d.v[6], 1));
    const int32x4_t b0 = vaddq_s32(a0, a6), b6 = vsubq_s32(a0, a6);
    const int32x4_t b2 = vaddq_s32(a4, a2), b4 = vsubq_s32(a4, a2);
    const int32x4_t a1 = vsubq_s32(vsubq_s32(vsubq_s32(d.v[5], d.v[3]), d.v[7]), vshrq_n_s32(d.v[7], 1));
    const int32x4_t a3 = vsubq_s32(vsubq_s32(vaddq_s32(d.v[1], d.v[7]), d.v[3]), vshrq_n_s32(d.v[3], 1));
    const int32x4_t a5 = vaddq_s32(vaddq_s32(vsubq_s32(d.v[7], d.v[1]), d.v[5]), vshrq_n_s32(d.v[5], 1));
    const int32x4_t a7 = vaddq_s32(vaddq_s32(vaddq_s32(d.v[3], d.v[5]), d.v[1]), vshrq_n_s32(d.v[1], 1));
    const int32x4_t b1 = vaddq_s32(a1, vshrq_n_s32(a7, 2));
    const int32x4_t b7 = vsubq_s32(a7, vshrq_n_s32(a1, 2));
    const int32x4_t b3 = vaddq_s32(a3, vshrq_n_s32(a5, 2));
    const int32x4_t b5 = vsubq_s32(vshrq_n_s32(a3, 2), a5);
    out.v[0] = vaddq_s32(b0, b7);
    out.v[1] = vaddq_s32(b2, b5);
    out.v[2] = vaddq_s32(b4, b3);
    out.v[3] = vaddq_s32(b6, b1);
    out.v[4] = vsubq_s32(b6, b1);
    out.v[5] = vsubq_s32(b4, b3);
    out.v[6] = vsubq_s32(b2, b5);
    out.v[7] = vsubq_s32(b0, b7);
}

// Four rows of four 32-bit lanes transposed in place.
inline void transpose4_neon(int32x4_t& r0, int32x4_t& r1, int32x4_t& r2, int32x4_t& r3) {
    const int32x4_t t0 = vtrn1q_s32(r0, r1), t1 = vtrn2q_s32(r0, r1);
    const int32x4_t t2 = vtrn1q_s32(r2, r3), t3 = vtrn2q_s32(r2, r3);
    r0 = vreinterpretq_s32_s64(vtrn1q_s64(vreinterpretq_s64_s32(t0), vreinterpretq_s64_s32(t2)));
    r1 = vreinterpretq_s32_s64(vtrn1q_s64(vreinterpretq_s64_s32(t1), vreinterpretq_s64_s32(t3)));
    r2 = vreinterpretq_s32_s64(vtrn2q_s64(vreinterpretq_s64_s32(t0), vreinterpretq_s64_s32(t2)));
    r3 = vreinterpretq_s32_s64(vtrn2q_s64(vreinterpretq_s64_s32(t1), vreinterpretq_s64_s32(t3)));
}

// (h + 32) >> 6 of eight 32-bit lanes, saturated to 16 bits.
inline int16x8_t round_pack_neon(int32x4_t lo, int32x4_t hi) {
    const int32x4_t k32 = vdupq_n_s32(32);
    return vcombine_s16(vqmovn_s32(vshrq_n_s32(vaddq_s32(lo, k32), 6)), vqmovn_s32(vshrq_n_s32(vaddq_s32(hi, k32), 6)));
}

inline int16x8_t clip_sample_neon(int16x8_t u) { return vminq_s16(vmaxq_s16(u, vdupq_n_s16(0)), vdupq_n_s16(kSampleMax)); }

// Chroma 8-bit copy: (u + 1 + (u > 512)) >> 2, saturated to 255 (u is 0..1023).
inline uint8x8_t chroma_8bit_neon(int16x8_t u) {
    const uint16x8_t w = vreinterpretq_u16_s16(u);
    const uint16x8_t above = vcgtq_u16(w, vdupq_n_u16(512));  // all ones where u > 512
    return vqmovn_u16(vshrq_n_u16(vsubq_u16(vaddq_u16(w, vdupq_n_u16(1)), above), 2));
}

inline void store_4_bytes_neon(uint8_t* dst, uint8x8_t v, int lane_pair) {
    if (lane_pair == 0)
        vst1_lane_u32(reinterpret_cast<uint32_t*>(dst), vreinterpret_u32_u8(v), 0);
    else
        vst1_lane_u32(reinterpret_cast<uint32_t*>(dst), vreinterpret_u32_u8(v), 1);
}

// Rows y and y + 1 of a 4x4 block: residuals r (two rows of four) added to the prediction
// rows p, clipped and stored, with the 8-bit copies that are asked for.
inline void store_4x4_rows_neon(int16x8_t r, int16x8_t p, uint16_t* dst16, ptrdiff_t stride16, uint8_t* const dst8[4],
                                int y) {
    const int16x8_t u = clip_sample_neon(vaddq_s16(p, r));
    vst1_u16(dst16 + y * stride16, vreinterpret_u16_s16(vget_low_s16(u)));
    vst1_u16(dst16 + (y + 1) * stride16, vreinterpret_u16_s16(vget_high_s16(u)));
    if (dst8[y] || dst8[y + 1]) {
        const uint8x8_t e = chroma_8bit_neon(u);
        if (dst8[y]) store_4_bytes_neon(dst8[y], e, 0);
        if (dst8[y + 1]) store_4_bytes_neon(dst8[y + 1], e, 1);
    }
}

inline void idct4_lanes_neon(int32x4_t d0, int32x4_t d1, int32x4_t d2, int32x4_t d3, int32x4_t out[4]) {
    const int32x4_t e0 = vaddq_s32(d0, d2), e1 = vsubq_s32(d0, d2);
    const int32x4_t e2 = vsubq_s32(vshrq_n_s32(d1, 1), d3);
    const int32x4_t e3 = vaddq_s32(d1, vshrq_n_s32(d3, 1));
    out[0] = vaddq_s32(e0, e3);
    out[1] = vaddq_s32(e1, e2);
    out[2] = vsubq_s32(e1, e2);
    out[3] = vsubq_s32(e0, e3);
}

// Prediction rows given as four row pointers.
struct PredRowPointersNeon {
    const uint16_t* const* rows;
    int16x8_t pair(int y) const {
        return vreinterpretq_s16_u16(vcombine_u16(vld1_u16(rows[y]), vld1_u16(rows[y + 1])));
    }
};

// `pred.pair(y)` gives prediction rows y and y + 1. A block whose coefficients but c[0] are
// zero has the residual (c[0] + 32) >> 6 throughout, as the full transform computes it.
template <class Pred>
inline void add_idct4x4_pred_neon(const int32_t* coeffs, const Pred& pred, uint16_t* dst16, ptrdiff_t stride16,
                                  uint8_t* const dst8[4]) {
    const int32x4_t c0 = vld1q_s32(coeffs), c1 = vld1q_s32(coeffs + 4), c2 = vld1q_s32(coeffs + 8),
                    c3 = vld1q_s32(coeffs + 12);
    const int32x4_t ac = vorrq_s32(vorrq_s32(vsetq_lane_s32(0, c0, 0), c1), vorrq_s32(c2, c3));
    if (vmaxvq_u32(vreinterpretq_u32_s32(ac)) == 0) {
        const int32x4_t dc = vdupq_laneq_s32(c0, 0);
        const int16x8_t r = round_pack_neon(dc, dc);
        store_4x4_rows_neon(r, pred.pair(0), dst16, stride16, dst8, 0);
        store_4x4_rows_neon(r, pred.pair(2), dst16, stride16, dst8, 2);
        return;
    }
    int32x4_t f[4];
    idct4_lanes_neon(c0, c1, c2, c3, f);
    transpose4_neon(f[0], f[1], f[2], f[3]);  // f[y]: row y, lanes x
    int32x4_t h[4];
    idct4_lanes_neon(f[0], f[1], f[2], f[3], h);
    store_4x4_rows_neon(round_pack_neon(h[0], h[1]), pred.pair(0), dst16, stride16, dst8, 0);
    store_4x4_rows_neon(round_pack_neon(h[2], h[3]), pred.pair(2), dst16, stride16, dst8, 2);
}

}  // namespace
