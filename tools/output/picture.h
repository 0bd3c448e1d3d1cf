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
    Planar422p10, // Y, Cb, Cr planes of 16-bit little-endian 10-bit samples, 4:2:2 (y4m C422p10)
    Planar422p8,  // Y, Cb, Cr planes of 8-bit samples, 4:2:2 (y4m C422)
    Planar420p8,  // Y, Cb, Cr planes of 8-bit samples, 4:2:0 (y4m C420mpeg2)
};

struct PictureFormat {
    PictureKind kind = PictureKind::Planar422p10;
    int library_format = 0;  // TAVLIN_FORMAT_*
    int library_depth = 10;
    int width = 0, height = 0;  // output picture size reported by the library
    size_t library_size = 0;    // bytes of the library's output buffer
    size_t picture_size = 0;    // bytes a muxer gets per frame

    // y4m colour space tag (C422p10, C422, C420mpeg2), "" for Library.
    const char* y4m_colorspace() const;
    // Fills library_size and picture_size for the kind, format, depth and size.
    void compute_sizes();
    // Turns one library output buffer into `picture_size` bytes (Library: a copy is not
    // needed, the muxer takes the library buffer).
    void convert(const uint8_t* library_buffer, uint8_t* picture) const;
};

// Bytes of a library output buffer (format and depth as passed to TavlinDecodeAFrame).
size_t library_buffer_size(int format, int depth, int width, int height);

// Output format by name (yuy2, uyvy, planar, v216) or number 0..3; -1 if unknown.
int parse_library_format(const std::string& name);
const char* library_format_name(int format);

}  // namespace tavlin_tools
