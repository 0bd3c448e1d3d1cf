// SIMD body of the Intra_8x8 prediction step, shared by the translation units that compile it
// for one instruction set each (the including file sets the target first and supplies the
// lane operations). Everything here has internal linkage so that the copies built for
// different targets never merge.
//
// The reference samples form one line of 16-bit lanes in four registers, indexed as the
// plain form's filtered line (intra8x8_pred.h): L[1..8] = p[-1,7..0], L[9] = p[-1,-1],
// L[10..25] = p[0..15,-1], ends repeated. One three-tap pass gives the filtered line F
// (clause 8.3.2.2.1); one more gives taps3 and a rounded average taps2. Every prediction row
// of the nine modes (clauses 8.3.2.2.2 to 8.3.2.2.10) is then eight consecutive values of
// one line: the filtered line, taps3, taps2, or a short line built from them:
//  - Vertical_Right: row 2k is E[3 - k ..], E = taps3[4], taps3[6], taps3[8], taps2[9..16];
//    row 2k + 1 is O[3 - k ..], O = taps3[3], taps3[5], taps3[7], taps3[9..16];
//  - Horizontal_Down: row y is H[14 - 2y ..], H = taps2[1], taps3[2], taps2[2], taps3[3], ...,
//    taps2[8], taps3[9], then taps3[10..15];
//  - Horizontal_Up: row y is U[2y ..], U = taps2[7], taps3[7], taps2[6], taps3[6], ...,
//    taps2[0], taps3[0], then p'[-1,7] (taps2[0] = taps3[0] = p'[-1,7] as the line's first
//    entry repeats it).
// Samples are 10-bit, so no 16-bit sum here can overflow.
#pragma once
#include <emmintrin.h>

#include <utility>

#include "recon/intra8x8_pred.h"

namespace {

// Isa supplies lanes<n>(lo, hi): 16-bit lanes n..n + 7 of the pair (lo, hi), 0 < n < 8;
// and reverse(v): the eight lanes in reverse order.
template <class Isa>
struct Intra8x8Kernel {
    template <int n>
    static __m128i lanes(__m128i lo, __m128i hi) {
        return Isa::template lanes<n>(lo, hi);
    }
    static __m128i load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(int16_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    static __m128i lane0_all(__m128i v) { return _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0), 0); }
    static __m128i lane7_all(__m128i v) { return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xff), 0xff); }

    // (p + 2 c + n + 2) >> 2 lane by lane.
    static __m128i taps3(__m128i p, __m128i c, __m128i n) {
        const __m128i s = _mm_add_epi16(_mm_add_epi16(p, n), _mm_add_epi16(c, c));
        return _mm_srli_epi16(_mm_add_epi16(s, _mm_set1_epi16(2)), 2);
    }

    // Three-tap filter of the four registers of a line whose entry 0 repeats entry 1 and whose
    // last register ends in a run of equal values (lane 7 of v[3] has no right neighbour, so
    // it comes out as a value the callers overwrite or never read).
    static void filter_line(const __m128i v[4], __m128i out[4]) {
        const __m128i prev0 = _mm_shufflelo_epi16(_mm_slli_si128(v[0], 2), 0xe5);  // lane 0: v[0] lane 0
        out[0] = taps3(prev0, v[0], lanes<1>(v[0], v[1]));
        out[1] = taps3(lanes<7>(v[0], v[1]), v[1], lanes<1>(v[1], v[2]));
        out[2] = taps3(lanes<7>(v[1], v[2]), v[2], lanes<1>(v[2], v[3]));
        out[3] = taps3(lanes<7>(v[2], v[3]), v[3], lanes<1>(v[3], v[3]));
    }

    static int hsum_epi32(__m128i v) {
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1));
        return _mm_cvtsi128_si32(v);
    }

    static void fill(Intra8x8Pred* pred, __m128i v) {
        store(pred->block, v);
        for (int y = 0; y < 8; ++y) pred->rows[y] = pred->block;
    }

    // The filtered line F of a block predicted in `mode`, read and filtered only as far as
    // the mode's rows use it: Vertical, Diagonal_Down_Left and Vertical_Left never wait for
    // the left column (the previous block's output when the block is a right one),
    // Horizontal and Horizontal_Up never for the row above.
    template <int mode>
    static void filtered_line(const Intra8x8Source& src, __m128i f[4]) {
        constexpr bool kUsesLeft =
            mode != INTRA8x8_VERTICAL && mode != INTRA8x8_DIAGONAL_DOWN_LEFT && mode != INTRA8x8_VERTICAL_LEFT;
        constexpr bool kUsesTop = mode != INTRA8x8_HORIZONTAL && mode != INTRA8x8_HORIZONTAL_UP;
        const uint16_t* plane = src.plane;
        const __m128i missing = _mm_set1_epi16(512);
        // Raw samples with the substitutions of clause 8.3.2.2: 512 for A, B, D unavailable,
        // p[7,-1] for C. The left column and the corner come from 16-byte loads that end at
        // p[-1,y] (the neighbouring block's row, in the picture whenever A or D is
        // available); lane 7 of the eight rows is collected by an unpack tree.
        __m128i t0 = missing, t1, left = missing, corner = missing;
        if (kUsesTop && src.b) t0 = load(plane + src.above);
        if (kUsesTop && src.c) t1 = load(plane + src.above + 8);
        else t1 = lane7_all(t0);
        if (kUsesLeft && src.a) {
            // Lane j holds p[-1, 7 - j].
            const uint16_t* p = plane + src.left - 7;
            const ptrdiff_t s = src.left_stride;
            const __m128i r76 = _mm_unpackhi_epi16(load(p + 7 * s), load(p + 6 * s));
            const __m128i r54 = _mm_unpackhi_epi16(load(p + 5 * s), load(p + 4 * s));
            const __m128i r32 = _mm_unpackhi_epi16(load(p + 3 * s), load(p + 2 * s));
            const __m128i r10 = _mm_unpackhi_epi16(load(p + s), load(p));
            left = _mm_unpackhi_epi64(_mm_unpackhi_epi32(r76, r54), _mm_unpackhi_epi32(r32, r10));
        }
        if (src.d) corner = load(plane + src.above - 8);  // lane 7: p[-1,-1]

        __m128i raw[4];
        const __m128i corner_top = lanes<7>(corner, t0);  // L[9..16]
        raw[0] = lanes<7>(lane0_all(left), left);  // L[0..7]
        raw[1] = lanes<7>(left, corner_top);       // L[8..15]
        raw[2] = lanes<6>(t0, t1);                 // L[16..23]
        raw[3] = lanes<6>(t1, lane7_all(t1));      // L[24..31]
        filter_line(raw, f);
        if (!src.d) {
            // Without the corner each group's first sample stands in for it: L[8] and L[10]
            // filter as (3 p[0] + p[1] + 2) >> 2.
            const int l0 = _mm_extract_epi16(left, 7), t0s = _mm_extract_epi16(t0, 0);
            const int f8 = (3 * l0 + _mm_extract_epi16(left, 6) + 2) >> 2;
            const int f10 = (3 * t0s + _mm_extract_epi16(t0, 1) + 2) >> 2;
            f[1] = _mm_insert_epi16(_mm_insert_epi16(f[1], f8, 0), f10, 2);
        }
        // Ends: F[0] = F[1], F[26..31] = F[25].
        f[0] = _mm_shufflelo_epi16(f[0], 0xe5);
        const __m128i f25 = _mm_shuffle_epi32(_mm_shufflelo_epi16(f[3], 0x55), 0);
        f[3] = _mm_unpacklo_epi64(_mm_shufflelo_epi16(f[3], 0x54), f25);
    }

    // The DC prediction value of F in every lane.
    static __m128i dc_value(const Intra8x8Source& src, const __m128i f[4]) {
        int v = 512;
        // Left: F[1..8]; top: F[10..17].
        const __m128i one = _mm_set1_epi16(1);
        const __m128i sum_left = _mm_madd_epi16(lanes<1>(f[0], f[1]), one);
        const __m128i sum_top = _mm_madd_epi16(lanes<2>(f[1], f[2]), one);
        if (src.a && src.b) v = (hsum_epi32(_mm_add_epi32(sum_left, sum_top)) + 8) >> 4;
        else if (src.a) v = (hsum_epi32(sum_left) + 4) >> 3;
        else if (src.b) v = (hsum_epi32(sum_top) + 4) >> 3;
        return _mm_set1_epi16(static_cast<int16_t>(v));
    }

    // Horizontal: q[k] holds row 2k in its low half and row 2k + 1 in its high half, row y
    // being F[8 - y] in every lane.
    static void horizontal_pairs(const __m128i f[4], __m128i q[4]) {
        const __m128i l = Isa::reverse(lanes<1>(f[0], f[1]));  // F[8], F[7], ..., F[1]
        const __m128i lo = _mm_unpacklo_epi16(l, l), hi = _mm_unpackhi_epi16(l, l);
        q[0] = _mm_unpacklo_epi32(lo, lo);
        q[1] = _mm_unpackhi_epi32(lo, lo);
        q[2] = _mm_unpacklo_epi32(hi, hi);
        q[3] = _mm_unpackhi_epi32(hi, hi);
    }

    // taps3 and taps2 of the filtered line.
    static void derive_taps(const __m128i f[4], __m128i t3[4], __m128i t2[4]) {
        filter_line(f, t3);
        t2[0] = _mm_avg_epu16(f[0], lanes<1>(f[0], f[1]));
        t2[1] = _mm_avg_epu16(f[1], lanes<1>(f[1], f[2]));
        t2[2] = _mm_avg_epu16(f[2], lanes<1>(f[2], f[3]));
        t2[3] = _mm_avg_epu16(f[3], f[3]);  // only lanes up to 25 are read
    }

    // Horizontal_Down's line H (24 entries in h[3]) and Horizontal_Up's line U (u[3]).
    static void horizontal_down_line(const __m128i t3[4], const __m128i t2[4], __m128i h[3]) {
        const __m128i a = lanes<1>(t2[0], t2[1]);  // taps2[1..8]
        const __m128i b = lanes<2>(t3[0], t3[1]);  // taps3[2..9]
        h[0] = _mm_unpacklo_epi16(a, b);
        h[1] = _mm_unpackhi_epi16(a, b);
        h[2] = lanes<2>(t3[1], t3[2]);  // taps3[10..17]
    }
    static void horizontal_up_line(const __m128i f[4], const __m128i t3[4], const __m128i t2[4], __m128i u[3]) {
        const __m128i a = Isa::reverse(t2[0]), b = Isa::reverse(t3[0]);  // taps2[7..0], taps3[7..0]
        u[0] = _mm_unpacklo_epi16(a, b);
        u[1] = _mm_unpackhi_epi16(a, b);
        u[2] = lane0_all(f[0]);
    }

    // One form per mode, so that each reads and filters only the samples its rows use.
    template <int mode>
    static void predict_mode(const Intra8x8Source& src, Intra8x8Pred* pred) {
        __m128i f[4];
        filtered_line<mode>(src, f);
        switch (mode) {
            case INTRA8x8_VERTICAL:
                store(pred->line + 8, f[1]);
                store(pred->line + 16, f[2]);
                for (int y = 0; y < 8; ++y) pred->rows[y] = pred->line + kEdgeTop;
                return;
            case INTRA8x8_HORIZONTAL: {
                __m128i q[4];
                horizontal_pairs(f, q);
                for (int k = 0; k < 4; ++k) {
                    store(pred->block + 16 * k, _mm_unpacklo_epi64(q[k], q[k]));
                    store(pred->block + 16 * k + 8, _mm_unpackhi_epi64(q[k], q[k]));
                }
                for (int y = 0; y < 8; ++y) pred->rows[y] = pred->block + 8 * y;
                return;
            }
            case INTRA8x8_DC: fill(pred, dc_value(src, f)); return;
            default: break;
        }
        __m128i t3[4], t2[4];
        derive_taps(f, t3, t2);
        switch (mode) {
            case INTRA8x8_DIAGONAL_DOWN_LEFT:
                for (int k = 1; k < 4; ++k) store(pred->taps3 + 8 * k, t3[k]);
                for (int y = 0; y < 8; ++y) pred->rows[y] = pred->taps3 + kEdgeTop + 1 + y;
                return;
            case INTRA8x8_DIAGONAL_DOWN_RIGHT:
                for (int k = 0; k < 3; ++k) store(pred->taps3 + 8 * k, t3[k]);
                for (int y = 0; y < 8; ++y) pred->rows[y] = pred->taps3 + kEdgeCorner - y;
                return;
            case INTRA8x8_VERTICAL_LEFT:
                for (int k = 1; k < 3; ++k) {
                    store(pred->taps3 + 8 * k, t3[k]);
                    store(pred->taps2 + 8 * k, t2[k]);
                }
                for (int y = 0; y < 8; ++y)
                    pred->rows[y] = (y & 1) ? pred->taps3 + kEdgeTop + 1 + (y >> 1) : pred->taps2 + kEdgeTop + (y >> 1);
                return;
            case INTRA8x8_VERTICAL_RIGHT: {
                // E in block[0..15], O in block[16..31]; the first three entries of each are the
                // even and the odd entries of taps3[3..8].
                const __m128i w = lanes<3>(t3[0], t3[1]);  // taps3[3..10]
                int16_t* e = pred->block;
                int16_t* o = pred->block + 16;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(e + 3), lanes<1>(t2[1], t2[2]));  // taps2[9..16]
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3), lanes<1>(t3[1], t3[2]));  // taps3[9..16]
                e[0] = static_cast<int16_t>(_mm_extract_epi16(w, 1));
                e[1] = static_cast<int16_t>(_mm_extract_epi16(w, 3));
                e[2] = static_cast<int16_t>(_mm_extract_epi16(w, 5));
                o[0] = static_cast<int16_t>(_mm_extract_epi16(w, 0));
                o[1] = static_cast<int16_t>(_mm_extract_epi16(w, 2));
                o[2] = static_cast<int16_t>(_mm_extract_epi16(w, 4));
                for (int k = 0; k < 4; ++k) {
                    pred->rows[2 * k] = e + 3 - k;
                    pred->rows[2 * k + 1] = o + 3 - k;
                }
                return;
            }
            case INTRA8x8_HORIZONTAL_DOWN: {
                __m128i h[3];
                horizontal_down_line(t3, t2, h);
                for (int k = 0; k < 3; ++k) store(pred->block + 8 * k, h[k]);
                for (int y = 0; y < 8; ++y) pred->rows[y] = pred->block + 14 - 2 * y;
                return;
            }
            default: {  // Horizontal_Up
                __m128i u[3];
                horizontal_up_line(f, t3, t2, u);
                for (int k = 0; k < 3; ++k) store(pred->block + 8 * k, u[k]);
                for (int y = 0; y < 8; ++y) pred->rows[y] = pred->block + 2 * y;
                return;
            }
        }
    }

    // Lanes k..k + 7 of the line held in v[0], v[1], ... (k < 8 * (entries of v - 1)).
    template <int k>
    static __m128i window(const __m128i* v) {
        if constexpr (k % 8 == 0) return v[k / 8];
        else return lanes<k % 8>(v[k / 8], v[k / 8 + 1]);
    }
    // rows[y] = window<k0 + step y>(v).
    template <int k0, int step>
    static void windows(const __m128i* v, __m128i rows[8]) {
        [&]<int... y>(std::integer_sequence<int, y...>) { ((rows[y] = window<k0 + step * y>(v)), ...); }
        (std::make_integer_sequence<int, 8>{});
    }
    // Rows 2j = window<k0 + j>(even), rows 2j + 1 = window<k0 + 1 + j>(odd).
    template <int k0>
    static void split_windows(const __m128i* even, const __m128i* odd, __m128i rows[8]) {
        [&]<int... j>(std::integer_sequence<int, j...>) {
            ((rows[2 * j] = window<k0 + j>(even), rows[2 * j + 1] = window<k0 + 1 + j>(odd)), ...);
        }(std::make_integer_sequence<int, 4>{});
    }

    // The prediction of one mode as eight registers, rows[y] row y: the same values as
    // predict_mode's rows, formed from the lines in registers instead of stored and read back
    // (a read at an offset inside two earlier stores waits for them to reach the cache).
    template <int mode>
    static inline __attribute__((always_inline)) void predict_rows_mode(const Intra8x8Source& src, __m128i rows[8]) {
        __m128i f[4];
        filtered_line<mode>(src, f);
        switch (mode) {
            case INTRA8x8_VERTICAL: {
                const __m128i top = window<kEdgeTop>(f);
                for (int y = 0; y < 8; ++y) rows[y] = top;
                return;
            }
            case INTRA8x8_HORIZONTAL: {
                __m128i q[4];
                horizontal_pairs(f, q);
                for (int k = 0; k < 4; ++k) {
                    rows[2 * k] = _mm_unpacklo_epi64(q[k], q[k]);
                    rows[2 * k + 1] = _mm_unpackhi_epi64(q[k], q[k]);
                }
                return;
            }
            case INTRA8x8_DC: {
                const __m128i v = dc_value(src, f);
                for (int y = 0; y < 8; ++y) rows[y] = v;
                return;
            }
            default: break;
        }
        __m128i t3[4], t2[4];
        derive_taps(f, t3, t2);
        switch (mode) {
            case INTRA8x8_DIAGONAL_DOWN_LEFT: return windows<kEdgeTop + 1, 1>(t3, rows);
            case INTRA8x8_DIAGONAL_DOWN_RIGHT: return windows<kEdgeCorner, -1>(t3, rows);
            case INTRA8x8_VERTICAL_LEFT: return split_windows<kEdgeTop>(t2, t3, rows);
            case INTRA8x8_VERTICAL_RIGHT: {
                // E and O as in predict_mode, each in two registers whose lanes 5..7 of the first
                // hold the three leading entries: row 2k is E[3 - k ..], lanes 8 - k on.
                const __m128i w = lanes<3>(t3[0], t3[1]);  // taps3[3..10]
                __m128i e[2] = {w, lanes<1>(t2[1], t2[2])}, o[2] = {w, lanes<1>(t3[1], t3[2])};
                e[0] = _mm_insert_epi16(e[0], _mm_extract_epi16(w, 1), 5);
                e[0] = _mm_insert_epi16(e[0], _mm_extract_epi16(w, 3), 6);
                e[0] = _mm_insert_epi16(e[0], _mm_extract_epi16(w, 5), 7);
                o[0] = _mm_insert_epi16(o[0], _mm_extract_epi16(w, 0), 5);
                o[0] = _mm_insert_epi16(o[0], _mm_extract_epi16(w, 2), 6);
                o[0] = _mm_insert_epi16(o[0], _mm_extract_epi16(w, 4), 7);
                rows[0] = e[1];
                rows[1] = o[1];
                rows[2] = lanes<7>(e[0], e[1]);
                rows[3] = lanes<7>(o[0], o[1]);
                rows[4] = lanes<6>(e[0], e[1]);
                rows[5] = lanes<6>(o[0], o[1]);
                rows[6] = lanes<5>(e[0], e[1]);
                rows[7] = lanes<5>(o[0], o[1]);
                return;
            }
            case INTRA8x8_HORIZONTAL_DOWN: {
                __m128i h[3];
                horizontal_down_line(t3, t2, h);
                return windows<14, -2>(h, rows);
            }
            default: {  // Horizontal_Up
                __m128i u[3];
                horizontal_up_line(f, t3, t2, u);
                return windows<0, 2>(u, rows);
            }
        }
    }

    // Calls form(std::integral_constant<int, mode>) for mode 0..8 (8 for any other value).
    template <class Form>
    static inline __attribute__((always_inline)) void for_mode(int mode, const Form& form) {
        switch (mode) {
            case INTRA8x8_VERTICAL: return form(std::integral_constant<int, INTRA8x8_VERTICAL>{});
            case INTRA8x8_HORIZONTAL: return form(std::integral_constant<int, INTRA8x8_HORIZONTAL>{});
            case INTRA8x8_DC: return form(std::integral_constant<int, INTRA8x8_DC>{});
            case INTRA8x8_DIAGONAL_DOWN_LEFT: return form(std::integral_constant<int, INTRA8x8_DIAGONAL_DOWN_LEFT>{});
            case INTRA8x8_DIAGONAL_DOWN_RIGHT: return form(std::integral_constant<int, INTRA8x8_DIAGONAL_DOWN_RIGHT>{});
            case INTRA8x8_VERTICAL_RIGHT: return form(std::integral_constant<int, INTRA8x8_VERTICAL_RIGHT>{});
            case INTRA8x8_HORIZONTAL_DOWN: return form(std::integral_constant<int, INTRA8x8_HORIZONTAL_DOWN>{});
            case INTRA8x8_VERTICAL_LEFT: return form(std::integral_constant<int, INTRA8x8_VERTICAL_LEFT>{});
            default: return form(std::integral_constant<int, INTRA8x8_HORIZONTAL_UP>{});
        }
    }

    // Forced inline (and each mode's form): the rows stay in registers only where the caller's
    // code goes on with them.
    static inline __attribute__((always_inline)) void predict_rows(const Intra8x8Source& src, int mode, __m128i rows[8]) {
        for_mode(mode, [&](auto m) __attribute__((always_inline)) { predict_rows_mode<decltype(m)::value>(src, rows); });
    }

    static void predict(const Intra8x8Source& src, int mode, Intra8x8Pred* pred) {
        for_mode(mode, [&](auto m) { predict_mode<decltype(m)::value>(src, pred); });
    }
};

}  // namespace
