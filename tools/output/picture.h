// What the tool asks the library for, and how the library's output buffer becomes the bytes
// a muxer writes. Everything here uses only the output formats of the public interface, so
// it works with either library build.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavlin_tools {

enum class PictureKind {
    Library,      // the library's output buffer as it is (raw muxer, md5 of a --format)
    Planar10,     // the decoded picture: format 4's Y, Cb, Cr planes of 16-bit little-endian
                  // 10-bit samples in the stream's chroma format (y4m C420p10 or C422p10)
    Planar422p10, // Y, Cb, Cr planes of 16-bit little-endian 10-bit samples, 4:2:2 (y4m C422p10)
    Planar422p8,  // Y, Cb, Cr planes of 8-bit samples, 4:2:2 (y4m C422)
    Planar420p8,  // Y, Cb, Cr planes of 8-bit samples, 4:2:0 (y4m C420mpeg2)
};

struct PictureFormat {
    PictureKind kind = PictureKind::Planar422p10;
    int library_format = 0;  // TAVLIN_FORMAT_*
    int library_depth = 10;
    int width = 0, height = 0;  // output picture size reported by the library
    int chroma_format_idc = 2;  // the stream's: 1 = 4:2:0, 2 = 4:2:2
    size_t library_size = 0;    // bytes of the library's output buffer
    size_t picture_size = 0;    // bytes a muxer gets per frame

    // y4m colour space tag (C420p10, C422p10, C422, C420mpeg2), "" for Library.
    const char* y4m_colorspace() const;
    // Whether a muxer takes the library's buffer itself (no conversion).
    bool is_library_buffer() const { return kind == PictureKind::Library || kind == PictureKind::Planar10; }
    // Fills library_size and picture_size for the kind, format, depth and size.
    void compute_sizes();
    // Turns one library output buffer into `picture_size` bytes (not called when the muxer
    // takes the library buffer itself).
    void convert(const uint8_t* library_buffer, uint8_t* picture) const;
};

// Bytes of a library output buffer (format and depth as passed to TavlinDecodeAFrame; the
// chroma format of the stream sizes format 4's chroma planes).
size_t library_buffer_size(int format, int depth, int width, int height, int chroma_format_idc);

// Output format by name (yuy2, uyvy, planar, v216, planar10) or number 0..4; -1 if unknown.
int parse_library_format(const std::string& name);
const char* library_format_name(int format);

}  // namespace tavlin_tools
