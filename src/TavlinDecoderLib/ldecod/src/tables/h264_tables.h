// Tables of ITU-T H.264 used by the intra decoder (values are the standard's).
#pragma once
#include <cstdint>

// Table 9-44: rangeTabLPS[pStateIdx][qCodIRangeIdx].
extern const uint8_t kRangeTabLps[64][4];
// Table 9-45: state transitions.
extern const uint8_t kTransIdxLps[64];
extern const uint8_t kTransIdxMps[64];
// Tables 9-12 to 9-33, I slices: (m, n) per ctxIdx 0..1023; unused entries (0, 64).
extern const int8_t kCabacInitI[1024][2];
// Table 9-43: ctxIdxInc of significant_coeff_flag (frame, field) and last_significant_coeff_flag
// for 8x8 blocks, by scan position 0..62.
extern const uint8_t kSigCoeffCtxInc8x8Frame[63];
extern const uint8_t kSigCoeffCtxInc8x8Field[63];
extern const uint8_t kLastCoeffCtxInc8x8[63];
// Inverse scans (clause 8.5.6): scan position -> coefficient index x*N + y (x horizontal).
extern const uint8_t kZigzag4x4Frame[16];
extern const uint8_t kFieldScan4x4[16];
extern const uint8_t kZigzag8x8Frame[64];
extern const uint8_t kFieldScan8x8[64];
// Table 9-4, Intra_4x4/Intra_8x8 column for chroma_format_idc 1 or 2: codeNum -> coded_block_pattern.
extern const uint8_t kCbpIntraMap[48];
// Table 8-15: QPC by qPI for qPI 0..51.
extern const uint8_t kQpcTable[52];
// normAdjust4x4 (clause 8.5.9): [m][k], k = 0 x, y even; 1 x, y odd; 2 otherwise.
extern const uint8_t kNormAdjust4x4[6][3];
// normAdjust8x8 (clause 8.5.9): [m][k], k as in the clause's six classes.
extern const uint8_t kNormAdjust8x8[6][6];

// CAVLC code tables (clause 9.2) as lists of codewords.
struct CoeffTokenCode { uint8_t trailing_ones, total_coeff, length; uint16_t code; };
struct RunCode { uint8_t value, length, code; };
extern const CoeffTokenCode kCoeffTokenNc0[62];
extern const CoeffTokenCode kCoeffTokenNc2[62];
extern const CoeffTokenCode kCoeffTokenNc4[62];
extern const CoeffTokenCode kCoeffTokenNc8[62];
extern const CoeffTokenCode kCoeffTokenChromaDc420[14];
extern const CoeffTokenCode kCoeffTokenChromaDc422[30];
extern const RunCode kTotalZeros4x4_1[16];
extern const RunCode kTotalZeros4x4_2[15];
extern const RunCode kTotalZeros4x4_3[14];
extern const RunCode kTotalZeros4x4_4[13];
extern const RunCode kTotalZeros4x4_5[12];
extern const RunCode kTotalZeros4x4_6[11];
extern const RunCode kTotalZeros4x4_7[10];
extern const RunCode kTotalZeros4x4_8[9];
extern const RunCode kTotalZeros4x4_9[8];
extern const RunCode kTotalZeros4x4_10[7];
extern const RunCode kTotalZeros4x4_11[6];
extern const RunCode kTotalZeros4x4_12[5];
extern const RunCode kTotalZeros4x4_13[4];
extern const RunCode kTotalZeros4x4_14[3];
extern const RunCode kTotalZeros4x4_15[2];
extern const RunCode kTotalZerosChromaDc420_1[4];
extern const RunCode kTotalZerosChromaDc420_2[3];
extern const RunCode kTotalZerosChromaDc420_3[2];
extern const RunCode kTotalZerosChromaDc422_1[8];
extern const RunCode kTotalZerosChromaDc422_2[7];
extern const RunCode kTotalZerosChromaDc422_3[6];
extern const RunCode kTotalZerosChromaDc422_4[5];
extern const RunCode kTotalZerosChromaDc422_5[4];
extern const RunCode kTotalZerosChromaDc422_6[3];
extern const RunCode kTotalZerosChromaDc422_7[2];
extern const RunCode kRunBefore_1[2];
extern const RunCode kRunBefore_2[3];
extern const RunCode kRunBefore_3[4];
extern const RunCode kRunBefore_4[5];
extern const RunCode kRunBefore_5[6];
extern const RunCode kRunBefore_6[7];
extern const RunCode kRunBefore_7[15];
