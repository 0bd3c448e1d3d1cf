// Bit-level editing of one slice of a coded frame, for building damaged or altered frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "api/decoder_instance.h"

namespace testutil {

// The RBSP of slice k as a string of '0'/'1' characters (header byte excluded).
struct SliceBits {
    int32_t start = 0, next_start = 0;  // start-code positions
    uint8_t nal_header = 0;
    std::string bits;
};

SliceBits read_slice_bits(const DecoderInstance* inst, const uint8_t* frame, int k);

// Writes the bits back (emulation prevention added), padded with zero bytes or truncated
// so that the slice keeps its place between the start codes.
void write_slice_bits(const SliceBits& s, uint8_t* frame);

// Bit count of the slice header of a slice whose RBSP bits are given.
int slice_header_bits(const DecoderInstance* inst, const SliceBits& s);

std::string ue_bits(uint32_t v);
// Reads ue(v) from a string of '0'/'1' characters at *pos and advances *pos past it.
uint32_t ue_at(const std::string& bits, size_t* pos);

}  // namespace testutil
