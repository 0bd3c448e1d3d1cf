// CAVLC entropy operations of the 4:2:2 stream modes (H.264 clauses 7.3.5, 9.2).
#pragma once
#include "mb/entropy_ops.h"
#include "mb/worker_context.h"

// The CAVLC set of EntropyOps.
const EntropyOps& cavlc_entropy_ops();
