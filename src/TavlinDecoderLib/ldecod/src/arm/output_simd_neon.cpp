// NEON band writers: 8 pixel pairs per step from the 16-bit planes, 16 from the 8-bit planes,
// the luma pairs split by de-interleaving loads and the output formed by interleaving stores
// (Y0 Cb Y1 Cr or Cb Y0 Cr Y1). aarch64 Linux is little-endian, so the 16-bit lanes stored
// are the output's little-endian words. The remaining pairs of a row go through the plain
// kernels.
#include <arm_neon.h>

#include "output/output_kernels.h"

namespace {

inline uint16x8_t clamp10(uint16x8_t v) { return vminq_u16(vmaxq_u16(v, vdupq_n_u16(kMin10)), vdupq_n_u16(kMax10)); }
inline uint8x16_t clamp8(uint8x16_t v) { return vminq_u8(vmaxq_u8(v, vdupq_n_u8(kMin8)), vdupq_n_u8(kMax8)); }

// Eight 10-bit pixel pairs (y.val[0]: Y0 of each pair, y.val[1]: Y1); 64 bytes out.
template <OutputKind K>
inline void store_pairs16_x8(uint8_t* out, uint16x8x2_t y, uint16x8_t cb, uint16x8_t cr) {
    uint16x8_t y0 = clamp10(y.val[0]), y1 = clamp10(y.val[1]);
    cb = clamp10(cb);
    cr = clamp10(cr);
    if constexpr (K == kV216) {
        y0 = vshlq_n_u16(y0, 6);
        y1 = vshlq_n_u16(y1, 6);
        cb = vshlq_n_u16(cb, 6);
        cr = vshlq_n_u16(cr, 6);
    }
    uint16x8x4_t v;
    if constexpr (is_yuy2_kind(K)) {
        v.val[0] = y0, v.val[1] = cb, v.val[2] = y1, v.val[3] = cr;
    } else {
        v.val[0] = cb, v.val[1] = y0, v.val[2] = cr, v.val[3] = y1;
    }
    vst4q_u16(reinterpret_cast<uint16_t*>(out), v);
}

// Sixteen 8-bit pixel pairs; 64 bytes out.
template <OutputKind K>
inline void store_pairs8_x16(uint8_t* out, uint8x16x2_t y, uint8x16_t cb, uint8x16_t cr) {
    const uint8x16_t y0 = clamp8(y.val[0]), y1 = clamp8(y.val[1]);
    cb = clamp8(cb);
    cr = clamp8(cr);
    uint8x16x4_t v;
    if constexpr (is_yuy2_kind(K)) {
        v.val[0] = y0, v.val[1] = cb, v.val[2] = y1, v.val[3] = cr;
    } else {
        v.val[0] = cb, v.val[1] = y0, v.val[2] = cr, v.val[3] = y1;
    }
    vst4q_u8(out, v);
}

template <OutputKind K>
void pack_row16_neon(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int pairs, uint8_t* out) {
    int i = 0;
    for (; i + 8 <= pairs; i += 8) store_pairs16_x8<K>(out + 8 * i, vld2q_u16(y + 2 * i), vld1q_u16(cb + i), vld1q_u16(cr + i));
    pack_row16_c<K>(y + 2 * i, cb + i, cr + i, pairs - i, out + 8 * i);
}

template <OutputKind K>
void pack_row8_neon(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs, uint8_t* out) {
    int i = 0;
    for (; i + 16 <= pairs; i += 16) store_pairs8_x16<K>(out + 4 * i, vld2q_u8(y + 2 * i), vld1q_u8(cb + i), vld1q_u8(cr + i));
    pack_row8_c<K>(y + 2 * i, cb + i, cr + i, pairs - i, out + 4 * i);
}

// Weighted sum of two chroma rows; at most 8 x 1023, so 16-bit arithmetic suffices.
inline uint16x8_t chroma_sum(const uint16_t* a, const uint16_t* b, uint16_t wa, uint16_t wb) {
    return vmlaq_n_u16(vmulq_n_u16(vld1q_u16(a), wa), vld1q_u16(b), wb);
}
// (s + 4) >> 3 above 4096, (s + 3) >> 3 otherwise.
inline uint16x8_t sum_to_10bit(uint16x8_t s) {
    const uint16x8_t above = vcgtq_u16(s, vdupq_n_u16(4096));  // all ones: subtracting adds 1
    return vshrq_n_u16(vsubq_u16(vaddq_u16(s, vdupq_n_u16(3)), above), 3);
}
// t = s >> 3, then min(255, (t + 2) >> 2) above 512, (t + 1) >> 2 otherwise.
inline uint8x8_t sum_to_8bit(uint16x8_t s) {
    const uint16x8_t t = vshrq_n_u16(s, 3);
    const uint16x8_t above = vcgtq_u16(t, vdupq_n_u16(512));
    return vqmovn_u16(vshrq_n_u16(vsubq_u16(vaddq_u16(t, vdupq_n_u16(1)), above), 2));
}
// min(255, (y + 2) >> 2)
inline uint8x16_t luma_8bit(uint16x8_t lo, uint16x8_t hi) {
    const uint16x8_t two = vdupq_n_u16(2);
    return vcombine_u8(vqmovn_u16(vshrq_n_u16(vaddq_u16(lo, two), 2)), vqmovn_u16(vshrq_n_u16(vaddq_u16(hi, two), 2)));
}

template <OutputKind K>
void upsample_row_neon(const uint16_t* y, const ChromaTaps& t, int pairs, uint8_t* out) {
    const uint16_t wa = static_cast<uint16_t>(t.weight_a), wb = static_cast<uint16_t>(t.weight_b);
    int i = 0;
    if constexpr (is_8bit_kind(K)) {
        for (; i + 16 <= pairs; i += 16) {
            const uint8x16_t cb = vcombine_u8(sum_to_8bit(chroma_sum(t.cb_a + i, t.cb_b + i, wa, wb)),
                                              sum_to_8bit(chroma_sum(t.cb_a + i + 8, t.cb_b + i + 8, wa, wb)));
            const uint8x16_t cr = vcombine_u8(sum_to_8bit(chroma_sum(t.cr_a + i, t.cr_b + i, wa, wb)),
                                              sum_to_8bit(chroma_sum(t.cr_a + i + 8, t.cr_b + i + 8, wa, wb)));
            const uint16x8x2_t lo = vld2q_u16(y + 2 * i), hi = vld2q_u16(y + 2 * i + 16);
            uint8x16x2_t y8;
            y8.val[0] = luma_8bit(lo.val[0], hi.val[0]);
            y8.val[1] = luma_8bit(lo.val[1], hi.val[1]);
            store_pairs8_x16<K>(out + 4 * i, y8, cb, cr);
        }
    } else {
        for (; i + 8 <= pairs; i += 8) {
            const uint16x8_t cb = sum_to_10bit(chroma_sum(t.cb_a + i, t.cb_b + i, wa, wb));
            const uint16x8_t cr = sum_to_10bit(chroma_sum(t.cr_a + i, t.cr_b + i, wa, wb));
            store_pairs16_x8<K>(out + 8 * i, vld2q_u16(y + 2 * i), cb, cr);
        }
    }
    upsample_row_c<K>(y + 2 * i, advance_taps(t, i), pairs - i, out + 2 * bytes_per_pixel(K) * i);
}

// Format 4: a plane row is the output row (little-endian words): 16 words per step.
void store_words_le_neon(const uint16_t* src, int n, uint8_t* out) {
    int i = 0;
    for (; i + 16 <= n; i += 16) vst1q_u16_x2(reinterpret_cast<uint16_t*>(out + 2 * i), vld1q_u16_x2(src + i));
    store_words_le_c(src + i, n - i, out + 2 * i);
}

template <OutputKind K>
void set_kind(BandWriterTable* t) {
    if constexpr (is_8bit_kind(K))
        t->packed422[K] = write_band_422_8<K, pack_row8_neon<K>>;
    else
        t->packed422[K] = write_band_422_16<K, pack_row16_neon<K>>;
    t->upsampling[1][K] = write_band_420<K, true, upsample_row_neon<K>>;
    t->upsampling[0][K] = write_band_420<K, false, upsample_row_neon<K>>;
}

}  // namespace

void init_band_writers_neon(BandWriterTable* t) {
    set_kind<kYuy2_10>(t);
    set_kind<kUyvy_10>(t);
    set_kind<kV216>(t);
    set_kind<kYuy2_8>(t);
    set_kind<kUyvy_8>(t);
    t->planar10[0] = write_band_planar10<false, store_words_le_neon>;
    t->planar10[1] = write_band_planar10<true, store_words_le_neon>;
}
