// The decoder's output formats: the GStreamer video format, the library's output format and
// depth that give it, and where the library puts each plane, so that a picture is decoded
// straight into a downstream buffer whose planes sit there, and copied plane by plane into
// one whose planes do not.
#pragma once
#include <gst/video/video.h>

#include <vector>

namespace tavlin_gst {

struct OutputFormat {
    GstVideoFormat video_format;
    int library_format;  // TAVLIN_FORMAT_*
    int depth;
    int chroma_format_idc;  // the streams it is offered for: 1 = 4:2:0, 2 = 4:2:2, 0 = both
};

// The formats offered for a stream of this chroma format, most preferred first: the stream's
// own chroma as decoded (10-bit planes), then the library's packed 4:2:2 and planar 8-bit
// 4:2:0 forms.
std::vector<const OutputFormat*> output_formats(int chroma_format_idc);
const OutputFormat* find_output_format(GstVideoFormat format);

// One plane of the library's output buffer: the video component it holds (the luma plane
// of a packed format holds them all), its byte offset and stride, its rows and the bytes of
// picture in each row.
struct LibraryPlane {
    int component;
    gsize offset;
    int stride;
    int rows;
    int row_bytes;
};

struct LibraryLayout {
    std::vector<LibraryPlane> planes;
    gsize size = 0;  // bytes the library writes
};

// Layout of the library's output for a picture of width x height (the mode's size) of a
// stream of this chroma format.
LibraryLayout library_layout(const OutputFormat& format, int width, int height, int chroma_format_idc);

// How a decoded picture reaches a mapped video frame.
enum class Placement {
    kDirect,            // the frame's planes are where the library writes them
    kDirectSwapChroma,  // the same with the two chroma planes exchanged (I420 from Y, Cr, Cb)
    kCopy,              // decoded elsewhere, then copied plane by plane
};
Placement placement(const LibraryLayout& layout, const GstVideoFrame& frame);

// Exchanges the two chroma planes in place (kDirectSwapChroma).
void swap_chroma(const LibraryLayout& layout, unsigned char* picture);
// Copies every plane of a picture decoded at `picture` into the frame (kCopy).
void copy_planes(const LibraryLayout& layout, const unsigned char* picture, GstVideoFrame& frame);

}  // namespace tavlin_gst
