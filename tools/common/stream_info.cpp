/*
 * Holds the fixed table of stream modes and answers lookups by mode number, plus a text for each
 * error code. Everything returned is static storage, so callers may keep the pointers and must not
 * free them.
 */
#include "common/stream_info.h"

namespace tavlin_tools {

namespace {

// Values are matched to StreamInfo by position, so a new field needs a value in each row. Slices
// times ten cover the frame in whole macroblocks: 1440x1080 is 90 x 68 = 6120, or 612 per slice.
constexpr StreamInfo kInfos[] = {
    // mode, frame size, picture, chroma, CABAC, interlaced, scan start, MbsPerSlice, rate, aspect
    {1, 232448, 1440, 1080, 1, true, true, 9216, 612, 30000, 1001, 4, 3},
    {2, 280576, 1440, 1080, 1, true, true, 9216, 612, 25, 1, 4, 3},
    {3, 232448, 1440, 1080, 1, true, false, 5120, 612, 30000, 1001, 4, 3},
    {4, 280576, 1440, 1080, 1, true, false, 5120, 612, 25, 1, 4, 3},
    {8, 116224, 960, 720, 1, true, false, 5120, 270, 60000, 1001, 4, 3},
    {9, 140288, 960, 720, 1, true, false, 5120, 270, 50, 1, 4, 3},
    {33, 472064, 1920, 1080, 2, false, true, 9216, 816, 30000, 1001, 1, 1},
    {34, 568320, 1920, 1080, 2, false, true, 9216, 816, 25, 1, 1, 1},
    {35, 472064, 1920, 1080, 2, false, false, 5120, 816, 30000, 1001, 1, 1},
    {36, 568320, 1920, 1080, 2, false, false, 5120, 816, 25, 1, 1, 1},
    {40, 236032, 1280, 720, 2, false, false, 5120, 360, 60000, 1001, 1, 1},
    {41, 284160, 1280, 720, 2, false, false, 5120, 360, 50, 1, 1, 1},
};

}  // namespace

const StreamInfo* find_stream_info(int mode) {
    // Mode numbers have gaps (4 is followed by 8), so they cannot serve as an index.
    for (const StreamInfo& s : kInfos)
        if (s.mode == mode) return &s;
    return nullptr;
}

// `count` is written unconditionally and must not be null.
const StreamInfo* stream_infos(int* count) {
    *count = static_cast<int>(sizeof kInfos / sizeof kInfos[0]);
    return kInfos;
}

const char* error_code_meaning(int error_code) {
    // Taking an int lets unlisted values reach the default, so the result is never null.
    switch (error_code) {
    case 0: return "no error";
    case 1: return "output buffer pointer was null";
    case 2: return "coded frame pointer was null";
    case 3: return "reserved error 3";
    case 4: return "invalid decoder handle";
    case 5: return "output bit depth was neither 8 nor 10";
    case 6: return "output format outside 0..4 (release 1.0: 0..3)";
    case 7: return "out of memory while preparing planar output";
    case 8: return "the coded frame carries another stream mode";
    case 9: return "reserved error 9";
    case 10: return "slice structure: slice count, slice NAL header or read overrun";
    case 11: return "slice data: slice header, slice payload or macroblock error";
    default: return "unknown error";
    }
}

}  // namespace tavlin_tools
