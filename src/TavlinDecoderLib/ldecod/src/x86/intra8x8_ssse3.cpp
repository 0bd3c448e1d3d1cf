// SSSE3 form of the Intra_8x8 prediction step: lane windows by PALIGNR, reversal by PSHUFB.
// Results are identical to the SSE2 form.
// The whole file is compiled for SSSE3 (GCC: target pragma; clang: the same attribute on
// every function).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC target("ssse3")
#endif
#include "x86/intra8x8_ssse3.h"
#include "x86/intra8x8_x86.h"

void predict_intra8x8_block_ssse3(const Intra8x8Source& src, int mode, Intra8x8Pred* pred) {
    Intra8x8Kernel<Ssse3Lanes>::predict(src, mode, pred);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
