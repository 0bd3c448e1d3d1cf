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
void chroma_dc_422(const int32_t c[2][4], int32_t qp_dc, int32_t level_scale, int32_t dcC[2][4]);
