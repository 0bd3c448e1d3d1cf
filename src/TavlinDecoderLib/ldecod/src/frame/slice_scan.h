// The start-code scan of a coded frame, shared by both frame drivers.
#pragma once
#include <cstdint>

#include "tables/stream_modes.h"

// The positions p of the start codes 00 00 00 01 with lo <= p < hi (reading bytes up to
// hi + 3, within the frame), in order, at most max_count of them. Returns their number. The
// scan of consecutive ranges finds, range by range, what one scan of their union finds.
int find_start_codes(const uint8_t* frame, int32_t lo, int32_t hi, int32_t coded_frame_size, int32_t* found,
                     int max_count);
// Positions of the slice start codes found (at most ten), followed by the end position
// coded_frame_size - 256. Returns the number of start codes found.
int locate_slices(const uint8_t* frame, int32_t scan_start, int32_t coded_frame_size, int32_t positions[11]);
