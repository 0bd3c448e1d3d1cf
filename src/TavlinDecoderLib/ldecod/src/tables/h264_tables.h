// Tables of ITU-T H.264 used by the intra decoder (values are the standard's).
#pragma once
#include <cstdint>

// Table 9-44: rangeTabLPS[pStateIdx][qCodIRangeIdx]. Defined here so that the decoding engine
// can derive its own layout of it at compile time.
inline constexpr uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158}, {90, 110, 130, 150}, {85, 104, 123, 142}, {81, 99, 117, 135},
    {77, 94, 111, 128}, {73, 89, 105, 122}, {69, 85, 100, 116}, {66, 80, 95, 110},
    {62, 76, 90, 104}, {59, 72, 86, 99}, {56, 69, 81, 94}, {53, 65, 77, 89},
    {51, 62, 73, 85}, {48, 59, 69, 80}, {46, 56, 66, 76}, {43, 53, 63, 72},
    {41, 50, 59, 69}, {39, 48, 56, 65}, {37, 45, 54, 62}, {35, 43, 51, 59},
    {33, 41, 48, 56}, {32, 39, 46, 53}, {30, 37, 43, 50}, {29, 35, 41, 48},
    {27, 33, 39, 45}, {26, 31, 37, 43}, {24, 30, 35, 41}, {23, 28, 33, 39},
    {22, 27, 32, 37}, {21, 26, 30, 35}, {20, 24, 29, 33}, {19, 23, 27, 31},
    {18, 22, 26, 30}, {17, 21, 25, 28}, {16, 20, 23, 27}, {15, 19, 22, 25},
    {14, 18, 21, 24}, {14, 17, 20, 23}, {13, 16, 19, 22}, {12, 15, 18, 21},
    {12, 14, 17, 20}, {11, 14, 16, 19}, {11, 13, 15, 18}, {10, 12, 15, 17},
    {10, 12, 14, 16}, {9, 11, 13, 15}, {9, 11, 12, 14}, {8, 10, 12, 14},
    {8, 9, 11, 13}, {7, 9, 11, 12}, {7, 9, 10, 12}, {7, 8, 10, 11},
    {6, 8, 9, 11}, {6, 7, 9, 10}, {6, 7, 8, 9}, {2, 2, 2, 2},
};
// Table 9-45: state transitions (defined here for the same reason).
inline constexpr uint8_t kTransIdxLps[64] = {
    0, 0, 1, 2, 2, 4, 4, 5, 6, 7, 8, 9, 9, 11, 11, 12,
    13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
    24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
    33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};
inline constexpr uint8_t kTransIdxMps[64] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
    49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 62, 63,
};

// Tables 9-12 to 9-33, I slices: (m, n) per ctxIdx 0..1023; unused entries (0, 64).
extern const int8_t kCabacInitI[1024][2];
// Table 9-43: ctxIdxInc of significant_coeff_flag (frame, field) and last_significant_coeff_flag
// for 8x8 blocks, by scan position 0..62.
inline constexpr uint8_t kSigCoeffCtxInc8x8Frame[63] = {
    0, 1, 2, 3, 4, 5, 5, 4, 4, 3, 3, 4, 4, 4, 5, 5,
    4, 4, 4, 4, 3, 3, 6, 7, 7, 7, 8, 9, 10, 9, 8, 7,
    7, 6, 11, 12, 13, 11, 6, 7, 8, 9, 14, 10, 9, 8, 6, 11,
    12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11, 14, 10, 12,
};
inline constexpr uint8_t kSigCoeffCtxInc8x8Field[63] = {
    0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 7, 7, 8, 4, 5,
    6, 9, 10, 10, 8, 11, 12, 11, 9, 9, 10, 10, 8, 11, 12, 11,
    9, 9, 10, 10, 8, 11, 12, 11, 9, 9, 10, 10, 8, 13, 13, 9,
    9, 10, 10, 8, 13, 13, 9, 9, 10, 10, 14, 14, 14, 14, 14,
};
inline constexpr uint8_t kLastCoeffCtxInc8x8[63] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8,
};
// Inverse scans (clause 8.5.6): scan position -> coefficient index x*N + y (x horizontal).
inline constexpr uint8_t kZigzag4x4Frame[16] = {
    0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15,
};
inline constexpr uint8_t kFieldScan4x4[16] = {
    0, 1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
};
inline constexpr uint8_t kZigzag8x8Frame[64] = {
    0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40,
    33, 26, 19, 12, 5, 6, 13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
    28, 21, 14, 7, 15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
    23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};
inline constexpr uint8_t kFieldScan8x8[64] = {
    0, 1, 2, 8, 9, 3, 4, 10, 16, 11, 5, 6, 7, 12, 17, 24,
    18, 13, 14, 15, 19, 25, 32, 26, 20, 21, 22, 23, 27, 33, 40, 34,
    28, 29, 30, 31, 35, 41, 48, 42, 36, 37, 38, 39, 43, 49, 50, 44,
    45, 46, 47, 51, 56, 57, 52, 53, 54, 55, 58, 59, 60, 61, 62, 63,
};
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
