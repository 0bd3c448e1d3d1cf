// AVX2 band writers: 16 pixel pairs per step for 10-bit and v216 output, 32 for 8-bit
// output. Only the functions below are compiled for AVX2 (target attribute); the band loops
// and every shared helper stay baseline code. The SSE2 kernels (4:2:0) or the plain ones
// (4:2:2) finish each row.
#include <immintrin.h>

#include "output/output_kernels.h"

#define TAVLIN_AVX2 __attribute__((target("avx2")))

namespace {

TAVLIN_AVX2 inline __m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
TAVLIN_AVX2 inline void store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Swaps the middle 64-bit quarters, so that the in-lane unpacks below produce the elements
// in picture order: lane 0 gets quarters 0 and 2, lane 1 quarters 1 and 3.
TAVLIN_AVX2 inline __m256i lane_order(__m256i v) { return _mm256_permute4x64_epi64(v, 0xD8); }

TAVLIN_AVX2 inline __m256i clamp16(__m256i v, __m256i lo, __m256i hi) {
    return _mm256_min_epu16(_mm256_max_epu16(v, lo), hi);
}

// Two 128-bit halves from two addresses: lo in lane 0, hi in lane 1.
TAVLIN_AVX2 inline __m256i load_halves(const void* lo, const void* hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(lo))),
                                   _mm_loadu_si128(static_cast<const __m128i*>(hi)), 1);
}

// The four vectors o[k] = [part k | part k + 4] of 16 bytes each go to out[16 part].
TAVLIN_AVX2 inline void store_quarters(uint8_t* out, const __m256i o[4]) {
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), _mm256_castsi256_si128(o[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 64 + 16 * k), _mm256_extracti128_si256(o[k], 1));
    }
}

// Sixteen 10-bit pixel pairs, 128 bytes out: luma as pixels [0..7 | 16..23] and [8..15 |
// 24..31], chroma in picture order, so that the in-lane interleave with chroma pairs [0..3 |
// 8..11] and [4..7 | 12..15] gives 16-byte quarters of the output; 128-bit stores put them
// in place without a lane-crossing shuffle.
template <OutputKind K>
TAVLIN_AVX2 inline void store_pairs16_x16(uint8_t* out, __m256i ya, __m256i yb, __m256i u, __m256i v) {
    const __m256i lo = _mm256_set1_epi16(kMin10), hi = _mm256_set1_epi16(kMax10);
    ya = clamp16(ya, lo, hi);
    yb = clamp16(yb, lo, hi);
    u = clamp16(u, lo, hi);
    v = clamp16(v, lo, hi);
    if constexpr (K == kV216) {
        ya = _mm256_slli_epi16(ya, 6);
        yb = _mm256_slli_epi16(yb, 6);
        u = _mm256_slli_epi16(u, 6);
        v = _mm256_slli_epi16(v, 6);
    }
    const __m256i c_lo = _mm256_unpacklo_epi16(u, v);  // pairs [0..3 | 8..11]
    const __m256i c_hi = _mm256_unpackhi_epi16(u, v);  // pairs [4..7 | 12..15]
    __m256i o[4];
    if constexpr (is_yuy2_kind(K)) {
        o[0] = _mm256_unpacklo_epi16(ya, c_lo);
        o[1] = _mm256_unpackhi_epi16(ya, c_lo);
        o[2] = _mm256_unpacklo_epi16(yb, c_hi);
        o[3] = _mm256_unpackhi_epi16(yb, c_hi);
    } else {
        o[0] = _mm256_unpacklo_epi16(c_lo, ya);
        o[1] = _mm256_unpackhi_epi16(c_lo, ya);
        o[2] = _mm256_unpacklo_epi16(c_hi, yb);
        o[3] = _mm256_unpackhi_epi16(c_hi, yb);
    }
    store_quarters(out, o);
}

// The luma of sixteen pairs at y in the order store_pairs16_x16 takes.
TAVLIN_AVX2 inline void load_luma_x16(const uint16_t* y, __m256i* ya, __m256i* yb) {
    *ya = load_halves(y, y + 16);
    *yb = load_halves(y + 8, y + 24);
}

// Thirty-two 8-bit pixel pairs: y_lo holds pixels 0..31, y_hi pixels 32..63; 128 bytes out.
template <OutputKind K>
TAVLIN_AVX2 inline void store_pairs8_x32(uint8_t* out, __m256i y_lo, __m256i y_hi, __m256i cb, __m256i cr) {
    const __m256i lo = _mm256_set1_epi8(kMin8), hi = _mm256_set1_epi8(static_cast<char>(kMax8));
    y_lo = lane_order(_mm256_min_epu8(_mm256_max_epu8(y_lo, lo), hi));
    y_hi = lane_order(_mm256_min_epu8(_mm256_max_epu8(y_hi, lo), hi));
    cb = lane_order(_mm256_min_epu8(_mm256_max_epu8(cb, lo), hi));
    cr = lane_order(_mm256_min_epu8(_mm256_max_epu8(cr, lo), hi));
    const __m256i c_lo = lane_order(_mm256_unpacklo_epi8(cb, cr));  // Cb Cr of pairs 0..15
    const __m256i c_hi = lane_order(_mm256_unpackhi_epi8(cb, cr));  // pairs 16..31
    if constexpr (is_yuy2_kind(K)) {
        store(out, _mm256_unpacklo_epi8(y_lo, c_lo));
        store(out + 32, _mm256_unpackhi_epi8(y_lo, c_lo));
        store(out + 64, _mm256_unpacklo_epi8(y_hi, c_hi));
        store(out + 96, _mm256_unpackhi_epi8(y_hi, c_hi));
    } else {
        store(out, _mm256_unpacklo_epi8(c_lo, y_lo));
        store(out + 32, _mm256_unpackhi_epi8(c_lo, y_lo));
        store(out + 64, _mm256_unpacklo_epi8(c_hi, y_hi));
        store(out + 96, _mm256_unpackhi_epi8(c_hi, y_hi));
    }
}

// Weighted sum of two chroma rows in 16-bit arithmetic (at most 8 x 1023).
TAVLIN_AVX2 inline __m256i chroma_sum(const uint16_t* a, const uint16_t* b, __m256i wa, __m256i wb) {
    return _mm256_add_epi16(_mm256_mullo_epi16(load(a), wa), _mm256_mullo_epi16(load(b), wb));
}
// (s + 4) >> 3 above 4096, (s + 3) >> 3 otherwise.
TAVLIN_AVX2 inline __m256i sum_to_10bit(__m256i s) {
    const __m256i above = _mm256_cmpgt_epi16(s, _mm256_set1_epi16(4096));
    return _mm256_srli_epi16(_mm256_sub_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(3)), above), 3);
}
// t = s >> 3, then (t + 2) >> 2 above 512, (t + 1) >> 2 otherwise.
TAVLIN_AVX2 inline __m256i sum_to_8bit(__m256i s) {
    const __m256i t = _mm256_srli_epi16(s, 3);
    const __m256i above = _mm256_cmpgt_epi16(t, _mm256_set1_epi16(512));
    return _mm256_srli_epi16(_mm256_sub_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(1)), above), 2);
}
TAVLIN_AVX2 inline __m256i luma_8bit(const uint16_t* y) {
    return _mm256_srli_epi16(_mm256_add_epi16(load(y), _mm256_set1_epi16(2)), 2);
}
// Bytes of two 16-word vectors in picture order (packus works within lanes).
TAVLIN_AVX2 inline __m256i pack_bytes(__m256i a, __m256i b) { return lane_order(_mm256_packus_epi16(a, b)); }

template <OutputKind K>
TAVLIN_AVX2 void upsample_row_avx2(const uint16_t* y, const ChromaTaps& t, int pairs, uint8_t* out) {
    const __m256i wa = _mm256_set1_epi16(static_cast<int16_t>(t.weight_a));
    const __m256i wb = _mm256_set1_epi16(static_cast<int16_t>(t.weight_b));
    int i = 0;
    if constexpr (is_8bit_kind(K)) {
        for (; i + 32 <= pairs; i += 32) {
            const __m256i cb = pack_bytes(sum_to_8bit(chroma_sum(t.cb_a + i, t.cb_b + i, wa, wb)),
                                          sum_to_8bit(chroma_sum(t.cb_a + i + 16, t.cb_b + i + 16, wa, wb)));
            const __m256i cr = pack_bytes(sum_to_8bit(chroma_sum(t.cr_a + i, t.cr_b + i, wa, wb)),
                                          sum_to_8bit(chroma_sum(t.cr_a + i + 16, t.cr_b + i + 16, wa, wb)));
            const uint16_t* yy = y + 2 * i;
            const __m256i y_lo = pack_bytes(luma_8bit(yy), luma_8bit(yy + 16));
            const __m256i y_hi = pack_bytes(luma_8bit(yy + 32), luma_8bit(yy + 48));
            store_pairs8_x32<K>(out + 4 * i, y_lo, y_hi, cb, cr);
        }
    } else {
        for (; i + 16 <= pairs; i += 16) {
            const __m256i cb = sum_to_10bit(chroma_sum(t.cb_a + i, t.cb_b + i, wa, wb));
            const __m256i cr = sum_to_10bit(chroma_sum(t.cr_a + i, t.cr_b + i, wa, wb));
            __m256i ya, yb;
            load_luma_x16(y + 2 * i, &ya, &yb);
            store_pairs16_x16<K>(out + 8 * i, ya, yb, cb, cr);
        }
    }
    upsample_row_sse2<K>(y + 2 * i, advance_taps(t, i), pairs - i, out + 2 * bytes_per_pixel(K) * i);
}

// 4:2:2 from the 16-bit planes, sixteen pairs per step.
template <OutputKind K>
TAVLIN_AVX2 void pack_row16_avx2(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int pairs, uint8_t* out) {
    int i = 0;
    for (; i + 16 <= pairs; i += 16) {
        __m256i ya, yb;
        load_luma_x16(y + 2 * i, &ya, &yb);
        store_pairs16_x16<K>(out + 8 * i, ya, yb, load(cb + i), load(cr + i));
    }
    pack_row16_c<K>(y + 2 * i, cb + i, cr + i, pairs - i, out + 8 * i);
}

// 4:2:2 from the 8-bit planes, thirty-two pairs per step, laid out as pack_row16_avx2.
template <OutputKind K>
TAVLIN_AVX2 void pack_row8_avx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs, uint8_t* out) {
    const __m256i lo = _mm256_set1_epi8(kMin8), hi = _mm256_set1_epi8(static_cast<char>(kMax8));
    auto clamp8 = [&](__m256i v) TAVLIN_AVX2 { return _mm256_min_epu8(_mm256_max_epu8(v, lo), hi); };
    int i = 0;
    for (; i + 32 <= pairs; i += 32) {
        const uint8_t* yy = y + 2 * i;
        const __m256i ya = clamp8(load_halves(yy, yy + 32));       // pixels [0..15 | 32..47]
        const __m256i yb = clamp8(load_halves(yy + 16, yy + 48));  // pixels [16..31 | 48..63]
        const __m256i u = clamp8(load(cb + i)), v = clamp8(load(cr + i));
        const __m256i c_lo = _mm256_unpacklo_epi8(u, v);  // pairs [0..7 | 16..23]
        const __m256i c_hi = _mm256_unpackhi_epi8(u, v);  // pairs [8..15 | 24..31]
        __m256i o[4];
        if constexpr (is_yuy2_kind(K)) {
            o[0] = _mm256_unpacklo_epi8(ya, c_lo);
            o[1] = _mm256_unpackhi_epi8(ya, c_lo);
            o[2] = _mm256_unpacklo_epi8(yb, c_hi);
            o[3] = _mm256_unpackhi_epi8(yb, c_hi);
        } else {
            o[0] = _mm256_unpacklo_epi8(c_lo, ya);
            o[1] = _mm256_unpackhi_epi8(c_lo, ya);
            o[2] = _mm256_unpacklo_epi8(c_hi, yb);
            o[3] = _mm256_unpackhi_epi8(c_hi, yb);
        }
        store_quarters(out + 4 * i, o);
    }
    pack_row8_c<K>(y + 2 * i, cb + i, cr + i, pairs - i, out + 4 * i);
}

// Format 4: 16 words per step (x86 is little-endian: a plane row is the output row); the
// plain form finishes the row.
TAVLIN_AVX2 void store_words_le_avx2(const uint16_t* src, int n, uint8_t* out) {
    int i = 0;
    for (; i + 16 <= n; i += 16) store(out + 2 * i, load(src + i));
    store_words_le_c(src + i, n - i, out + 2 * i);
}

template <OutputKind K>
void set_kind(BandWriterTable* t) {
    if constexpr (is_8bit_kind(K))
        t->packed422[K] = write_band_422_8<K, pack_row8_avx2<K>>;
    else
        t->packed422[K] = write_band_422_16<K, pack_row16_avx2<K>>;
    t->upsampling[1][K] = write_band_420<K, true, upsample_row_avx2<K>>;
    t->upsampling[0][K] = write_band_420<K, false, upsample_row_avx2<K>>;
}

}  // namespace

void init_band_writers_avx2(BandWriterTable* t) {
    set_kind<kYuy2_10>(t);
    set_kind<kUyvy_10>(t);
    set_kind<kV216>(t);
    set_kind<kYuy2_8>(t);
    set_kind<kUyvy_8>(t);
    t->planar10[0] = write_band_planar10<false, store_words_le_avx2>;
    t->planar10[1] = write_band_planar10<true, store_words_le_avx2>;
}
