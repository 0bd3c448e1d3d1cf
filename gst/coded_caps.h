// Caps of coded frames (video/x-tavlin) built from a stream mode's facts, and the mode back
// from caps; the presentation time of a frame from its index at the mode's frame rate.
#pragma once
#include <gst/gst.h>

#include "common/stream_info.h"

namespace tavlin_gst {

inline constexpr const char* kCodedMediaType = "video/x-tavlin";

// video/x-tavlin, mode, width, height, framerate, interlace-mode (interleaved with
// field-order=top-field-first for the MBAFF modes, else progressive), pixel-aspect-ratio,
// and parsed=true when `parsed` (the parser's output: whole coded frames).
GstCaps* coded_caps(const tavlin_tools::StreamInfo& info, bool parsed);

// The row of the mode that caps name, or null.
const tavlin_tools::StreamInfo* stream_info_from_caps(const GstCaps* caps);

// Start time of frame `index` (rounded down to the nanosecond).
GstClockTime frame_time(const tavlin_tools::StreamInfo& info, guint64 index);
// Index of the last frame that starts at or before `time`.
guint64 frame_at_time(const tavlin_tools::StreamInfo& info, GstClockTime time);

}  // namespace tavlin_gst
