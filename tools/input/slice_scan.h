// Finds the ten slice NAL units of a coded frame and reads the start of their slice headers
// (clause 7.3.3), with the stream mode's fixed parameter values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/stream_info.h"

namespace tavlin_tools {

struct SliceLocation {
    int32_t start_code;  // offset of the 00 00 00 01 start code
    int32_t end;         // offset after the NAL unit's last non-zero byte
};

// Start codes from the mode's scan start, at most ten; each slice ends where the next one
// starts, the last one 256 bytes before the end of the frame (trailing_zero_8bits, B.1.1,
// are not part of a NAL unit).
std::vector<SliceLocation> locate_slices(const StreamInfo& info, const uint8_t* frame);

struct SliceHeader {
    int nal_ref_idc = -1, nal_unit_type = -1;
    int first_mb_in_slice = -1;
    int slice_type = -1;
    int slice_qp = 0;   // 26 + slice_qp_delta
    std::string error;  // why the decoder cannot set the slice up, or ""
};

// Reads the NAL header and the slice header up to slice_qp_delta of slice `index` and checks
// what the decoder checks when it sets a slice up, and where the slice should start.
SliceHeader read_slice_header(const StreamInfo& info, const uint8_t* frame, const SliceLocation& slice, int index);

// True when the frame looks like a coded frame of this mode: at least one start code
// followed by an IDR slice NAL header (nal_unit_type 5, forbidden_zero_bit 0).
bool looks_like_coded_frame(const StreamInfo& info, const uint8_t* frame);

}  // namespace tavlin_tools
