// Opening and closing a decoder instance.
#pragma once
#include <cstdint>

#include "api/decoder_instance.h"

// A new instance of stream mode `type` with `threads` workers (at most ten started), or null
// when the mode is not supported, the count is below 1, SSE2 is missing or memory ran out.
DecoderInstance* open_decoder_instance(int32_t type, int32_t threads, uint32_t cpu_flags);
void close_decoder_instance(DecoderInstance* inst);

// Picture planes and per-macroblock tables of the instance's mode, with their static parts
// filled. 1 on success, 0 on failure (nothing left allocated).
int alloc_frame_tables(DecoderInstance* inst);
void free_frame_tables(DecoderInstance* inst);

// Points a zeroed instance at `mode` and fills everything open derives from the mode and
// the processor: scaling tables, output geometry, operations and kernel tables.
void prepare_instance(DecoderInstance* inst, const StreamMode& mode, uint32_t cpu_flags);
