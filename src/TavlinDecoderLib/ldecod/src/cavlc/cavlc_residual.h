// CAVLC coded_block_pattern, mb_qp_delta and residual of an Intra 8x8 macroblock with
// dequantisation into the worker's coefficient buffers (H.264 clauses 7.3.5, 7.4.5, 8.5).
#pragma once
#include <cstdint>

#include "mb/chroma_qp.h"
#include "mb/mb_qp_delta.h"
#include "mb/worker_context.h"

// Entropy slot 5 of the CAVLC coder.
void cavlc_read_cbp_qp_residual(WorkerContext* ctx);


// 4:2:2 chroma DC: inverse transform (clause 8.5.11.1) of c[col][row] and DC scaling with
// qP,DC = QP'C + 3 and L = LevelScale4x4[comp][qP,DC % 6][0]; dcC[col][row] out.
// Inline, so that the chroma reader transforms each DC block it reads in place of a call.
inline void chroma_dc_422(const int32_t c[2][4], int32_t qp_dc, int32_t level_scale, int32_t dcC[2][4]) {
    // Row butterflies give the p (sum) and q (difference) columns, then the 4-point column
    // transform of each. Damaged levels may overflow: wrap in 32 bits.
    uint32_t e[2][4];
    for (int row = 0; row < 4; ++row) {
        const uint32_t c0 = static_cast<uint32_t>(c[0][row]);
        const uint32_t c1 = static_cast<uint32_t>(c[1][row]);
        e[0][row] = c0 + c1;
        e[1][row] = c0 - c1;
    }
    // Clause 8.5.11.2 with qP,DC = QP'C + 3: (f * L * 2^(per - 4) + 2) >> 2 for per >= 4 (for
    // qP,DC >= 36 the same value as the clause's exact shift), (f * L + 2^(5 - per)) >> (6 - per)
    // below; one factor, rounding term and shift for all eight values.
    const int per = qp_dc / 6;
    const int64_t factor = per >= 4 ? static_cast<int64_t>(level_scale) << (per - 4) : level_scale;
    const int64_t round = per >= 4 ? 2 : int64_t{1} << (5 - per);
    const int shift = per >= 4 ? 2 : 6 - per;
    for (int col = 0; col < 2; ++col) {
        const uint32_t a = e[col][0] + e[col][2], b = e[col][0] - e[col][2];
        const uint32_t s = e[col][1] + e[col][3], t = e[col][1] - e[col][3];
        const uint32_t f[4] = {a + s, b + t, b - t, a - s};
        for (int row = 0; row < 4; ++row)
            dcC[col][row] = static_cast<int32_t>(static_cast<uint64_t>((static_cast<int32_t>(f[row]) * factor + round) >> shift));
    }
}
