// Helpers for tests that decode through the exported interface and inspect the instance.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "api/decoder_instance.h"
#include "TavlinDecoder.h"

namespace testutil {

// Owns a decoder handle.
struct Handle {
    void* h = nullptr;
    Handle(int mode, int threads) : h(TavlinOpenDecoder(static_cast<CompressionType>(mode), threads)) {}
    ~Handle() {
        if (h) TavlinCloseDecoder(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    DecoderInstance* inst() const { return static_cast<DecoderInstance*>(h); }
};

// Bytes of the output buffer of one decode call.
size_t output_size(const DecoderInstance* inst, int format, int bit_depth);

// md5 of a 16-bit plane as little-endian samples, rows 0..height-1.
std::string plane_md5(const uint16_t* plane, int width, int height);

// CRC-32 per macroblock position (frame raster order), as in the corpus .mbcrc files.
std::vector<uint32_t> mb_crcs(const DecoderInstance* inst);

// "mb N (x, y)" of the first differing CRC, or "" when equal.
std::string first_mb_difference(const DecoderInstance* inst, const std::vector<uint32_t>& expected);

}  // namespace testutil
