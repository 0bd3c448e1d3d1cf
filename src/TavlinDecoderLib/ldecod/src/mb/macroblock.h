// The macroblock loop of a slice task (H.264 clause 7.3.4, 7.3.5).
#pragma once
#include <cstdint>

#include "mb/worker_context.h"

// Decodes macroblocks of ctx->slice up to the end of the current row unit or of the slice.
// Returns 1 when the slice has ended, 0 otherwise (row unit done, or a macroblock failed).
int decode_slice_rows(WorkerContext* ctx);

void start_macroblock(int32_t mb_addr, WorkerContext* ctx);
int read_one_macroblock(WorkerContext* ctx);  // 1 success, 0 failure
void decode_macroblock(WorkerContext* ctx);
int exit_macroblock(int end_allowed, WorkerContext* ctx);
