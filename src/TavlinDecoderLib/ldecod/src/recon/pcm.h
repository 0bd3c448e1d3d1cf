// I_PCM macroblocks: storing the samples and completing the macroblock record.
#pragma once
#include "mb/worker_context.h"
#include "recon/recon_kernels.h"

// Samples of one I_PCM macroblock in bitstream order: 256 luma, then Cb, then Cr
// (8 x MbHeightC each).
constexpr int kMaxPcmSamples = 256 + 2 * 128;

// The PCM store of one output kind: the 16-bit planes and the library's 8-bit planes, or the
// 16-bit planes and the caller's planar 4:2:0 buffer (from a 4:2:0 or a 4:2:2 picture).
PcmStoreFn pcm_store_variant(PcmOutput output);

// The I_PCM branch of decode_macroblock.
void finish_pcm_macroblock(WorkerContext* ctx);
