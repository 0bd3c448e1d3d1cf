// Residual kernels: inverse transform of one block of scaled coefficients (H.264 clauses
// 8.5.12.2 and 8.5.13.2), added to its prediction and stored as 10-bit samples, with an
// optional 8-bit copy of each row.
//
// Store arithmetic: r = (h + 32) >> 6 is saturated to -32768..32767, u = pred + r is formed
// as a 16-bit sum (wrapping), then clipped to 0..1023. This is Clip1(pred + r) for every
// conforming stream. Damaged data may overflow the 32-bit intermediates; they wrap.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/sample_conversion.h"
#include "tables/stream_modes.h"

// coeffs must be 16-byte aligned.
// 8x8 block: coeffs[8x + y] (x horizontal frequency), pred[y] eight predicted values of row
// y. Row y goes to dst16 + y * stride16 and, converted by luma_to_8bit, to dst8[y] unless
// dst8 or dst8[y] is null.
using Add8x8Fn = void (*)(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16,
                          ptrdiff_t stride16, uint8_t* const dst8[8]);
// 4x4 block: coeffs[4x + y], pred[y] four values; 8-bit copy by chroma_to_8bit.
using Add4x4Fn = void (*)(const int32_t* coeffs, const uint16_t* const pred[4], uint16_t* dst16,
                          ptrdiff_t stride16, uint8_t* const dst8[4]);

void add_idct8x8_c(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16, ptrdiff_t stride16,
                   uint8_t* const dst8[8]);
void add_idct8x8_sse2(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[8]);
void add_idct8x8_sse3(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[8]);
void add_idct8x8_avx2(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[8]);
void add_idct8x8_neon(const int32_t* coeffs, const int16_t* const pred[8], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[8]);
void add_idct4x4_c(const int32_t* coeffs, const uint16_t* const pred[4], uint16_t* dst16, ptrdiff_t stride16,
                   uint8_t* const dst8[4]);
void add_idct4x4_sse2(const int32_t* coeffs, const uint16_t* const pred[4], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[4]);
void add_idct4x4_neon(const int32_t* coeffs, const uint16_t* const pred[4], uint16_t* dst16, ptrdiff_t stride16,
                      uint8_t* const dst8[4]);
