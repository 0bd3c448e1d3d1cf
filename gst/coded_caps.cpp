/*
 * Maps a stream mode to the GStreamer caps of its coded frames and back, and converts between
 * frame indices and nanosecond start times. The reverse lookup checks the media type and the mode
 * integer alone, so the other caps fields never select a mode. The two time functions undo each
 * other at frame starts: an index turned into a time comes back as the same index.
 */
#include "coded_caps.h"

namespace tavlin_gst {

using tavlin_tools::StreamInfo;

GstCaps* coded_caps(const StreamInfo& info, bool parsed) {
    // The caller owns the returned caps and must unref them.
    GstCaps* caps = gst_caps_new_simple(kCodedMediaType, "mode", G_TYPE_INT, info.mode, "width", G_TYPE_INT,
                                        info.width, "height", G_TYPE_INT, info.height, "framerate",
                                        GST_TYPE_FRACTION, info.rate_num, info.rate_den, "pixel-aspect-ratio",
                                        GST_TYPE_FRACTION, info.sar_num, info.sar_den, "interlace-mode",
                                        G_TYPE_STRING, info.interlaced ? "interleaved" : "progressive", nullptr);
    if (info.interlaced) gst_caps_set_simple(caps, "field-order", G_TYPE_STRING, "top-field-first", nullptr);
    if (parsed) gst_caps_set_simple(caps, "parsed", G_TYPE_BOOLEAN, TRUE, nullptr);
    return caps;
}

const StreamInfo* stream_info_from_caps(const GstCaps* caps) {
    if (!caps || gst_caps_get_size(caps) < 1) return nullptr;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int mode = 0;
    if (!gst_structure_has_name(s, kCodedMediaType) || !gst_structure_get_int(s, "mode", &mode)) return nullptr;
    return tavlin_tools::find_stream_info(mode);
}

GstClockTime frame_time(const StreamInfo& info, guint64 index) {
    return gst_util_uint64_scale(index, static_cast<guint64>(info.rate_den) * GST_SECOND,
                                 static_cast<guint64>(info.rate_num));
}

// At 30000/1001, frame 1 starts at 33366666 ns: that time scales to just over 1, is rounded up to
// 2 and gives index 1, while 33366665 still gives 0.
guint64 frame_at_time(const StreamInfo& info, GstClockTime time) {
    // frame_time(k) <= t  <=>  k * den * 1e9 < (t + 1) * num
    const guint64 after = gst_util_uint64_scale_ceil(time + 1, static_cast<guint64>(info.rate_num),
                                                     static_cast<guint64>(info.rate_den) * GST_SECOND);
    // GST_CLOCK_TIME_NONE wraps to 0 when 1 is added, so it gives frame 0.
    return after > 0 ? after - 1 : 0;
}

}  // namespace tavlin_gst
