// SSE3 form of the 8x8 residual kernel: the prediction rows, which need not be aligned, are
// read with LDDQU. Results are identical to the SSE2 form.
// The whole file is compiled for SSE3 (GCC: target pragma; clang: the same attribute on
// every function).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse3"))), apply_to = function)
#else
#pragma GCC target("sse3")
#endif
#include <pmmintrin.h>

#include "x86/inverse_transform_x86.h"

namespace {
struct LoadLddqu {
    static __m128i load(const void* p) { return _mm_lddqu_si128(static_cast<const __m128i*>(p)); }
};
}  // namespace

void add_idct8x8_sse3(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[8]) {
    add_idct8x8_x86<LoadLddqu>(coeffs, pred, dst16, stride16, dst8);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
