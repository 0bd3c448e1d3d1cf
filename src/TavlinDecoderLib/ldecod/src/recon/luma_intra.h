// Luma Intra_8x8 reconstruction (H.264 clauses 8.3.2, 8.5.13).
#pragma once
#include "mb/worker_context.h"

// Reconstructs the four 8x8 luma blocks of the slice's CurrMbAddr through the call's luma
// store (LumaStoreFn). Returns 1 when a mode outside 0..8 stopped it, else 0.
int reconstruct_luma_intra8x8(WorkerContext* ctx);
