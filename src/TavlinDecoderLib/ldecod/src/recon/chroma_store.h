// Store variants of the chroma 4x4 reconstruction: residual added to the prediction and
// stored into cb16/cr16, with the 8-bit copy the output path needs.
#pragma once
#include "recon/recon_kernels.h"

// The variant pair for one output kind on the kernel of `isa` (plain, SSE2 or AVX2, NEON;
// tests compare them). An instruction set without forms in the build gets the plain pair.
ChromaBlockStore chroma_store_variant(ChromaOutput output, KernelIsa isa);
// Every output kind's pair on the plain kernel, into out[ChromaOutput].
void chroma_store_variants_c(ChromaBlockStore out[kChromaOutputCount]);
// The same on the SSE2 kernel (x86/).
void chroma_store_variants_sse2(ChromaBlockStore out[kChromaOutputCount]);
// The AVX2 pairs: the two blocks of a block row transformed together (x86/).
void chroma_store_variants_avx2(ChromaBlockStore out[kChromaOutputCount]);
// The NEON pairs (arm/).
void chroma_store_variants_neon(ChromaBlockStore out[kChromaOutputCount]);
