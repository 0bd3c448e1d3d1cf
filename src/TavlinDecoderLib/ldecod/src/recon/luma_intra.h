// Luma Intra_8x8 reconstruction (H.264 clauses 8.3.2, 8.5.13).
#pragma once
#include "api/instance.h"

// Reconstructs the four 8x8 luma blocks of the slice's CurrMbAddr through the instance's
// luma8x8_reconstruct. Returns 1 when a mode above 8 stopped it, else 0.
int reconstruct_luma_intra8x8(WorkerContext* ctx);

// Store variant for a decode call: output format 2 -> planar; bit depth 8 -> 16-bit plus
// 8-bit copy; else 16-bit only. has_sse3 picks between the two equal-result forms.
Luma8x8StoreFn select_luma_store(int bit_depth, int output_format, int has_sse3, uint32_t cpu_flags);
