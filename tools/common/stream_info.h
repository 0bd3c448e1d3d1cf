// What the tools know about the twelve stream modes: the facts a host sees from outside the
// library (picture size, chroma format, entropy coder, scan, coded frame size) and the
// presentation facts no coded frame carries (frame rate, sample aspect ratio, field order).
#pragma once
#include <cstdint>

namespace tavlin_tools {

struct StreamInfo {
    int mode;               // CompressionType, as in byte 55 of every coded frame
    int coded_frame_size;   // bytes per coded frame
    int width, height;      // output picture size
    int chroma_format_idc;  // 1 = 4:2:0, 2 = 4:2:2
    bool cabac;             // entropy_coding_mode_flag
    bool interlaced;        // MBAFF frames of two fields, top field first
    int slice_scan_start;   // first byte of the start-code scan
    int mbs_per_slice;      // macroblocks per slice (ten slices per frame)
    // Frame rate: the coded frame sizes are those of constant bit rates at 29.97, 25,
    // 59.94 and 50 frames per second.
    int rate_num, rate_den;
    // Sample aspect ratio: the 1440- and 960-wide pictures are 16:9 displays.
    int sar_num, sar_den;
};

// Row of a supported mode, or null.
const StreamInfo* find_stream_info(int mode);
// All twelve rows, in mode order.
const StreamInfo* stream_infos(int* count);

// Offset of the mode byte in a coded frame, and the bits of it that hold the mode.
constexpr int kModeByteOffset = 55;
constexpr int kModeBits = 0x3F;
constexpr int kSlicesPerFrame = 10;
// The last 256 bytes of a coded frame never belong to a slice.
constexpr int kFrameTrailer = 256;

// Meaning of a value of the exported ErrorCode enumeration.
const char* error_code_meaning(int error_code);

}  // namespace tavlin_tools
