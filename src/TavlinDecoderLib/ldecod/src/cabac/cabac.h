// CABAC engine start, context initialisation and the CABAC entropy operations of the
// 4:2:0 stream modes (H.264 clause 9.3).
#pragma once
#include "mb/entropy_ops.h"
#include "mb/worker_context.h"

// Starts the arithmetic decoding engine at byte `first_byte` of the slice's RBSP.
void cabac_start(SliceContext* slice, int32_t first_byte);
// Initialises every context model of the slice from its QPY (= SliceQPY at that moment).
void init_contexts(SliceContext* slice);

// The CABAC set of EntropyOps.
const EntropyOps& cabac_entropy_ops();
