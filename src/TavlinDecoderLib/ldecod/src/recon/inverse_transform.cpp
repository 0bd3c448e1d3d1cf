/*
 * Turns blocks of scaled coefficients into residuals and adds them to a prediction, in plain C++.
 * Both kernels run their one-dimensional transform over the rows, then over the columns of that
 * result, and pass each value to store_sample, which rounds, adds and clips. The 8-bit copy is
 * derived from the samples just stored in the 16-bit plane. Sums are kept in uint32_t so that
 * overflow wraps instead of being undefined; only the right shifts go through int32_t.
 */
#include "recon/inverse_transform.h"

namespace {

// Wrapping 32-bit arithmetic: unsigned sums, arithmetic shifts through int32_t.
inline uint32_t sar(uint32_t v, int n) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> n); }

// One-dimensional 8-point inverse transform (clause 8.5.13.2, equations 8-322 to 8-345).
void idct8_1d(const uint32_t d[8], uint32_t out[8]) {
    const uint32_t a0 = d[0] + d[4], a4 = d[0] - d[4];
    const uint32_t a2 = sar(d[2], 1) - d[6], a6 = d[2] + sar(d[6], 1);
    const uint32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    const uint32_t a1 = d[5] - d[3] - d[7] - sar(d[7], 1);
    const uint32_t a3 = d[1] + d[7] - d[3] - sar(d[3], 1);
    const uint32_t a5 = d[7] - d[1] + d[5] + sar(d[5], 1);
    const uint32_t a7 = d[3] + d[5] + d[1] + sar(d[1], 1);
    const uint32_t b1 = a1 + sar(a7, 2), b7 = a7 - sar(a1, 2);
    const uint32_t b3 = a3 + sar(a5, 2), b5 = sar(a3, 2) - a5;
    // Outputs k and 7 - k are the sum and difference of one pair, so with d[0] = 64 alone all
    // eight are 64.
    out[0] = b0 + b7;
    out[1] = b2 + b5;
    out[2] = b4 + b3;
    out[3] = b6 + b1;
    out[4] = b6 - b1;
    out[5] = b4 - b3;
    out[6] = b2 - b5;
    out[7] = b0 - b7;
}

// One-dimensional 4-point inverse transform (clause 8.5.12.2).
void idct4_1d(const uint32_t d[4], uint32_t out[4]) {
    const uint32_t e0 = d[0] + d[2], e1 = d[0] - d[2];
    const uint32_t e2 = sar(d[1], 1) - d[3], e3 = d[1] + sar(d[3], 1);
    out[0] = e0 + e3;
    out[1] = e1 + e2;
    out[2] = e1 - e2;
    out[3] = e0 - e3;
}

// (h + 32) >> 6, saturated to 16 bits, added with 16-bit wrap, clipped to 0..kSampleMax.
inline int store_sample(int pred, uint32_t h) {
    // With pred 1000 and h 6400, r is 6432 >> 6 = 100 and the sum 1100 is clipped. With r
    // saturated at 32767 the sum 33767 wraps to -31769 and gives 0.
    int32_t r = static_cast<int32_t>(sar(h + 32, 6));
    r = r < -32768 ? -32768 : (r > 32767 ? 32767 : r);
    const int u = static_cast<int16_t>(static_cast<uint16_t>(pred + r));
    return u < 0 ? 0 : (u > kSampleMax ? kSampleMax : u);
}

}  // namespace

void add_idct8x8_c(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16, ptrdiff_t stride16,
                   uint8_t* const dst8[8]) {
    uint32_t g[8][8];  // g[y][x] after the row transforms
    for (int y = 0; y < 8; ++y) {
        uint32_t d[8];
        // Coefficients are stored by column, so row y is collected in steps of 8. Rows come first
        // because the shifts inside the transform drop bits: the other order can round
        // differently.
        for (int x = 0; x < 8; ++x) d[x] = static_cast<uint32_t>(coeffs[8 * x + y]);
        idct8_1d(d, g[y]);
    }
    uint32_t m[8][8];  // m[x][y] after the column transforms
    for (int x = 0; x < 8; ++x) {
        uint32_t col[8];
        for (int y = 0; y < 8; ++y) col[y] = g[y][x];
        idct8_1d(col, m[x]);
    }
    for (int y = 0; y < 8; ++y) {
        uint16_t* row = dst16 + y * stride16;
        for (int x = 0; x < 8; ++x) row[x] = static_cast<uint16_t>(store_sample(pred[y][x], m[x][y]));
        if (dst8 && dst8[y])
            for (int x = 0; x < 8; ++x) dst8[y][x] = luma_to_8bit(row[x]);
    }
}

void add_idct4x4_c(const int32_t* coeffs, const uint16_t* const pred[4], uint16_t* dst16, ptrdiff_t stride16,
                   uint8_t* const dst8[4]) {
    uint32_t f[4][4];  // f[y][x]
    for (int y = 0; y < 4; ++y) {
        uint32_t d[4];
        for (int x = 0; x < 4; ++x) d[x] = static_cast<uint32_t>(coeffs[4 * x + y]);
        idct4_1d(d, f[y]);
    }
    uint32_t h[4][4];  // h[x][y]
    for (int x = 0; x < 4; ++x) {
        const uint32_t col[4] = {f[0][x], f[1][x], f[2][x], f[3][x]};
        idct4_1d(col, h[x]);
    }
    for (int y = 0; y < 4; ++y) {
        uint16_t* row = dst16 + y * stride16;
        for (int x = 0; x < 4; ++x) row[x] = static_cast<uint16_t>(store_sample(pred[y][x], h[x][y]));
        // Only the entries may be null here; the caller must pass the array itself.
        if (dst8[y])
            for (int x = 0; x < 4; ++x) dst8[y][x] = chroma_to_8bit(row[x]);
    }
}
