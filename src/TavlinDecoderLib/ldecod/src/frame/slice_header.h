// Slice set-up: NAL header check, payload extraction and the slice header (H.264 clause 7.3.3).
#pragma once
#include <cstdint>

#include "frame/bitstream.h"
#include "frame/slice_context.h"
#include "tables/stream_modes.h"

// Parses the slice header fields these streams carry. 1 on success, 0 on failure (code in
// slice_error).
int parse_slice_header(const StreamMode& mode, SliceContext* slice);

// Sets up the slice whose start code begins at `start`, the next one (or the end position)
// at `next_start`; the payload is extracted by `extract`. 1 on success, 0 on failure.
int setup_slice(const StreamMode& mode, RbspExtractFn extract, SliceContext* slice, const uint8_t* frame,
                int32_t start, int32_t next_start);
