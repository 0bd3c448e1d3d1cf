// I_PCM macroblocks: storing the samples and completing the macroblock record.
#pragma once
#include "api/instance.h"

// Samples of one I_PCM macroblock in bitstream order: 256 luma, then Cb, then Cr
// (8 x MbHeightC each).
constexpr int kMaxPcmSamples = 256 + 2 * 128;

// Stores the samples of the slice's CurrMbAddr into the 16-bit planes and the library's
// 8-bit planes (planar = false) or the caller's planar buffer (planar = true).
void store_pcm_samples(WorkerContext* ctx, const uint16_t* samples, bool planar);

// The I_PCM branch of decode_macroblock.
void finish_pcm_macroblock(WorkerContext* ctx);
