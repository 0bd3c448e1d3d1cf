/*
 * Describes how the library lays out a picture for each output format and compares that with a
 * mapped GStreamer frame. library_layout computes plane offsets, strides and the total size;
 * placement checks them against the frame's real addresses to decide whether the library can write
 * there directly. Depending on the answer, the caller then does nothing more, calls swap_chroma on
 * the written picture, or calls copy_planes from a separate buffer.
 */
#include "picture_layout.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "TavlinDecoder.h"

namespace tavlin_gst {

namespace {

// The order of the rows is the order of preference, because output_formats keeps it.
constexpr OutputFormat kFormats[] = {
    {GST_VIDEO_FORMAT_I420_10LE, TAVLIN_FORMAT_PLANAR10, 10, 1},
    {GST_VIDEO_FORMAT_I422_10LE, TAVLIN_FORMAT_PLANAR10, 10, 2},
    {GST_VIDEO_FORMAT_v216, TAVLIN_FORMAT_V216, 10, 0},
    {GST_VIDEO_FORMAT_UYVY, TAVLIN_FORMAT_UYVY, 8, 0},
    {GST_VIDEO_FORMAT_YUY2, TAVLIN_FORMAT_YUY2, 8, 0},
    // The library's planar format is Y, then Cr, then Cb: YV12's order; I420 exchanges them.
    {GST_VIDEO_FORMAT_I420, TAVLIN_FORMAT_PLANAR, 8, 0},
    {GST_VIDEO_FORMAT_YV12, TAVLIN_FORMAT_PLANAR, 8, 0},
};

bool is_packed(const OutputFormat& format) { return format.library_format != TAVLIN_FORMAT_PLANAR && format.library_format != TAVLIN_FORMAT_PLANAR10; }

// Where the frame holds a component's plane (a packed format's one plane for component 0).
guint8* plane_data(const GstVideoFrame& frame, int component, int* stride) {
    // In a single-plane format the components are interleaved, so a component's own address may
    // lie some bytes into the plane; the plane's start is used instead.
    if (GST_VIDEO_FRAME_N_PLANES(&frame) == 1) {
        *stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        return static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    }
    *stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, component);
    return static_cast<guint8*>(GST_VIDEO_FRAME_COMP_DATA(&frame, component));
}

}  // namespace

std::vector<const OutputFormat*> output_formats(int chroma_format_idc) {
    std::vector<const OutputFormat*> out;
    for (const OutputFormat& f : kFormats)
        if (f.chroma_format_idc == 0 || f.chroma_format_idc == chroma_format_idc) out.push_back(&f);
    return out;
}

const OutputFormat* find_output_format(GstVideoFormat format) {
    for (const OutputFormat& f : kFormats)
        if (f.video_format == format) return &f;
    return nullptr;
}

LibraryLayout library_layout(const OutputFormat& format, int width, int height, int chroma_format_idc) {
    LibraryLayout layout;
    if (is_packed(format)) {
        // A 1920-pixel row takes 7680 bytes in v216 and 3840 in UYVY or YUY2.
        const int pixel_bytes = format.library_format == TAVLIN_FORMAT_V216 || format.depth == 10 ? 4 : 2;
        layout.planes.push_back({0, 0, width * pixel_bytes, height, width * pixel_bytes});
    } else {
        // Planar 8-bit: Y, Cr, Cb, chroma W/2 x H/2; 10-bit: Y, Cb, Cr of the stream's own
        // chroma format in 16-bit words.
        const bool ten = format.library_format == TAVLIN_FORMAT_PLANAR10;
        const int sample = ten ? 2 : 1;
        const int cw = ten ? (width + 1) / 2 : width / 2;
        const int ch = ten ? (chroma_format_idc == 2 ? height : (height + 1) / 2) : height / 2;
        const int first = ten ? GST_VIDEO_COMP_U : GST_VIDEO_COMP_V;
        const int second = ten ? GST_VIDEO_COMP_V : GST_VIDEO_COMP_U;
        // Planes follow one another without padding. For 1920x1080 8-bit output, luma takes
        // 2073600 bytes and each chroma plane 960 * 540 = 518400, so Cr starts at 2073600, Cb at
        // 2592000, and the size is 3110400.
        const gsize luma = static_cast<gsize>(width) * height * sample;
        const gsize chroma = static_cast<gsize>(cw) * ch * sample;
        layout.planes.push_back({GST_VIDEO_COMP_Y, 0, width * sample, height, width * sample});
        layout.planes.push_back({first, luma, cw * sample, ch, cw * sample});
        layout.planes.push_back({second, luma + chroma, cw * sample, ch, cw * sample});
    }
    for (const LibraryPlane& p : layout.planes) layout.size += static_cast<gsize>(p.stride) * p.rows;
    return layout;
}

Placement placement(const LibraryLayout& layout, const GstVideoFrame& frame) {
    if (GST_VIDEO_FRAME_N_PLANES(&frame) != layout.planes.size()) return Placement::kCopy;
    int stride = 0;
    const guint8* base = plane_data(frame, 0, &stride);
    // Both the address relative to the first plane and the stride must match, since the library is
    // given one base pointer and writes with its own strides.
    auto at = [&](const LibraryPlane& p, int component) {
        return plane_data(frame, component, &stride) == base + p.offset && stride == p.stride;
    };
    bool direct = true, swapped = layout.planes.size() == 3;
    for (size_t i = 0; i < layout.planes.size(); ++i) {
        const LibraryPlane& p = layout.planes[i];
        direct = direct && at(p, p.component);
        // 3 - i names the other chroma plane: 1 pairs with 2 and 2 with 1. For I420 the library's
        // Cr plane lands where the frame keeps Cb, so this test holds while the direct one fails.
        if (i > 0) swapped = swapped && at(p, layout.planes[3 - i].component);
    }
    if (direct) return Placement::kDirect;
    // The loop tests only chroma for the swapped case, so the luma stride is checked here.
    return swapped && at(layout.planes[0], 0) ? Placement::kDirectSwapChroma : Placement::kCopy;
}

// Needs a three-plane layout whose chroma planes have equal size, as library_layout builds them
// for the planar formats.
void swap_chroma(const LibraryLayout& layout, unsigned char* picture) {
    const LibraryPlane& a = layout.planes[1];
    const LibraryPlane& b = layout.planes[2];
    const size_t size = static_cast<size_t>(a.stride) * a.rows;
    unsigned char* p = picture + a.offset;
    unsigned char* q = picture + b.offset;
    for (size_t i = 0; i < size; ++i) std::swap(p[i], q[i]);
}

void copy_planes(const LibraryLayout& layout, const unsigned char* picture, GstVideoFrame& frame) {
    for (const LibraryPlane& p : layout.planes) {
        int stride = 0;
        guint8* dst = plane_data(frame, p.component, &stride);
        // The smaller row count keeps the copy inside both the library's plane and the frame's.
        const int rows = std::min(p.rows, GST_VIDEO_FRAME_COMP_HEIGHT(&frame, p.component));
        for (int r = 0; r < rows; ++r)
            std::memcpy(dst + static_cast<gsize>(r) * stride, picture + p.offset + static_cast<gsize>(r) * p.stride,
                        static_cast<size_t>(p.row_bytes));
    }
}

}  // namespace tavlin_gst
