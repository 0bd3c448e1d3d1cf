// 10-to-8-bit conversions, used wherever 8-bit samples are produced.
#pragma once
#include <cstdint>

// Luma: min(255, (v + 2) >> 2). I_PCM samples use it for chroma as well.
constexpr uint8_t luma_to_8bit(int v) {
    const int e = (v + 2) >> 2;
    return static_cast<uint8_t>(e > 255 ? 255 : e);
}

// Chroma, rounded symmetrically about 512: (v + 2) >> 2 above, (v + 1) >> 2 below, 128 at
// 512; saturated to 255.
constexpr uint8_t chroma_to_8bit(int v) {
    const int e = (v + 1 + (v > 512)) >> 2;
    return static_cast<uint8_t>(e > 255 ? 255 : e);
}
