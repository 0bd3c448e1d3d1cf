// Where the decoded picture goes: straight into buffers of GStreamer's default layout, and
// plane by plane into buffers whose rows are padded (a downstream pool's alignment), each
// row from the place the library writes it.
#include <gtest/gtest.h>

#include <cstring>

#include "gst_support.h"
#include "picture_layout.h"

namespace tavlin_gst_test {
namespace {

using tavlin_gst::Placement;

struct Plane {  // where the library writes a component, by its documented layout
    int component;
    // Both are in bytes, and since rows follow each other without gaps the stride is also the
    // length of a row.
    size_t offset, stride;
    int rows;
};

// Worked out apart from library_layout, so a wrong offset there shows as a row mismatch. For 8-bit
// planar at 1440x1080, luma is 1555200 bytes: Cr starts at 1555200 and Cb at 1555200 + 388800 =
// 1944000.
std::vector<Plane> documented_planes(const tavlin_gst::OutputFormat& f, int w, int h, bool is422) {
    const size_t luma = static_cast<size_t>(w) * h;
    if (f.library_format == TAVLIN_FORMAT_PLANAR)  // Y, Cr, Cb
        return {{GST_VIDEO_COMP_Y, 0, size_t(w), h},
                {GST_VIDEO_COMP_V, luma, size_t(w / 2), h / 2},
                {GST_VIDEO_COMP_U, luma + luma / 4, size_t(w / 2), h / 2}};
    if (f.library_format == TAVLIN_FORMAT_PLANAR10) {  // Y, Cb, Cr in words
        const int ch = is422 ? h : h / 2;
        // Half the samples per row at two bytes each, so a chroma row is w bytes.
        const size_t chroma = static_cast<size_t>(w / 2) * ch * 2;
        return {{GST_VIDEO_COMP_Y, 0, size_t(w) * 2, h},
                {GST_VIDEO_COMP_U, luma * 2, size_t(w), ch},
                {GST_VIDEO_COMP_V, luma * 2 + chroma, size_t(w), ch}};
    }
    return {{0, 0, size_t(w) * (f.depth == 8 ? 2 : 4), h}};
}

TEST(PictureLayout, DirectIntoDefaultBuffersCopiedIntoPaddedOnes) {
    for (int chroma : {1, 2}) {
        const int w = chroma == 1 ? 1440 : 1920, h = 1080;
        for (const tavlin_gst::OutputFormat* f : tavlin_gst::output_formats(chroma)) {
            SCOPED_TRACE(gst_video_format_to_string(f->video_format));
            const tavlin_gst::LibraryLayout layout = tavlin_gst::library_layout(*f, w, h, chroma);
            const std::vector<Plane> planes = documented_planes(*f, w, h, chroma == 2);
            Bytes picture(layout.size);
            // The i / 4099 term keeps rows distinct: 3840 * 7 is a multiple of 256, so with i * 7
            // alone all rows of 3840 bytes would be equal and a copy from the wrong row would
            // pass.
            for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 4099);

            GstVideoInfo info;
            gst_video_info_set_format(&info, f->video_format, w, h);
            ASSERT_EQ(info.size, layout.size);
            GstBuffer* plain = gst_buffer_new_allocate(nullptr, info.size, nullptr);
            GstVideoFrame frame;
            ASSERT_TRUE(gst_video_frame_map(&frame, &info, plain, GST_MAP_WRITE));
            // I420 stores Cb before Cr and the library writes Cr first, so the picture fits in
            // place only with the two chroma planes exchanged.
            EXPECT_EQ(tavlin_gst::placement(layout, frame),
                      f->video_format == GST_VIDEO_FORMAT_I420 ? Placement::kDirectSwapChroma : Placement::kDirect);
            gst_video_frame_unmap(&frame);
            gst_buffer_unref(plain);

            GstVideoAlignment align;
            gst_video_alignment_reset(&align);
            align.padding_right = 64;
            align.padding_bottom = 2;
            // Rewrites the strides, plane offsets and size in info, so the padded buffer must be
            // allocated after it. An 8-bit luma row of 1440 bytes gets a stride of 1504, and row 1
            // then starts at 1504 instead of 1440.
            gst_video_info_align(&info, &align);
            GstBuffer* padded = gst_buffer_new_allocate(nullptr, info.size, nullptr);
            ASSERT_TRUE(gst_video_frame_map(&frame, &info, padded, GST_MAP_WRITE));
            ASSERT_EQ(tavlin_gst::placement(layout, frame), Placement::kCopy);
            tavlin_gst::copy_planes(layout, picture.data(), frame);
            for (const Plane& p : planes) {
                // A component pointer of a packed format can point inside the first pixel group (Y
                // is byte 1 in UYVY), so packed rows are compared from the start of plane 0.
                const bool packed = planes.size() == 1;
                const guint8* data = static_cast<const guint8*>(packed ? GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)
                                                                      : GST_VIDEO_FRAME_COMP_DATA(&frame, p.component));
                const int stride = packed ? GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) : GST_VIDEO_FRAME_COMP_STRIDE(&frame, p.component);
                // Compares only the picture's bytes of each row; the padding after them is not
                // checked.
                for (int r = 0; r < p.rows; ++r)
                    ASSERT_EQ(std::memcmp(data + static_cast<size_t>(r) * stride, &picture[p.offset + r * p.stride], p.stride), 0)
                        << "component " << p.component << " row " << r;
            }
            gst_video_frame_unmap(&frame);
            gst_buffer_unref(padded);
        }
    }
}

}  // namespace
}  // namespace tavlin_gst_test
