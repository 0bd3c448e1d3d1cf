// Chroma intra prediction and residual reconstruction (H.264 clauses 8.3.4, 8.5.12).
#pragma once
#include "api/instance.h"

void chroma_reconstruct_420(SliceContext* slice, WorkerContext* ctx);
void chroma_reconstruct_422(SliceContext* slice, WorkerContext* ctx);

// The chroma_block_reconstruct pair for a decode call (10-bit, 8-bit, planar 4:2:0 or 4:2:2).
ChromaBlockReconstruct select_chroma_block_store(int bit_depth, int output_format, int chroma_format_idc,
                                                 uint32_t cpu_flags);
