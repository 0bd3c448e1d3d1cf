// AVX2 body of the 8x8 residual kernel, shared by the residual kernel and the luma store:
// eight 32-bit lanes hold a whole row or column of the block, so each pass of the 8-point
// transform runs once over eight registers.
// Results are identical to the plain form, wrapping of damaged-stream magnitudes included.
// Everything here has internal linkage and is compiled for AVX2 (the target attribute on each
// function), whatever the including file's target.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "recon/inverse_transform.h"

namespace {

#define TAVLIN_IDCT_AVX2 __attribute__((target("avx2")))

struct Rows8x8 {
    __m256i v[8];
};

TAVLIN_IDCT_AVX2 inline __m256i half(__m256i v) { return _mm256_srai_epi32(v, 1); }
TAVLIN_IDCT_AVX2 inline __m256i quarter(__m256i v) { return _mm256_srai_epi32(v, 2); }
TAVLIN_IDCT_AVX2 inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
TAVLIN_IDCT_AVX2 inline __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }

// One-dimensional 8-point inverse transform of eight independent lanes (clause 8.5.13.2).
TAVLIN_IDCT_AVX2 inline void idct8_lanes(const Rows8x8& d, Rows8x8& out) {
    const __m256i a0 = add(d.v[0], d.v[4]), a4 = sub(d.v[0], d.v[4]);
    const __m256i a2 = sub(half(d.v[2]), d.v[6]), a6 = add(d.v[2], half(d.v[6]));
    const __m256i b0 = add(a0, a6), b6 = sub(a0, a6);
    const __m256i b2 = add(a4, a2), b4 = sub(a4, a2);
    const __m256i a1 = sub(sub(sub(d.v[5], d.v[3]), d.v[7]), half(d.v[7]));
    const __m256i a3 = sub(sub(add(d.v[1], d.v[7]), d.v[3]), half(d.v[3]));
    const __m256i a5 = add(add(sub(d.v[7], d.v[1]), d.v[5]), half(d.v[5]));
    const __m256i a7 = add(add(add(d.v[3], d.v[5]), d.v[1]), half(d.v[1]));
    const __m256i b1 = add(a1, quarter(a7)), b7 = sub(a7, quarter(a1));
    const __m256i b3 = add(a3, quarter(a5)), b5 = sub(quarter(a3), a5);
    out.v[0] = add(b0, b7);
    out.v[1] = add(b2, b5);
    out.v[2] = add(b4, b3);
    out.v[3] = add(b6, b1);
    out.v[4] = sub(b6, b1);
    out.v[5] = sub(b4, b3);
    out.v[6] = sub(b2, b5);
    out.v[7] = sub(b0, b7);
}

// 8x8 transpose of 32-bit elements: out.v[j] lane i = in.v[i] lane j.
TAVLIN_IDCT_AVX2 inline void transpose8(const Rows8x8& in, Rows8x8& out) {
    __m256i t[8], u[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_epi32(in.v[k], in.v[k + 1]);
        t[k + 1] = _mm256_unpackhi_epi32(in.v[k], in.v[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
        u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
        u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
        u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
    }
    for (int k = 0; k < 4; ++k) {
        out.v[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
        out.v[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
    }
}

// Rows y and y + 1 of residuals h >> 6 (the rounding 32 is already in h), saturated to 16
// bits, one row per 128-bit half.
TAVLIN_IDCT_AVX2 inline __m256i round_pack_rows(__m256i row0, __m256i row1) {
    const __m256i p = _mm256_packs_epi32(_mm256_srai_epi32(row0, 6), _mm256_srai_epi32(row1, 6));
    // p holds the quarters row0 0..3, row1 0..3, row0 4..7, row1 4..7; put each row in one half.
    return _mm256_permute4x64_epi64(p, 0xd8);
}

TAVLIN_IDCT_AVX2 inline __m256i load_rows(const int16_t* row0, const int16_t* row1) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row0))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1)), 1);
}

// Columns x of the block are contiguous (coeffs[8x + y]): register x holds column x, the
// first pass transforms the rows lane-wise over y, the transpose puts x in the lanes, and the
// second pass leaves output row y in m.v[y] (before the final >> 6). Each column is read as
// two 128-bit halves: coeffs is only 16-byte aligned, and a plain unaligned 256-bit load is
// split by some compilers' tuning through the stack.
TAVLIN_IDCT_AVX2 inline void residual_rows(const int32_t* coeffs, Rows8x8& m) {
    Rows8x8 c, g, t;
    for (int x = 0; x < 8; ++x) {
        const __m128i* col = reinterpret_cast<const __m128i*>(coeffs + 8 * x);
        c.v[x] = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(col)), _mm_load_si128(col + 1), 1);
    }
    idct8_lanes(c, g);
    transpose8(g, t);
    // Every output of the second pass is t.v[0] plus terms in the other inputs (clause
    // 8.5.13.2), so the rounding term of (h + 32) >> 6 is added once, to t.v[0]; in wrapping
    // 32-bit arithmetic the sums are the same.
    t.v[0] = add(t.v[0], _mm256_set1_epi32(32));
    idct8_lanes(t, m);
}

// The residual rows m (output row y in register y) added to the prediction (rows 2k and
// 2k + 1 in the halves of pred[k]), clipped and stored, with the 8-bit rows when kCopy8
// (null ones skipped).
template <bool kCopy8>
TAVLIN_IDCT_AVX2 inline void store_block(const Rows8x8& m, const __m256i pred[4], uint16_t* dst16, ptrdiff_t stride16,
                        uint8_t* const dst8[8]) {
    const __m256i zero = _mm256_setzero_si256(), max = _mm256_set1_epi16(kSampleMax);
    const __m256i two = _mm256_set1_epi16(2);
    for (int y = 0; y < 8; y += 2) {
        const __m256i r = round_pack_rows(m.v[y], m.v[y + 1]);
        const __m256i u = _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(pred[y / 2], r), zero), max);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst16 + y * stride16), _mm256_castsi256_si128(u));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst16 + (y + 1) * stride16), _mm256_extracti128_si256(u, 1));
        if constexpr (kCopy8) {
            const __m256i e = _mm256_srli_epi16(_mm256_add_epi16(u, two), 2);
            const __m256i b = _mm256_packus_epi16(e, e);  // each half: its row's eight bytes, twice
            if (dst8[y]) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst8[y]), _mm256_castsi256_si128(b));
            if (dst8[y + 1]) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst8[y + 1]), _mm256_extracti128_si256(b, 1));
        }
    }
}

#undef TAVLIN_IDCT_AVX2

}  // namespace
