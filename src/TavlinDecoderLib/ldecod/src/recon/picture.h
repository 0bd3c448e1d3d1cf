// The reconstructed picture: 16-bit planes holding 10-bit samples and 8-bit copies, and the
// geometry of the planes and of the output.
#pragma once
#include <cstdint>

// Plane pointers. The record is set up at open and by the output path of a decode call;
// during a frame the workers write samples through it but never change it.
struct PicturePlanes {
    uint16_t* y16;   // luma_width x luma_height; start of the 16-bit block
    uint16_t* cb16;  // chroma_width x chroma_height, right after the luma plane
    uint16_t* cr16;  // right after the Cb plane
    uint8_t* y8;     // 8-bit luma copy, or (output format 2) the caller's buffer
    uint8_t* cb8;
    uint8_t* cr8;
    uint8_t* own_8bit_block;  // the library's own 8-bit block; null while planar output owns y8..cr8
};

// Output size and plane geometry. Starts as the stream mode's; TavlinSetPictureSize raises
// the output size and planar output lays the planes out with the output width. The stream
// mode itself never changes.
struct OutputGeometry {
    int32_t output_width, output_height;  // reported picture size; row stride of packed output
    int32_t luma_width, luma_height;      // luma plane: row stride and rows
    int32_t chroma_width, chroma_height;  // each chroma plane
};

// Rows of the 16-bit luma plane: every coded row (16 FrameHeightInMbs), also when the
// plane geometry has fewer.
inline int32_t luma_plane_rows(const OutputGeometry& g, int32_t coded_rows) {
    return g.luma_height > coded_rows ? g.luma_height : coded_rows;
}
