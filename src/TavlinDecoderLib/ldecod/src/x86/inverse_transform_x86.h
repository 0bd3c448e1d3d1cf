// SSE2 bodies of the residual kernels, shared by the translation units that compile them for
// one instruction set each (the including file sets the target first). Everything here has
// internal linkage so that the copies built for different targets never merge.
#pragma once
#include <emmintrin.h>

#include <cstring>

#include "recon/inverse_transform.h"

namespace {

struct Rows8 {
    __m128i v[8];
};

// One-dimensional 8-point inverse transform of four independent lanes (clause 8.5.13.2).
inline void idct8_lanes(const Rows8& d, Rows8& out) {
    const __m128i a0 = _mm_add_epi32(d.v[0], d.v[4]);
    const __m128i a4 = _mm_sub_epi32(d.v[0], d.v[4]);
    const __m128i a2 = _mm_sub_epi32(_mm_srai_epi32(d.v[2], 1), d.v[6]);
    const __m128i a6 = _mm_add_epi32(d.v[2], _mm_srai_epi32(d.v[6], 1));
    const __m128i b0 = _mm_add_epi32(a0, a6), b6 = _mm_sub_epi32(a0, a6);
    const __m128i b2 = _mm_add_epi32(a4, a2), b4 = _mm_sub_epi32(a4, a2);
    const __m128i a1 = _mm_sub_epi32(_mm_sub_epi32(_mm_sub_epi32(d.v[5], d.v[3]), d.v[7]), _mm_srai_epi32(d.v[7], 1));
    const __m128i a3 = _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(d.v[1], d.v[7]), d.v[3]), _mm_srai_epi32(d.v[3], 1));
    const __m128i a5 = _mm_add_epi32(_mm_add_epi32(_mm_sub_epi32(d.v[7], d.v[1]), d.v[5]), _mm_srai_epi32(d.v[5], 1));
    const __m128i a7 = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(d.v[3], d.v[5]), d.v[1]), _mm_srai_epi32(d.v[1], 1));
    const __m128i b1 = _mm_add_epi32(a1, _mm_srai_epi32(a7, 2));
    const __m128i b7 = _mm_sub_epi32(a7, _mm_srai_epi32(a1, 2));
    const __m128i b3 = _mm_add_epi32(a3, _mm_srai_epi32(a5, 2));
    const __m128i b5 = _mm_sub_epi32(_mm_srai_epi32(a3, 2), a5);
    out.v[0] = _mm_add_epi32(b0, b7);
    out.v[1] = _mm_add_epi32(b2, b5);
    out.v[2] = _mm_add_epi32(b4, b3);
    out.v[3] = _mm_add_epi32(b6, b1);
    out.v[4] = _mm_sub_epi32(b6, b1);
    out.v[5] = _mm_sub_epi32(b4, b3);
    out.v[6] = _mm_sub_epi32(b2, b5);
    out.v[7] = _mm_sub_epi32(b0, b7);
}

inline void transpose4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    r0 = _mm_unpacklo_epi64(t0, t1);
    r1 = _mm_unpackhi_epi64(t0, t1);
    r2 = _mm_unpacklo_epi64(t2, t3);
    r3 = _mm_unpackhi_epi64(t2, t3);
}

// Residual rows (h + 32) >> 6 of eight 32-bit lanes, saturated to 16 bits.
inline __m128i round_pack(__m128i lo, __m128i hi) {
    const __m128i k32 = _mm_set1_epi32(32);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, k32), 6), _mm_srai_epi32(_mm_add_epi32(hi, k32), 6));
}

inline __m128i clip_sample(__m128i u) {
    return _mm_min_epi16(_mm_max_epi16(u, _mm_setzero_si128()), _mm_set1_epi16(kSampleMax));
}

struct LoadUnaligned {
    static __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
};

// Columns x of the 8x8 block are contiguous (coeffs[8x + y]), so the row transforms run
// lane-wise over y; a transpose then puts x in the lanes for the column transforms, whose
// results are the output rows.
template <class Load>
inline void add_idct8x8_x86(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16,
                            ptrdiff_t stride16, uint8_t* const dst8[8]) {
    Rows8 in[2], g[2];
    for (int x = 0; x < 8; ++x) {
        in[0].v[x] = _mm_load_si128(reinterpret_cast<const __m128i*>(coeffs + 8 * x));
        in[1].v[x] = _mm_load_si128(reinterpret_cast<const __m128i*>(coeffs + 8 * x + 4));
    }
    idct8_lanes(in[0], g[0]);  // g[0].v[x]: rows y = 0..3
    idct8_lanes(in[1], g[1]);  // g[1].v[x]: rows y = 4..7
    // w[h].v[y]: columns x = 4h..4h+3 of row y.
    Rows8 w[2];
    for (int yh = 0; yh < 2; ++yh)
        for (int xh = 0; xh < 2; ++xh) {
            __m128i r0 = g[yh].v[4 * xh], r1 = g[yh].v[4 * xh + 1], r2 = g[yh].v[4 * xh + 2],
                    r3 = g[yh].v[4 * xh + 3];
            transpose4(r0, r1, r2, r3);
            w[xh].v[4 * yh] = r0;
            w[xh].v[4 * yh + 1] = r1;
            w[xh].v[4 * yh + 2] = r2;
            w[xh].v[4 * yh + 3] = r3;
        }
    Rows8 m[2];
    idct8_lanes(w[0], m[0]);
    idct8_lanes(w[1], m[1]);
    for (int y = 0; y < 8; ++y) {
        const __m128i r = round_pack(m[0].v[y], m[1].v[y]);
        const __m128i u = clip_sample(_mm_add_epi16(Load::load(pred[y]), r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst16 + y * stride16), u);
        if (dst8 && dst8[y]) {
            const __m128i e = _mm_srli_epi16(_mm_add_epi16(u, _mm_set1_epi16(2)), 2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst8[y]), _mm_packus_epi16(e, e));
        }
    }
}

inline void idct4_lanes(__m128i d0, __m128i d1, __m128i d2, __m128i d3, __m128i out[4]) {
    const __m128i e0 = _mm_add_epi32(d0, d2), e1 = _mm_sub_epi32(d0, d2);
    const __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(d1, 1), d3);
    const __m128i e3 = _mm_add_epi32(d1, _mm_srai_epi32(d3, 1));
    out[0] = _mm_add_epi32(e0, e3);
    out[1] = _mm_add_epi32(e1, e2);
    out[2] = _mm_sub_epi32(e1, e2);
    out[3] = _mm_sub_epi32(e0, e3);
}

inline __m128i load_pair(const uint16_t* a, const uint16_t* b) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
}

inline void store_4_bytes(uint8_t* dst, __m128i v) {
    const int32_t bytes = _mm_cvtsi128_si32(v);
    std::memcpy(dst, &bytes, 4);
}

// Chroma 8-bit copy of two rows: (u + 1 + (u > 512)) >> 2, saturated to 255.
inline __m128i chroma_8bit(__m128i u) {
    const __m128i above = _mm_cmpgt_epi16(u, _mm_set1_epi16(512));  // -1 where u > 512
    const __m128i e = _mm_srli_epi16(_mm_sub_epi16(_mm_add_epi16(u, _mm_set1_epi16(1)), above), 2);
    return _mm_packus_epi16(e, e);
}

// Rows y and y + 1 of a 4x4 block: residuals r (two rows of four) added to the prediction
// rows p (two rows of four), clipped and stored, with the 8-bit copies that are asked for.
inline void store_4x4_rows(__m128i r, __m128i p, uint16_t* dst16, ptrdiff_t stride16, uint8_t* const dst8[4],
                           int y) {
    const __m128i u = clip_sample(_mm_add_epi16(p, r));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst16 + y * stride16), u);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst16 + (y + 1) * stride16), _mm_unpackhi_epi64(u, u));
    if (dst8[y] || dst8[y + 1]) {
        const __m128i e = chroma_8bit(u);
        if (dst8[y]) store_4_bytes(dst8[y], e);
        if (dst8[y + 1]) store_4_bytes(dst8[y + 1], _mm_srli_si128(e, 4));
    }
}

// True when every coefficient but c[0] is zero. Then both passes of the transform leave c[0]
// in every position (clause 8.5.12.2: each output is d0 plus terms in zero inputs), and the
// residual is (c[0] + 32) >> 6 throughout, as the full transform computes it.
inline bool dc_only_4x4(__m128i c0, __m128i c1, __m128i c2, __m128i c3) {
    const __m128i ac = _mm_or_si128(_mm_or_si128(_mm_srli_si128(c0, 4), c1), _mm_or_si128(c2, c3));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(ac, _mm_setzero_si128())) == 0xffff;
}

// Prediction rows given as four row pointers.
struct PredRowPointers {
    const uint16_t* const* rows;
    __m128i pair(int y) const { return load_pair(rows[y], rows[y + 1]); }
};

// `pred.pair(y)` gives prediction rows y and y + 1; callers whose prediction is one value or
// a contiguous block load it without building row pointers.
template <class Pred>
inline void add_idct4x4_pred(const int32_t* coeffs, const Pred& pred, uint16_t* dst16, ptrdiff_t stride16,
                             uint8_t* const dst8[4]) {
    const __m128i* c = reinterpret_cast<const __m128i*>(coeffs);
    const __m128i c0 = _mm_load_si128(c), c1 = _mm_load_si128(c + 1), c2 = _mm_load_si128(c + 2),
                  c3 = _mm_load_si128(c + 3);
    if (dc_only_4x4(c0, c1, c2, c3)) {
        const __m128i dc = _mm_shuffle_epi32(c0, 0);
        const __m128i r = round_pack(dc, dc);
        store_4x4_rows(r, pred.pair(0), dst16, stride16, dst8, 0);
        store_4x4_rows(r, pred.pair(2), dst16, stride16, dst8, 2);
        return;
    }
    __m128i f[4];
    idct4_lanes(c0, c1, c2, c3, f);
    transpose4(f[0], f[1], f[2], f[3]);  // f[y]: row y, lanes x
    __m128i h[4];
    idct4_lanes(f[0], f[1], f[2], f[3], h);
    store_4x4_rows(round_pack(h[0], h[1]), pred.pair(0), dst16, stride16, dst8, 0);
    store_4x4_rows(round_pack(h[2], h[3]), pred.pair(2), dst16, stride16, dst8, 2);
}

inline void add_idct4x4_x86(const int32_t* coeffs, const uint16_t* const pred[4], uint16_t* dst16,
                            ptrdiff_t stride16, uint8_t* const dst8[4]) {
    add_idct4x4_pred(coeffs, PredRowPointers{pred}, dst16, stride16, dst8);
}

}  // namespace
