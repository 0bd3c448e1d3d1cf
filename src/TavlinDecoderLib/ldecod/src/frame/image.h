// Frame decoding driver of the worker pool: argument checks and output path of one decode
// call, then the pool's work (start-code scan, slice set-up, slices and bands).
#pragma once
#include <cstdint>

#include "api/decoder_instance.h"
#include "frame/output_path.h"

// Locates and sets up the slices, decodes them and writes the bands, all on the pool.
void decode_one_frame(DecoderInstance* inst, const uint8_t* frame);

// The whole of one decode call on a valid handle: 0 success, 1 when a code was recorded.
int decode_frame_call(DecoderInstance* inst, const uint8_t* frame, uint8_t* output, int output_format,
                      int bit_depth);
