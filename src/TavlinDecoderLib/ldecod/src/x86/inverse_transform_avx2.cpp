// AVX2 form of the 8x8 residual kernel (body in x86/idct8x8_avx2.h).
// The whole file is compiled for AVX2 (GCC: target pragma; clang: the same attribute on
// every function).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif
#include "x86/idct8x8_avx2.h"

// Each pair of prediction rows is read into the halves of one register.
void add_idct8x8_avx2(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[8]) {
    Rows8x8 m;
    residual_rows(coeffs, m);
    __m256i p[4];
    for (int k = 0; k < 4; ++k) p[k] = load_rows(pred[2 * k], pred[2 * k + 1]);
    if (dst8) store_block<true>(m, p, dst16, stride16, dst8);
    else store_block<false>(m, p, dst16, stride16, dst8);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
