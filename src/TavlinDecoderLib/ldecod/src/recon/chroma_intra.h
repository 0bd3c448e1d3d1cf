// Chroma intra prediction and residual reconstruction (H.264 clauses 8.3.4, 8.5.12).
#pragma once
#include <cstdint>

#include "mb/worker_context.h"

// Chroma of the slice's CurrMbAddr through the call's chroma store.
void chroma_reconstruct_420(WorkerContext* ctx);
void chroma_reconstruct_422(WorkerContext* ctx);

// Plane prediction kernels (ChromaPlaneFn) of 8 and 16 rows: plain, SSE2 and NEON forms.
void chroma_plane_420_c(int a, int b, int c, uint16_t* out);
void chroma_plane_422_c(int a, int b, int c, uint16_t* out);
void chroma_plane_420_sse2(int a, int b, int c, uint16_t* out);
void chroma_plane_422_sse2(int a, int b, int c, uint16_t* out);
void chroma_plane_420_neon(int a, int b, int c, uint16_t* out);
void chroma_plane_422_neon(int a, int b, int c, uint16_t* out);
