// Internal error codes of release 1.0 and their ErrorCode mapping. Recorded in
// DecoderInstance::error_code like the codes of release 1.1; the first recorded code wins.
#pragma once
#include <cstdint>

enum : int32_t {
    ERR10_NO_OUTPUT_BUFFER = 1,
    ERR10_NO_CODED_FRAME = 2,
    ERR10_BIT_DEPTH = 5,
    ERR10_OUTPUT_FORMAT = 6,  // also: planar output at a size smaller than the picture
    ERR10_OUT_OF_MEMORY = 7,  // the planes of planar output
    // A thread's slice working set could not be allocated (the thread decodes none of the
    // slices it is handed).
    ERR10_NO_PAYLOAD_RECORD = 9,
    ERR10_NO_PAYLOAD_BUFFER = 10,
    ERR10_NO_CABAC_CONTEXTS = 12,
    ERR10_MODE_MISMATCH = 16,
    ERR10_NO_SLICE_RECORD = 18,
    ERR10_NO_WORKER_CONTEXT = 19,
    ERR10_SLICE_COUNT = 20,    // the start-code scan did not find exactly ten slices
    ERR10_SLICE_SETUP = 22,    // a slice's set-up failed
    ERR10_SLICE_DECODE = 23,   // a slice's decoding failed
};

inline int32_t map_error_code_r10(int32_t code) {
    if (code >= 0 && code <= 6) return code;
    if ((code >= 7 && code <= 15) || code == 18 || code == 19) return 7;
    if (code == 16) return 8;
    if (code == 17) return 9;
    if (code == 20 || code == 21 || code == 22 || code == 24) return 10;
    if (code == 23 || (code >= 25 && code <= 45)) return 11;
    return 12;
}
