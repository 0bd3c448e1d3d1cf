// SSE2 band writers: 8 pixel pairs per step from the 16-bit planes, 16 from the 8-bit planes.
// Plane loads and output stores are unaligned, so neither the output buffer nor the row
// stride needs any alignment; the remaining pairs of a row go through the plain kernels.
#include <emmintrin.h>

#include "output/output_kernels.h"

namespace {

// Reads 16 bytes whatever the element type, so one call yields 8 samples of a uint16_t plane or 16
// of a uint8_t plane.
inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Unsigned 16-bit clamp to [lo, hi] through saturating subtraction: exact for every word.
inline __m128i clamp_epu16(__m128i v, __m128i lo, __m128i hi) {
    // SSE2 has no unsigned 16-bit min or max, and the signed ones would take words from 0x8000 up
    // as negative. With hi = 1000, 1023 loses 23 and becomes 1000, while 900 loses 0.
    v = _mm_sub_epi16(v, _mm_subs_epu16(v, hi));    // min(v, hi)
    // With lo = 4, 1 saturates to 0 and comes back as 4, while 10 becomes 6 and then 10 again.
    // This needs lo <= hi.
    return _mm_add_epi16(_mm_subs_epu16(v, lo), lo);  // max(v, lo)
}

// Eight 10-bit pixel pairs: y_lo holds pixels 0..7, y_hi pixels 8..15; 64 bytes out.
template <OutputKind K>
inline void store_pairs16_x8(uint8_t* out, __m128i y_lo, __m128i y_hi, __m128i cb, __m128i cr) {
    const __m128i lo = _mm_set1_epi16(kMin10), hi = _mm_set1_epi16(kMax10);
    y_lo = clamp_epu16(y_lo, lo, hi);
    y_hi = clamp_epu16(y_hi, lo, hi);
    cb = clamp_epu16(cb, lo, hi);
    cr = clamp_epu16(cr, lo, hi);
    if constexpr (K == kV216) {
        // Moves the 10-bit value to the top of its word, 512 becoming 32768. The clamp has to come
        // first: an unclamped 1024 would shift out of the word and give 0.
        y_lo = _mm_slli_epi16(y_lo, 6);
        y_hi = _mm_slli_epi16(y_hi, 6);
        cb = _mm_slli_epi16(cb, 6);
        cr = _mm_slli_epi16(cr, 6);
    }
    const __m128i c_lo = _mm_unpacklo_epi16(cb, cr);  // Cb Cr of pairs 0..3
    const __m128i c_hi = _mm_unpackhi_epi16(cb, cr);  // pairs 4..7
    if constexpr (is_yuy2_kind(K)) {
        // Word order Y0 Cb0 Y1 Cr0: each luma word is followed by a chroma word, and c_lo already
        // alternates Cb and Cr.
        store(out, _mm_unpacklo_epi16(y_lo, c_lo));
        store(out + 16, _mm_unpackhi_epi16(y_lo, c_lo));
        store(out + 32, _mm_unpacklo_epi16(y_hi, c_hi));
        store(out + 48, _mm_unpackhi_epi16(y_hi, c_hi));
    } else {
        // Same interleave with the operands swapped, so chroma leads: Cb0 Y0 Cr0 Y1.
        store(out, _mm_unpacklo_epi16(c_lo, y_lo));
        store(out + 16, _mm_unpackhi_epi16(c_lo, y_lo));
        store(out + 32, _mm_unpacklo_epi16(c_hi, y_hi));
        store(out + 48, _mm_unpackhi_epi16(c_hi, y_hi));
    }
}

// Sixteen 8-bit pixel pairs: y_lo holds pixels 0..15, y_hi pixels 16..31; 64 bytes out.
template <OutputKind K>
inline void store_pairs8_x16(uint8_t* out, __m128i y_lo, __m128i y_hi, __m128i cb, __m128i cr) {
    // The cast keeps the bit pattern of a maximum above 127, which the unsigned byte min and max
    // below read correctly.
    const __m128i lo = _mm_set1_epi8(kMin8), hi = _mm_set1_epi8(static_cast<char>(kMax8));
    y_lo = _mm_min_epu8(_mm_max_epu8(y_lo, lo), hi);
    y_hi = _mm_min_epu8(_mm_max_epu8(y_hi, lo), hi);
    cb = _mm_min_epu8(_mm_max_epu8(cb, lo), hi);
    cr = _mm_min_epu8(_mm_max_epu8(cr, lo), hi);
    const __m128i c_lo = _mm_unpacklo_epi8(cb, cr);  // Cb Cr of pairs 0..7
    const __m128i c_hi = _mm_unpackhi_epi8(cb, cr);  // pairs 8..15
    if constexpr (is_yuy2_kind(K)) {
        store(out, _mm_unpacklo_epi8(y_lo, c_lo));
        store(out + 16, _mm_unpackhi_epi8(y_lo, c_lo));
        store(out + 32, _mm_unpacklo_epi8(y_hi, c_hi));
        store(out + 48, _mm_unpackhi_epi8(y_hi, c_hi));
    } else {
        store(out, _mm_unpacklo_epi8(c_lo, y_lo));
        store(out + 16, _mm_unpackhi_epi8(c_lo, y_lo));
        store(out + 32, _mm_unpacklo_epi8(c_hi, y_hi));
        store(out + 48, _mm_unpackhi_epi8(c_hi, y_hi));
    }
}

template <OutputKind K>
void pack_row16_sse2(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int pairs, uint8_t* out) {
    int i = 0;
    // A pair is four 16-bit words, hence 8 output bytes and two luma samples per index. For 21
    // pairs the loop runs at i = 0 and 8 and leaves 5; the bound keeps every load and store within
    // the row's pairs.
    for (; i + 8 <= pairs; i += 8)
        store_pairs16_x8<K>(out + 8 * i, load(y + 2 * i), load(y + 2 * i + 8), load(cb + i), load(cr + i));
    pack_row16_c<K>(y + 2 * i, cb + i, cr + i, pairs - i, out + 8 * i);
}

template <OutputKind K>
void pack_row8_sse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs, uint8_t* out) {
    int i = 0;
    // A pair takes 4 bytes here, so 16 pairs again fill the 64 bytes of one store group.
    for (; i + 16 <= pairs; i += 16)
        store_pairs8_x16<K>(out + 4 * i, load(y + 2 * i), load(y + 2 * i + 16), load(cb + i), load(cr + i));
    pack_row8_c<K>(y + 2 * i, cb + i, cr + i, pairs - i, out + 4 * i);
}

// Weighted sum of two chroma rows; at most 8 x 1023, so 16-bit arithmetic suffices.
inline __m128i chroma_sum(const uint16_t* a, const uint16_t* b, __m128i wa, __m128i wb) {
    return _mm_add_epi16(_mm_mullo_epi16(load(a), wa), _mm_mullo_epi16(load(b), wb));
}
// (s + 4) >> 3 above 4096, (s + 3) >> 3 otherwise.
inline __m128i sum_to_10bit(__m128i s) {
    // The compare gives -1 in lanes above 4096, and subtracting it raises the bias from 3 to 4.
    // Halves thus round away from 512: 4100 gives 513 and 4092 gives 511.
    const __m128i above = _mm_cmpgt_epi16(s, _mm_set1_epi16(4096));
    return _mm_srli_epi16(_mm_sub_epi16(_mm_add_epi16(s, _mm_set1_epi16(3)), above), 3);
}
// t = s >> 3, then (t + 2) >> 2 above 512, (t + 1) >> 2 otherwise.
inline __m128i sum_to_8bit(__m128i s) {
    // The first shift drops its fraction before the rounding, so the two cannot be merged into one
    // rounded shift by 5: 4087 gives t = 510 and then 127, where (4087 + 16) >> 5 would be 128.
    const __m128i t = _mm_srli_epi16(s, 3);
    const __m128i above = _mm_cmpgt_epi16(t, _mm_set1_epi16(512));
    return _mm_srli_epi16(_mm_sub_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), above), 2);
}
// A sample of 1023 gives 256, one too many for a byte; the saturating pack in upsample_row_sse2
// brings it to 255.
inline __m128i luma_8bit(const uint16_t* y) { return _mm_srli_epi16(_mm_add_epi16(load(y), _mm_set1_epi16(2)), 2); }

}  // namespace

// Blends two chroma rows per component with one pair of weights for the whole row, then packs them
// with the 16-bit luma row. Range clamping comes last, in the store helpers, so it applies to the
// interpolated and rounded values.
template <OutputKind K>
void upsample_row_sse2(const uint16_t* y, const ChromaTaps& t, int pairs, uint8_t* out) {
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(t.weight_a));
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(t.weight_b));
    int i = 0;
    if constexpr (is_8bit_kind(K)) {
        for (; i + 16 <= pairs; i += 16) {
            // Sums need 16-bit lanes, so sixteen chroma samples are computed as two halves of
            // eight and joined by the pack below.
            const __m128i cb0 = sum_to_8bit(chroma_sum(t.cb_a + i, t.cb_b + i, wa, wb));
            const __m128i cb1 = sum_to_8bit(chroma_sum(t.cb_a + i + 8, t.cb_b + i + 8, wa, wb));
            const __m128i cr0 = sum_to_8bit(chroma_sum(t.cr_a + i, t.cr_b + i, wa, wb));
            const __m128i cr1 = sum_to_8bit(chroma_sum(t.cr_a + i + 8, t.cr_b + i + 8, wa, wb));
            const __m128i y_lo = _mm_packus_epi16(luma_8bit(y + 2 * i), luma_8bit(y + 2 * i + 8));
            const __m128i y_hi = _mm_packus_epi16(luma_8bit(y + 2 * i + 16), luma_8bit(y + 2 * i + 24));
            store_pairs8_x16<K>(out + 4 * i, y_lo, y_hi, _mm_packus_epi16(cb0, cb1), _mm_packus_epi16(cr0, cr1));
        }
    } else {
        for (; i + 8 <= pairs; i += 8) {
            const __m128i cb = sum_to_10bit(chroma_sum(t.cb_a + i, t.cb_b + i, wa, wb));
            const __m128i cr = sum_to_10bit(chroma_sum(t.cr_a + i, t.cr_b + i, wa, wb));
            store_pairs16_x8<K>(out + 8 * i, load(y + 2 * i), load(y + 2 * i + 8), cb, cr);
        }
    }
    // The output offset must equal what the loops have written, 4 * i or 8 * i bytes, since a pair
    // is two pixels.
    upsample_row_c<K>(y + 2 * i, advance_taps(t, i), pairs - i, out + 2 * bytes_per_pixel(K) * i);
}

namespace {

// Format 4: x86 is little-endian, so a plane row is the output row: 8 words per step.
void store_words_le_sse2(const uint16_t* src, int n, uint8_t* out) {
    int i = 0;
    for (; i + 8 <= n; i += 8) store(out + 2 * i, load(src + i));
    store_words_le_c(src + i, n - i, out + 2 * i);
}

// The row kernel is a template argument of the band writer, so each table entry is a writer
// already bound to its kernel.
template <OutputKind K>
void set_kind(BandWriterTable* t) {
    if constexpr (is_8bit_kind(K))
        t->packed422[K] = write_band_422_8<K, pack_row8_sse2<K>>;
    else
        t->packed422[K] = write_band_422_16<K, pack_row16_sse2<K>>;
    // The first table index has to agree with the bool argument of write_band_420.
    t->upsampling[1][K] = write_band_420<K, true, upsample_row_sse2<K>>;
    t->upsampling[0][K] = write_band_420<K, false, upsample_row_sse2<K>>;
}

}  // namespace

// The upsampling row kernels finish the rows of the AVX2 forms.
template void upsample_row_sse2<kYuy2_10>(const uint16_t*, const ChromaTaps&, int, uint8_t*);
// The template body is in this .cpp, so other sources can link only to the kinds instantiated
// here.
template void upsample_row_sse2<kUyvy_10>(const uint16_t*, const ChromaTaps&, int, uint8_t*);
template void upsample_row_sse2<kV216>(const uint16_t*, const ChromaTaps&, int, uint8_t*);
template void upsample_row_sse2<kYuy2_8>(const uint16_t*, const ChromaTaps&, int, uint8_t*);
template void upsample_row_sse2<kUyvy_8>(const uint16_t*, const ChromaTaps&, int, uint8_t*);

void init_band_writers_sse2(BandWriterTable* t) {
    set_kind<kYuy2_10>(t);
    set_kind<kUyvy_10>(t);
    set_kind<kV216>(t);
    set_kind<kYuy2_8>(t);
    set_kind<kUyvy_8>(t);
    t->planar10[0] = write_band_planar10<false, store_words_le_sse2>;
    t->planar10[1] = write_band_planar10<true, store_words_le_sse2>;
}
