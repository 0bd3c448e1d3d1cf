// Frame driver of release 1.0: argument checks, the start-code scan, a parallel loop of the
// OpenMP runtime over the ten slices (one whole slice per iteration, each thread with a
// slice working set of its own for the call), then the whole picture written by a writer
// whose rows are divided among the runtime's threads. No thread exists between calls.
#pragma once
#include <cstdint>

#include "api/decoder_instance.h"

// At most this many threads run a call's loops: one per slice.
constexpr int32_t kMaxLoopThreads = kSliceCount;

// One decode call on a valid handle: 0 when the frame was decoded (also when slices recorded
// codes), 1 when a check failed or the frame was not decoded.
int decode_frame_call_r10(DecoderInstance* inst, const uint8_t* frame, uint8_t* output, int output_format,
                          int bit_depth);
