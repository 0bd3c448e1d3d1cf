// Frame decoding driver: argument checks, output path, slice location and set-up, and the
// two worker-pool phases of one decode call.
#pragma once
#include <cstdint>

#include "api/decoder_instance.h"

// Positions of the slice start codes found (at most ten), followed by the end position
// coded_frame_size - 256. Returns the number of start codes found.
int locate_slices(const uint8_t* frame, int32_t scan_start, int32_t coded_frame_size, int32_t positions[11]);

// The kernel variants of one output format and depth.
CallKernels select_call_kernels(const KernelTables& k, const StreamMode& mode, int output_format, int bit_depth);

// Installs the band writer and store variants for the call; for output format 2
// lays the planes over `output` (first use of a buffer). Returns 0 when an allocation failed.
int select_output_path(DecoderInstance* inst, uint8_t* output, int output_format, int bit_depth);

// Locates and sets up the slices, then runs slice decoding and band writing on the pool.
void decode_one_frame(DecoderInstance* inst, const uint8_t* frame);

// The whole of one decode call on a valid handle: 0 success, 1 when a code was recorded.
int decode_frame_call(DecoderInstance* inst, const uint8_t* frame, uint8_t* output, int output_format,
                      int bit_depth);
