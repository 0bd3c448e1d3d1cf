/*
 * Passes the macroblock to the instance's current luma store and returns its result.
 */
#include "recon/luma_intra.h"

#include "api/decoder_instance.h"

int reconstruct_luma_intra8x8(WorkerContext* ctx) { return ctx->instance->call_kernels.luma_store(ctx); }
