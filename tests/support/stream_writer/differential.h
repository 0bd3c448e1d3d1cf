// Differential decoding of generated coded frames: our decoder against ffmpeg as an
// independent reference, both on the same frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DifferentialResult {
    int frames = 0;          // frames compared
    int mismatches = 0;      // frames whose decoded macroblocks differ
    int writer_faults = 0;   // frames where ffmpeg's I_PCM samples differ from those written
    std::string error;       // set when the run itself failed (ffmpeg missing, frame count ...)
    std::vector<std::string> reports;  // one line per differing frame: seed, mode, first macroblock
};

bool ffmpeg_available();

// Generates one frame per seed for the mode, writes them as one elementary stream, decodes it
// with one ffmpeg process and every frame with our decoder, and compares the macroblocks that
// were written (slices that end early leave the rest undecoded).
// When `stream_out` is given it receives the elementary stream.
DifferentialResult run_differential(int compression_type, const std::vector<uint64_t>& seeds,
                                    std::vector<uint8_t>* stream_out = nullptr);
