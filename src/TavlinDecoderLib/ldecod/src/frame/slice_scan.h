// The start-code scan of a coded frame, shared by both frame drivers.
#pragma once
#include <cstdint>

#include "tables/stream_modes.h"

// The positions p of the start codes 00 00 00 01 with lo <= p < hi (reading bytes up to
// hi + 3, within the frame), in order, at most max_count of them. Returns their number. The
// scan of consecutive ranges finds, range by range, what one scan of their union finds.
int find_start_codes(const uint8_t* frame, int32_t lo, int32_t hi, int32_t coded_frame_size, int32_t* found,
                     int max_count);
// The first q >= p at which two zero bytes start (q + 1 < size), or size. Slice payloads
// hold no such pair (emulation prevention, H.264 clause 7.4.1), so the SIMD forms cross them
// sixteen positions per step; pairs come only from start codes and the zero padding. The
// scan uses the form of the build (x86/, arm/ or the plain one).
using ZeroPairScanFn = int32_t (*)(const uint8_t* frame, int32_t p, int32_t size);
int32_t find_zero_pair_c(const uint8_t* frame, int32_t p, int32_t size);
int32_t find_zero_pair_sse2(const uint8_t* frame, int32_t p, int32_t size);
int32_t find_zero_pair_neon(const uint8_t* frame, int32_t p, int32_t size);

// Positions of the slice start codes found (at most ten), followed by the end position
// coded_frame_size - 256. Returns the number of start codes found.
int locate_slices(const uint8_t* frame, int32_t scan_start, int32_t coded_frame_size, int32_t positions[11]);
