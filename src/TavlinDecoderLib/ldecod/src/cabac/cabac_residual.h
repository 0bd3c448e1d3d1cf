// CABAC residual of an Intra 8x8 macroblock of a 4:2:0 stream (H.264 clause 7.3.5.3.3,
// 9.3.2.3, 9.3.3.1.3), dequantised into the worker's coefficient buffers (clause 8.5.11,
// 8.5.12.1, 8.5.13.1).
#pragma once
#include "mb/chroma_qp.h"
#include "mb/worker_context.h"

// The 8x8 luma blocks selected by bits 0..3 of coded_block_pattern, with qP = QPY + QpBdOffsetY.
// Returns false when the residual syntax is invalid (ERR_COEFF_TOKEN recorded); the rest of
// the macroblock's residual is then not read.
bool read_cabac_luma_residual(WorkerContext* ctx, int cbp, int qp);

// Chroma DC (coded_block_pattern >= 16) and AC (>= 32) of both components.
bool read_cabac_chroma_residual(WorkerContext* ctx, int cbp);

