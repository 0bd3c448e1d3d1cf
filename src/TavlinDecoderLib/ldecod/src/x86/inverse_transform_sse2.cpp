// SSE2 forms of the residual kernels.
#include "x86/inverse_transform_x86.h"

// coeffs must be 16-byte aligned; the pred rows need not be, and dst8 may be null.
void add_idct8x8_sse2(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[8]) {
    add_idct8x8_x86<LoadUnaligned>(coeffs, pred, dst16, stride16, dst8);
}

// Unlike the 8x8 form, dst8 itself must be non-null, though its entries may be null.
void add_idct4x4_sse2(const int32_t* coeffs, const uint16_t* const pred[4], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[4]) {
    add_idct4x4_x86(coeffs, pred, dst16, stride16, dst8);
}
