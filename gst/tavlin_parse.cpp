/*
 * Cuts an incoming byte stream into equal coded frames under the control of GstBaseParse. The base
 * class offers a growing buffer to parse_handle_frame, which reads the mode once and then finishes
 * one frame at a time; finishing leads to parse_pre_push_frame, which stamps the buffer before it
 * goes downstream. The callbacks share the info pointer: it is null until the mode is known, and
 * frame size, caps, timestamps and conversions depend on it afterwards.
 */
#include "tavlin_parse.h"

#include "coded_caps.h"
#include "element_class.h"

using tavlin_tools::StreamInfo;

// The parent instance has to stay the first member, because GObject casts between the two types
// use the same address.
struct _TavlinParse {
    GstBaseParse parent;
    const StreamInfo* info;  // the stream's mode, from its first frame
};

G_DEFINE_TYPE(TavlinParse, tavlin_parse, GST_TYPE_BASE_PARSE)

GST_DEBUG_CATEGORY_STATIC(tavlin_parse_debug);
#define GST_CAT_DEFAULT tavlin_parse_debug

namespace {

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-tavlin"));
// The lists allow combinations that no single mode has, such as 960 by 1080; take_mode later sets
// the caps of one mode on the pad.
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-tavlin, parsed = (boolean) true, mode = (int) { 1, 2, 3, 4, 8, 9, 33, 34, 35, 36, 40, 41 }, "
                    "width = (int) { 960, 1280, 1440, 1920 }, height = (int) { 720, 1080 }, "
                    "framerate = (fraction) { 25/1, 30000/1001, 50/1, 60000/1001 }"));

// Smallest input that contains the mode byte: an offset of 55 needs 56 bytes.
constexpr gint kModeByteSize = tavlin_tools::kModeByteOffset + 1;

// Forgets the mode of an earlier run and lowers the minimum size again, since take_mode had raised
// it to a whole frame of that run's mode.
gboolean parse_start(GstBaseParse* base) {
    TAVLIN_PARSE(base)->info = nullptr;
    gst_base_parse_set_min_frame_size(base, kModeByteSize);
    gst_base_parse_set_syncable(base, TRUE);
    return TRUE;
}

// The bytes at the end of the input that do not make a whole frame are reported and dropped.
GstFlowReturn drop_partial_frame(TavlinParse* self, GstBaseParseFrame* frame, gsize size) {
    // If the input ends before the mode byte, info is still null and the message gives a frame
    // size of 0.
    GST_ELEMENT_WARNING(self, STREAM, DECODE, ("The input ends in a partial coded frame, which is dropped."),
                        ("%" G_GSIZE_FORMAT " bytes after the last whole frame, a frame has %d", size,
                         self->info ? self->info->coded_frame_size : 0));
    // A dropped frame is still finished with its full size, so the base class consumes the
    // remaining bytes without pushing them downstream.
    frame->flags |= GST_BASE_PARSE_FRAME_FLAG_DROP;
    return gst_base_parse_finish_frame(GST_BASE_PARSE(self), frame, static_cast<gint>(size));
}

// The first frame names the mode: frame size and caps follow from it.
gboolean take_mode(TavlinParse* self, const guint8* head) {
    // Bits outside the mask do not take part in the lookup.
    const int mode = head[tavlin_tools::kModeByteOffset] & tavlin_tools::kModeBits;
    self->info = tavlin_tools::find_stream_info(mode);
    if (!self->info) {
        GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("The input is not a file of coded frames."),
                          ("byte %d of the first frame holds mode %d, which is not a stream mode",
                           tavlin_tools::kModeByteOffset, mode));
        return FALSE;
    }
    // The caps must be on the source pad before the first frame is finished. The pad keeps its own
    // reference, so this one is released.
    GstCaps* caps = tavlin_gst::coded_caps(*self->info, true);
    gst_pad_set_caps(GST_BASE_PARSE_SRC_PAD(self), caps);
    gst_caps_unref(caps);
    // From here on the base class gathers a whole frame before it calls parse_handle_frame, except
    // when it drains the end of the input.
    gst_base_parse_set_min_frame_size(GST_BASE_PARSE(self), self->info->coded_frame_size);
    // Every frame has the mode's size: the bit rate is constant.
    const guint bitrate = static_cast<guint>(gst_util_uint64_scale(static_cast<guint64>(self->info->coded_frame_size) * 8,
                                                                   static_cast<guint64>(self->info->rate_num),
                                                                   static_cast<guint64>(self->info->rate_den)));
    gchar* codec = g_strdup_printf("Intra-only H.264, coded frames of mode %d", mode);
    // One value serves as actual, nominal and maximum rate. For example, 280576 bytes per frame at
    // 25 frames per second give 280576 * 8 * 25 = 56115200 bits per second.
    GstTagList* tags = gst_tag_list_new(GST_TAG_VIDEO_CODEC, codec, GST_TAG_BITRATE, bitrate, GST_TAG_NOMINAL_BITRATE,
                                        bitrate, GST_TAG_MAXIMUM_BITRATE, bitrate, nullptr);
    gst_base_parse_merge_tags(GST_BASE_PARSE(self), tags, GST_TAG_MERGE_REPLACE);
    gst_tag_list_unref(tags);
    g_free(codec);
    GST_INFO_OBJECT(self, "stream mode %d, coded frames of %d bytes", mode, self->info->coded_frame_size);
    return TRUE;
}

// Returning GST_FLOW_OK with nothing finished and nothing skipped asks the base class for more
// data. When it is draining no more will come, so the remainder is dropped instead of waited for.
GstFlowReturn parse_handle_frame(GstBaseParse* base, GstBaseParseFrame* frame, gint* skipsize) {
    TavlinParse* self = TAVLIN_PARSE(base);
    *skipsize = 0;
    const gsize available = gst_buffer_get_size(frame->buffer);
    if (!self->info) {
        if (available < static_cast<gsize>(kModeByteSize))
            return GST_BASE_PARSE_DRAINING(base) ? drop_partial_frame(self, frame, available) : GST_FLOW_OK;
        guint8 head[kModeByteSize];
        // Copying the bytes out works even where the buffer consists of several memory blocks.
        gst_buffer_extract(frame->buffer, 0, head, sizeof head);
        if (!take_mode(self, head)) return GST_FLOW_ERROR;
    }
    const gsize size = static_cast<gsize>(self->info->coded_frame_size);
    // The call that found the mode may hold only the first few bytes of the frame. It then waits
    // here, and the next call skips the mode lookup because info is set.
    if (available < size) return GST_BASE_PARSE_DRAINING(base) ? drop_partial_frame(self, frame, available) : GST_FLOW_OK;
    // A frame whose mode byte names another mode is still a frame of this size: the decoder
    // reports it.
    return gst_base_parse_finish_frame(base, frame, static_cast<gint>(size));
}

// Timestamps from the frame's place in the input: frame k starts at k times the frame size.
GstFlowReturn parse_pre_push_frame(GstBaseParse* base, GstBaseParseFrame* frame) {
    TavlinParse* self = TAVLIN_PARSE(base);
    // An offset of -1 means the position is unknown, so the buffer keeps the values it already
    // has.
    if (!self->info || frame->offset == static_cast<guint64>(-1)) return GST_FLOW_OK;
    // The index comes from the byte position and not from a counter, so it remains right after a
    // seek. With frames of 232448 bytes, offset 464896 is frame 2.
    const guint64 index = frame->offset / static_cast<guint64>(self->info->coded_frame_size);
    GstBuffer* buffer = frame->buffer;
    GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = tavlin_gst::frame_time(*self->info, index);
    // Taking the difference of two start times makes each frame end exactly where the next begins,
    // so rounding does not add up over a long stream.
    GST_BUFFER_DURATION(buffer) = tavlin_gst::frame_time(*self->info, index + 1) - GST_BUFFER_PTS(buffer);
    GST_BUFFER_OFFSET(buffer) = index;
    // Each frame is intra-only and can be decoded alone, so none is marked as depending on
    // another.
    GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    return GST_FLOW_OK;
}

// Exact conversions between bytes, time and frames (GST_FORMAT_DEFAULT): seeks in time and
// by frame go to the byte offset of the frame.
gboolean parse_convert(GstBaseParse* base, GstFormat src_format, gint64 src_value, GstFormat dest_format,
                       gint64* dest_value) {
    // Until the mode is known there is no frame size to calculate with, and the base class makes
    // its own estimate.
    const StreamInfo* info = TAVLIN_PARSE(base)->info;
    if (!info) return gst_base_parse_convert_default(base, src_format, src_value, dest_format, dest_value);
    // Equal formats return the value without rounding it to a frame, and -1, the unknown value,
    // passes through unchanged.
    if (src_format == dest_format || src_value == -1) {
        *dest_value = src_value;
        return TRUE;
    }
    if (src_value < 0) return FALSE;
    const guint64 value = static_cast<guint64>(src_value);
    guint64 index;
    // Both steps go through a frame index, which rounds down: with frames of 232448 bytes, byte
    // 500000 is in frame 2 and converts to that frame's start time.
    switch (src_format) {
    case GST_FORMAT_BYTES: index = value / static_cast<guint64>(info->coded_frame_size); break;
    case GST_FORMAT_TIME: index = tavlin_gst::frame_at_time(*info, value); break;
    case GST_FORMAT_DEFAULT: index = value; break;
    default: return FALSE;
    }
    switch (dest_format) {
    case GST_FORMAT_BYTES: *dest_value = static_cast<gint64>(index * static_cast<guint64>(info->coded_frame_size)); break;
    case GST_FORMAT_TIME: *dest_value = static_cast<gint64>(tavlin_gst::frame_time(*info, index)); break;
    case GST_FORMAT_DEFAULT: *dest_value = static_cast<gint64>(index); break;
    default: return FALSE;
    }
    return TRUE;
}

}  // namespace

static void tavlin_parse_class_init(TavlinParseClass* klass) {
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseParseClass* parse_class = GST_BASE_PARSE_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(tavlin_parse_debug, "tavlinparse", 0, "Tavlin coded-frame parser");
    tavlin_gst::describe_element(
        element_class, &sink_template, &src_template, "Tavlin coded-frame parser", "Codec/Parser/Video",
        "Splits a stream of fixed-size coded frames (intra-only H.264, ten IDR slices per frame, twelve "
        "stream modes) into frames of its mode's size, read from byte 55 of the first frame; caps give the "
        "mode's picture size, frame rate, field order and pixel aspect ratio, timestamps and durations "
        "follow from the frame rate, seeks in time and by frame land on a frame, and a partial frame at "
        "the end is reported as a warning and dropped");
    parse_class->start = GST_DEBUG_FUNCPTR(parse_start);
    parse_class->handle_frame = GST_DEBUG_FUNCPTR(parse_handle_frame);
    parse_class->pre_push_frame = GST_DEBUG_FUNCPTR(parse_pre_push_frame);
    parse_class->convert = GST_DEBUG_FUNCPTR(parse_convert);
}

static void tavlin_parse_init(TavlinParse* self) {
    self->info = nullptr;
    // Together these flags compare incoming caps with the pad template and accept them if they
    // merely overlap, where the default asks for a subset.
    GST_PAD_SET_ACCEPT_INTERSECT(GST_BASE_PARSE_SINK_PAD(self));
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_BASE_PARSE_SINK_PAD(self));
}
