// The start-code scan of a coded frame, shared by both frame drivers.
#pragma once
#include <cstdint>

#include "tables/stream_modes.h"

// Positions of the slice start codes found (at most ten), followed by the end position
// coded_frame_size - 256. Returns the number of start codes found.
int locate_slices(const uint8_t* frame, int32_t scan_start, int32_t coded_frame_size, int32_t positions[11]);
