// Seeded generator of valid coded frames for any of the twelve stream modes: prediction modes
// only where their neighbours are available, residuals within the range a conforming encoder
// produces, I_PCM macroblocks, field and frame pairs, QP deltas across the wrap, CAVLC level
// escapes, CABAC levels with Exp-Golomb suffixes and slices that end early.
#pragma once
#include <cstdint>

#include "macroblock_desc.h"
#include "mb_geometry.h"

// Small deterministic generator (splitmix64), identical on every platform.
struct TestRng {
    uint64_t state;
    explicit TestRng(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int range(int lo, int hi) {  // inclusive
        return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
    bool chance(int percent) { return static_cast<int>(next() % 100) < percent; }
};

// The frame drawn for (mode, seed); `g` (the geometry of the mode) is used for neighbour
// availability and its field flags are overwritten.
FrameDesc generate_frame(int compression_type, uint64_t seed, MbGeometry& g);
