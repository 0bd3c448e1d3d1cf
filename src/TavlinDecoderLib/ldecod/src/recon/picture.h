// The reconstructed picture: 16-bit planes holding 10-bit samples, and 8-bit copies.
#pragma once
#include <cstdint>

struct PicturePlanes {
    uint16_t* y16;   // luma_width x luma_height; start of the 16-bit block
    uint16_t* cb16;  // chroma_width x chroma_height, right after the luma plane
    uint16_t* cr16;  // right after the Cb plane
    uint8_t* y8;     // 8-bit luma copy, or (output format 2) the caller's buffer
    uint8_t* cb8;
    uint8_t* cr8;
    uint8_t* own_8bit_block;  // the library's own 8-bit block; null while planar output owns y8..cr8
};
