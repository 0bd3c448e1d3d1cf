// Internal error codes. Instance-level codes live in DecoderInstance::error_code, slice-level
// codes in SliceContext::slice_error; at both levels the first recorded code wins.
#pragma once
#include <cstdint>

enum : int32_t {
    ERR_NONE = 0,
    ERR_NO_OUTPUT_BUFFER = 1,
    ERR_NO_CODED_FRAME = 2,
    ERR_BIT_DEPTH = 5,
    ERR_OUTPUT_FORMAT = 6,
    ERR_OUT_OF_MEMORY = 7,
    ERR_MODE_MISMATCH = 8,
    ERR_SLICE_COUNT = 10,
    ERR_NOT_IDR = 11,
    ERR_MB_TYPE = 12,
    ERR_COEFF_TOKEN = 13,
    ERR_CHROMA_DC_TOKEN = 14,
    ERR_CHROMA_PRED = 15,
    ERR_FIRST_MB = 16,
    ERR_SLICE_QP = 17,
    ERR_SLICE_END = 18,
    ERR_PRED_V_NO_TOP = 19,
    ERR_PRED_H_NO_LEFT = 20,
    ERR_PRED_DDL_NO_TOP = 21,
    ERR_PRED_VL_NO_TOP = 22,
    ERR_PRED_DDR_NEIGHBOURS = 23,
    ERR_PRED_VR_NEIGHBOURS = 24,
    ERR_PRED_HD_NEIGHBOURS = 25,
    ERR_PRED_HU_NO_LEFT = 26,
    ERR_PRED_MODE = 27,
    ERR_EMPTY_RBSP = 28,
    ERR_READ_OVERRUN = 29,
};

// Stores `code` unless a code is already recorded in `slot` (first error wins).
inline void record_error(int32_t& slot, int32_t code) {
    if (slot == 0) slot = code;
}

// Maps an internal code onto the exported ErrorCode value.
inline int32_t map_error_code(int32_t code) {
    if (code >= 0 && code <= 9) return code;
    if (code == 10 || code == 11 || code == 29) return 10;
    if (code >= 12 && code <= 28) return 11;
    return 12;
}
