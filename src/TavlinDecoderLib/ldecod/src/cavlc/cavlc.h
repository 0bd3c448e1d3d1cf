// CAVLC entropy operations of the 4:2:2 stream modes (H.264 clauses 7.3.5, 9.2).
#pragma once
#include "api/instance.h"

// The CAVLC set of EntropyOps and its planar-output I_PCM reader.
const EntropyCoder& cavlc_entropy_coder();
