// Opening and closing a decoder instance.
#pragma once
#include <cstdint>

#include "api/decoder_instance.h"
#include "api/release.h"

// A new instance of `release` for stream mode `type` with `threads` threads (the release
// bounds the count kept), or null when the mode is not supported, the count is below 1, SSE2
// is missing, memory ran out or the release's runner could not be set up.
DecoderInstance* open_decoder_instance(int32_t type, int32_t threads, uint32_t cpu_flags, const Release& release);
// The same for the release this library is built as.
DecoderInstance* open_decoder_instance(int32_t type, int32_t threads, uint32_t cpu_flags);
void close_decoder_instance(DecoderInstance* inst);

// Picture planes and per-macroblock tables of the instance's mode, with their static parts
// filled. 1 on success, 0 on failure (nothing left allocated).
int alloc_frame_tables(DecoderInstance* inst);
void free_frame_tables(DecoderInstance* inst);

// Points a zeroed instance at `mode` (and at the release of this build unless it already
// has a release) and fills everything open derives from the mode, the release and the
// processor: scaling tables, output geometry, operations and kernel tables.
void prepare_instance(DecoderInstance* inst, const StreamMode& mode, uint32_t cpu_flags);
