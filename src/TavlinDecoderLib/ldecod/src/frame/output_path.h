// The output path of a decode call, shared by both frame drivers: the store variants and the
// band writer of an output format and depth, and the planar set-up of output format 2.
#pragma once
#include <cstdint>

#include "api/decoder_instance.h"

// The kernel variants of one output format and depth.
CallKernels select_call_kernels(const KernelTables& k, const StreamMode& mode, int output_format, int bit_depth);

// Installs the band writer and store variants for the call; for output format 2
// lays the planes over `output` (first use of a buffer). Returns 0 when an allocation failed.
int select_output_path(DecoderInstance* inst, uint8_t* output, int output_format, int bit_depth);
