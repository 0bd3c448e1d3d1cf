// Store variants of the luma reconstruction of a macroblock: each 8x8 block predicted, its
// residual added and stored into y16, with the 8-bit copy the output path needs.
#pragma once
#include <cstdint>

#include "recon/recon_kernels.h"

// The variant for one output kind built on the 8x8 kernel of one instruction set.
LumaStoreFn luma_store_variant(LumaOutput output, KernelIsa isa);
// The AVX2 variants: prediction and residual of each block in one step (SSSE3 prediction,
// AVX2 transform), the prediction rows kept in registers.
LumaStoreFn luma_store_avx2(LumaOutput output);
// Every output kind's variant on the kernel of `isa`, into out[LumaOutput].
void luma_store_variants(KernelIsa isa, LumaStoreFn out[kLumaOutputCount]);

