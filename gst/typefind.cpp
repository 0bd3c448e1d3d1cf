#include "typefind.h"

#include "coded_caps.h"
#include "input/slice_scan.h"

namespace tavlin_gst {

namespace {

using tavlin_tools::StreamInfo;

// Slices of the frame whose NAL and slice header read as the mode's slice of that index
// (IDR, I slice, first_mb_in_slice where the slice should start): the checks tavlin_info
// reports for every slice.
int valid_slices(const StreamInfo& info, const guint8* frame) {
    int valid = 0;
    const std::vector<tavlin_tools::SliceLocation> slices = tavlin_tools::locate_slices(info, frame);
    for (size_t i = 0; i < slices.size(); ++i)
        if (tavlin_tools::read_slice_header(info, frame, slices[i], static_cast<int>(i)).error.empty()) ++valid;
    return valid;
}

void find_coded_frames(GstTypeFind* tf, gpointer) {
    const guint8* head = gst_type_find_peek(tf, 0, tavlin_tools::kModeByteOffset + 1);
    if (!head) return;
    const StreamInfo* info = tavlin_tools::find_stream_info(head[tavlin_tools::kModeByteOffset] & tavlin_tools::kModeBits);
    if (!info) return;
    // The whole first frame: its ten slices follow each other from the mode's scan start.
    const guint8* frame = gst_type_find_peek(tf, 0, static_cast<guint>(info->coded_frame_size));
    if (!frame) return;
    const int valid = valid_slices(*info, frame);
    // A damaged frame still has most of its slices; a file that only happens to hold a mode
    // number in byte 55 has none at the places the mode's slices start.
    guint probability = 0;
    if (valid == tavlin_tools::kSlicesPerFrame) probability = GST_TYPE_FIND_MAXIMUM;
    else if (valid >= tavlin_tools::kSlicesPerFrame / 2) probability = GST_TYPE_FIND_LIKELY;
    else if (valid > 0) probability = GST_TYPE_FIND_POSSIBLE;
    if (!probability) return;
    GstCaps* caps = coded_caps(*info, false);
    gst_type_find_suggest(tf, probability, caps);
    gst_caps_unref(caps);
}

}  // namespace

gboolean register_typefind(GstPlugin* plugin) {
    GstCaps* caps = gst_caps_new_empty_simple(kCodedMediaType);
    const gboolean ok = gst_type_find_register(plugin, kCodedMediaType, GST_RANK_PRIMARY, find_coded_frames,
                                               nullptr, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    return ok;
}

}  // namespace tavlin_gst
