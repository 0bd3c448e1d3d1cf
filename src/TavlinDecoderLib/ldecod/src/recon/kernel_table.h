// Filling the reconstruction kernel table, once at open: first with the plain C++ forms,
// then overridden by the SIMD forms the processor supports, in ascending order of
// instruction set.
#pragma once
#include <cstdint>

#include "recon/recon_kernels.h"

void init_recon_kernels(ReconKernels* k, uint32_t cpu_flags);
