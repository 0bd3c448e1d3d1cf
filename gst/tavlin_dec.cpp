/*
 * Runs the library's decoders behind GStreamer's video decoder base class, with up to `jobs`
 * frames in flight. dec_set_format finds the mode, opens the pool and negotiates the output;
 * dec_handle_frame maps a frame's buffers, wraps them in a PendingFrame and submits it;
 * finish_oldest takes results back in input order, unmaps them and passes them downstream. A
 * PendingFrame is owned by no smart pointer while the pool has it, so it must be taken back
 * through finish_oldest or release_all before the pool is destroyed.
 */
#include "tavlin_dec.h"

#include <cstring>
#include <memory>
#include <vector>

#include "TavlinDecoder.h"
#include "coded_caps.h"
#include "decode_pool.h"
#include "element_class.h"
#include "picture_layout.h"

using tavlin_gst::DecodeJob;
using tavlin_gst::DecodePool;
using tavlin_gst::LibraryLayout;
using tavlin_gst::OutputFormat;
using tavlin_gst::Placement;
using tavlin_tools::StreamInfo;

namespace {

constexpr int kMaxThreads = 10;
constexpr int kDefaultThreads = 4;
constexpr int kMaxJobs = 16;
constexpr int kDefaultJobs = 1;

enum { PROP_0, PROP_THREADS, PROP_JOBS };

// A frame being decoded: its coded data and output picture stay mapped until it is finished.
struct PendingFrame {
    // The pool keeps a pointer to this member, and job.owner points back to the record, so a
    // PendingFrame must stay at one address while it is pending.
    DecodeJob job;
    GstVideoCodecFrame* frame = nullptr;
    GstMapInfo input{};
    // The two mapped flags let unmap handle a frame for which only one of the mappings succeeded.
    bool input_mapped = false;
    GstVideoFrame output{};
    bool output_mapped = false;
    Placement placement = Placement::kDirect;
    std::vector<unsigned char> coded;    // a short input buffer, padded to a whole frame
    std::vector<unsigned char> picture;  // the picture of a kCopy frame
};

// What one stream needs: its mode, output format and the decoder instances.
struct DecoderState {
    const StreamInfo* info = nullptr;
    GstVideoCodecState* input_state = nullptr;
    const OutputFormat* format = nullptr;
    LibraryLayout layout;
    // Frames still in the pool rely on the layout above when they are finished, so the pool is
    // drained before either is replaced.
    std::unique_ptr<DecodePool> pool;
    int pool_threads = 0;
    int jobs = 1;  // frames in flight (the pool's instances)
    int last_placement = -1;  // for the log, when it changes
};

}  // namespace

struct _TavlinDec {
    GstVideoDecoder parent;
    int threads;  // properties, under the object lock
    int jobs;
    // A pointer because GObject allocates this struct as zeroed memory and runs no C++
    // constructors: tavlin_dec_init creates the state and dec_finalize deletes it.
    DecoderState* state;  // streaming thread only
};

// Also declares the class and instance init functions defined below, and provides
// tavlin_dec_parent_class, which dec_finalize uses to chain up.
G_DEFINE_TYPE(TavlinDec, tavlin_dec, GST_TYPE_VIDEO_DECODER)

GST_DEBUG_CATEGORY_STATIC(tavlin_dec_debug);
#define GST_CAT_DEFAULT tavlin_dec_debug

namespace {

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-tavlin, parsed = (boolean) true"));
// Names the same seven formats as the table in picture_layout.cpp; the two lists have to change
// together.
GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-raw, format = (string) { I420_10LE, I422_10LE, v216, UYVY, YUY2, "
                                            "I420, YV12 }, width = (int) { 960, 1280, 1440, 1920 }, height = (int) "
                                            "{ 720, 1080 }, framerate = (fraction) { 25/1, 30000/1001, 50/1, 60000/1001 }"));

// ErrorCode values after which the picture was still written: the frame was damaged.
bool picture_written(int error_code) {
    // Any other code counts as a refusal, on which finish_oldest drops the frame and stops the
    // stream with an error.
    return error_code == TAVLIN_ERR_MODE_MISMATCH || error_code == TAVLIN_ERR_SLICE_STRUCTURE ||
           error_code == TAVLIN_ERR_SLICE_DATA || error_code == TAVLIN_ERR_UNKNOWN ||
           error_code == TAVLIN_ERR_RESERVED_3 || error_code == TAVLIN_ERR_RESERVED_9;
}

// Has to run before the frame is finished, dropped or released, because the input buffer is
// reached through p.frame and those calls take over the frame. Clearing the flags makes a second
// call do nothing.
void unmap(PendingFrame& p) {
    if (p.output_mapped) gst_video_frame_unmap(&p.output);
    if (p.input_mapped) gst_buffer_unmap(p.frame->input_buffer, &p.input);
    p.output_mapped = p.input_mapped = false;
}

// Index of the frame in its file (the parser's buffer offset), for messages.
guint64 frame_index(const GstVideoCodecFrame* frame) {
    const guint64 offset = GST_BUFFER_OFFSET(frame->input_buffer);
    return offset != GST_BUFFER_OFFSET_NONE ? offset : frame->system_frame_number;
}

// Hands the oldest frame in flight downstream once it is decoded.
GstFlowReturn finish_oldest(TavlinDec* self) {
    DecoderState& s = *self->state;
    // The caller must have checked that a job is pending, since take_oldest returns null
    // otherwise. The unique_ptr takes back the ownership that dec_handle_frame gave up, so the
    // record is freed on every return path.
    std::unique_ptr<PendingFrame> p(static_cast<PendingFrame*>(s.pool->take_oldest()->owner));
    // Exchanging and copying both write through the output mapping, so they come before the unmap.
    // A refused frame is not copied, as its separate picture holds no decoded data.
    if (p->placement == Placement::kDirectSwapChroma) swap_chroma(s.layout, p->job.output);
    if (p->placement == Placement::kCopy && (p->job.result == 0 || picture_written(p->job.error_code)))
        copy_planes(s.layout, p->picture.data(), p->output);
    unmap(*p);
    GstVideoDecoder* dec = GST_VIDEO_DECODER(self);
    GstFlowReturn ret = GST_FLOW_OK;
    if (p->job.result != 0) {
        const int code = p->job.error_code;
        if (!picture_written(code)) {
            GST_ELEMENT_ERROR(self, LIBRARY, FAILED, ("The decoder library refused the frame."),
                              ("frame %" G_GUINT64_FORMAT ": ErrorCode %d: %s", frame_index(p->frame), code,
                               tavlin_tools::error_code_meaning(code)));
            // Dropping gives the frame back to the base class, so its index is read for the
            // message first.
            gst_video_decoder_drop_frame(dec, p->frame);
            return GST_FLOW_ERROR;
        }
        // A damaged frame is still shown, as the library delivers it, with a warning; the base
        // class counts it against max-errors (and posts the error once they are exceeded).
        const guint64 index = frame_index(p->frame);
        const char* meaning = tavlin_tools::error_code_meaning(code);
        GST_ELEMENT_WARNING(self, STREAM, DECODE,
                            ("Frame %" G_GUINT64_FORMAT " is damaged: ErrorCode %d (%s).", index, code, meaning),
                            ("the picture is output as the library delivers it"));
        // The macro adds 1 to the base class's error count and sets ret: GST_FLOW_OK while the
        // count is within max-errors, GST_FLOW_ERROR once it is above.
        GST_VIDEO_DECODER_ERROR(self, 1, STREAM, DECODE,
                                ("Frame %" G_GUINT64_FORMAT " is damaged: ErrorCode %d (%s).", index, code, meaning),
                                ("more damaged frames than max-errors"), ret);
        if (ret != GST_FLOW_OK) {
            gst_video_decoder_drop_frame(dec, p->frame);
            return ret;
        }
        // Marked corrupted: the base class drops it with discard-corrupted-frames.
        GST_VIDEO_CODEC_FRAME_FLAG_SET(p->frame, GST_VIDEO_CODEC_FRAME_FLAG_CORRUPTED);
    }
    return gst_video_decoder_finish_frame(dec, p->frame);
}

// Keeps going after a failure so that the pool is empty on return, and reports the first result
// that was not OK: OK, ERROR, OK gives ERROR.
GstFlowReturn finish_all(TavlinDec* self) {
    DecoderState& s = *self->state;
    GstFlowReturn ret = GST_FLOW_OK;
    while (s.pool && s.pool->pending()) {
        const GstFlowReturn r = finish_oldest(self);
        if (ret == GST_FLOW_OK) ret = r;
    }
    return ret;
}

// Frames in flight when the stream stops or flushes are waited for and dropped.
void release_all(TavlinDec* self) {
    DecoderState& s = *self->state;
    while (s.pool && s.pool->pending()) {
        // take_oldest blocks until the decoder is done with the job, so no buffer is unmapped
        // while a worker thread still reads or writes it.
        std::unique_ptr<PendingFrame> p(static_cast<PendingFrame*>(s.pool->take_oldest()->owner));
        unmap(*p);
        gst_video_decoder_release_frame(GST_VIDEO_DECODER(self), p->frame);
    }
}

// The first of our formats, in order of preference, that downstream takes.
const OutputFormat* choose_format(TavlinDec* self, const StreamInfo& info) {
    // With nothing linked downstream the query yields ANY caps, and the stream's most preferred
    // format is chosen.
    GstCaps* peer = gst_pad_peer_query_caps(GST_VIDEO_DECODER_SRC_PAD(self), nullptr);
    const OutputFormat* chosen = nullptr;
    // For a 4:2:0 stream and a peer that takes only UYVY and I420, the candidates I420_10LE and
    // v216 fail and UYVY is chosen, as it precedes I420 in the table.
    for (const OutputFormat* f : tavlin_gst::output_formats(info.chroma_format_idc)) {
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                            gst_video_format_to_string(f->video_format), "width", G_TYPE_INT,
                                            info.width, "height", G_TYPE_INT, info.height, nullptr);
        const bool taken = !peer || gst_caps_can_intersect(peer, caps);
        gst_caps_unref(caps);
        if (taken) {
            chosen = f;
            break;
        }
    }
    if (peer) gst_caps_unref(peer);
    return chosen;
}

// Expects s.input_state to be set already and the pool to hold no frames, because it replaces the
// layout with which pending frames are finished.
gboolean set_output(TavlinDec* self, const StreamInfo& info) {
    DecoderState& s = *self->state;
    const OutputFormat* format = choose_format(self, info);
    if (!format) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream takes none of the decoder's output formats."), (nullptr));
        return FALSE;
    }
    GstVideoDecoder* dec = GST_VIDEO_DECODER(self);
    GstVideoCodecState* out =
        gst_video_decoder_set_output_state(dec, format->video_format, info.width, info.height, s.input_state);
    // These fields are filled in on the output state before gst_video_decoder_negotiate makes the
    // source caps from it. They come from the mode's row, so they hold even if the input caps
    // lacked them.
    GstVideoInfo* vi = &out->info;
    GST_VIDEO_INFO_FPS_N(vi) = info.rate_num;
    GST_VIDEO_INFO_FPS_D(vi) = info.rate_den;
    GST_VIDEO_INFO_PAR_N(vi) = info.sar_num;
    GST_VIDEO_INFO_PAR_D(vi) = info.sar_den;
    GST_VIDEO_INFO_INTERLACE_MODE(vi) = info.interlaced ? GST_VIDEO_INTERLACE_MODE_INTERLEAVED
                                                        : GST_VIDEO_INTERLACE_MODE_PROGRESSIVE;
    GST_VIDEO_INFO_FIELD_ORDER(vi) = info.interlaced ? GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST : GST_VIDEO_FIELD_ORDER_UNKNOWN;
    // The planes of a 4:2:0 stream keep its chroma, at H.264's default siting (the planar
    // 8-bit output of a 4:2:2 stream keeps its odd chroma rows: no siting GStreamer names).
    const bool planar = format->library_format == TAVLIN_FORMAT_PLANAR || format->library_format == TAVLIN_FORMAT_PLANAR10;
    if (planar && info.chroma_format_idc == 1) GST_VIDEO_INFO_CHROMA_SITE(vi) = GST_VIDEO_CHROMA_SITE_MPEG2;
    gst_video_codec_state_unref(out);
    s.format = format;
    s.layout = tavlin_gst::library_layout(*format, info.width, info.height, info.chroma_format_idc);
    GST_INFO_OBJECT(self, "mode %d to %s", info.mode, gst_video_format_to_string(format->video_format));
    return gst_video_decoder_negotiate(dec);
}

gboolean dec_set_format(GstVideoDecoder* dec, GstVideoCodecState* state) {
    TavlinDec* self = TAVLIN_DEC(dec);
    DecoderState& s = *self->state;
    const StreamInfo* info = tavlin_gst::stream_info_from_caps(state->caps);
    if (!info) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("The input caps name no stream mode."),
                          ("caps %" GST_PTR_FORMAT, state->caps));
        return FALSE;
    }
    // Frames of the previous format go out first: finishing them needs the old pool and the old
    // layout, which are both replaced below.
    finish_all(self);
    // The properties are copied so that the object lock is not held while decoders are opened.
    GST_OBJECT_LOCK(self);
    const int threads = self->threads;
    const int jobs = self->jobs;
    GST_OBJECT_UNLOCK(self);
    // An unchanged mode, thread count and job count keep the pool, so new caps for the same stream
    // do not reopen the decoders.
    if (!s.pool || s.info != info || s.pool_threads != threads || s.pool->instances() != jobs) {
        // Closes the old instances before opening new ones, so the two sets never exist together.
        s.pool.reset();
        s.pool = std::make_unique<DecodePool>(info->mode, threads, jobs);
        if (!s.pool->ok()) {
            // With no pool, dec_handle_frame answers not-negotiated instead of submitting to
            // decoders that did not open.
            s.pool.reset();
            GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("The decoder library did not open a decoder."),
                              ("mode %d, %d instances of %d threads", info->mode, jobs, threads));
            return FALSE;
        }
        s.pool_threads = threads;
        s.jobs = jobs;
    }
    s.info = info;
    if (s.input_state) gst_video_codec_state_unref(s.input_state);
    // This reference is held until the next format replaces it or dec_stop drops it.
    s.input_state = gst_video_codec_state_ref(state);
    // Frames decoded at once leave the decoder jobs - 1 frames after they enter it.
    const GstClockTime latency = tavlin_gst::frame_time(*info, static_cast<guint64>(jobs - 1));
    // Four jobs at 25 frames per second give frame_time(3) = 120 ms; one job gives 0.
    gst_video_decoder_set_latency(dec, latency, latency);
    return set_output(self, *info);
}

// Owns the frame it is given: each early return drops it, and otherwise it travels in the
// PendingFrame until finish_oldest or release_all hands it back.
GstFlowReturn dec_handle_frame(GstVideoDecoder* dec, GstVideoCodecFrame* frame) {
    TavlinDec* self = TAVLIN_DEC(dec);
    DecoderState& s = *self->state;
    if (!s.pool || !s.format) {
        gst_video_decoder_drop_frame(dec, frame);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstFlowReturn ret = gst_video_decoder_allocate_output_frame(dec, frame);
    if (ret != GST_FLOW_OK) {
        gst_video_decoder_drop_frame(dec, frame);
        return ret;
    }
    if (s.info->interlaced)
        GST_BUFFER_FLAG_SET(frame->output_buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED | GST_VIDEO_BUFFER_FLAG_TFF);
    auto p = std::make_unique<PendingFrame>();
    p->frame = frame;
    // gst_video_frame_map copies the video info into the mapped frame, so the state can be
    // released right after the call.
    GstVideoCodecState* out = gst_video_decoder_get_output_state(dec);
    p->output_mapped = gst_video_frame_map(&p->output, &out->info, frame->output_buffer, GST_MAP_WRITE);
    gst_video_codec_state_unref(out);
    p->input_mapped = gst_buffer_map(frame->input_buffer, &p->input, GST_MAP_READ);
    if (!p->output_mapped || !p->input_mapped) {
        unmap(*p);
        gst_video_decoder_drop_frame(dec, frame);
        GST_ELEMENT_ERROR(self, CORE, FAILED, ("A buffer could not be mapped."), (nullptr));
        return GST_FLOW_ERROR;
    }
    // The library reads a whole coded frame: a shorter buffer is padded with zeros (and
    // decodes as a damaged frame).
    const gsize coded_size = static_cast<gsize>(s.info->coded_frame_size);
    if (p->input.size >= coded_size) {
        p->job.coded = p->input.data;
    } else {
        // The padded copy belongs to the PendingFrame because, with several jobs, the decode can
        // run after this function has returned.
        p->coded.assign(coded_size, 0);
        std::memcpy(p->coded.data(), p->input.data, p->input.size);
        p->job.coded = p->coded.data();
    }
    // Decided for each frame anew, as downstream may supply buffers with different strides or
    // plane offsets.
    p->placement = tavlin_gst::placement(s.layout, p->output);
    // last_placement starts at -1, which matches no placement, so the first frame is logged too.
    if (static_cast<int>(p->placement) != s.last_placement) {
        static const char* const kNames[] = {"straight into the downstream buffer",
                                             "straight into the downstream buffer, chroma planes exchanged",
                                             "into a picture of its own, then copied (the buffer's planes differ)"};
        GST_INFO_OBJECT(self, "frames are decoded %s", kNames[static_cast<int>(p->placement)]);
        s.last_placement = static_cast<int>(p->placement);
    }
    if (p->placement == Placement::kCopy) {
        p->picture.resize(s.layout.size);
        p->job.output = p->picture.data();
    } else {
        // The first plane's address is the base from which placement() measured the others, so the
        // library's single output pointer reaches every plane.
        p->job.output = static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&p->output, 0));
    }
    p->job.format = s.format->library_format;
    p->job.depth = s.format->depth;
    p->job.owner = p.get();
    // Ownership passes to the raw pointer in job.owner before decoding can start. The loop below
    // then brings the pool back to jobs - 1 frames: with three jobs, frames 0 and 1 return at once
    // and frame 2 makes three pending, so frame 0 is waited for and finished. With one job each
    // frame is finished in its own call. A flow error ends the loop and leaves the remaining
    // frames to a later finish, flush or stop.
    s.pool->submit(&p.release()->job);
    while (s.pool->pending() >= static_cast<size_t>(s.jobs) && ret == GST_FLOW_OK) ret = finish_oldest(self);
    return ret;
}

GstFlowReturn dec_finish(GstVideoDecoder* dec) { return finish_all(TAVLIN_DEC(dec)); }

// Unlike finish, discards the decoded pictures; the pool stays open for the frames that follow the
// flush.
gboolean dec_flush(GstVideoDecoder* dec) {
    release_all(TAVLIN_DEC(dec));
    return TRUE;
}

// Frames are released before the pool goes, because the pool's destructor only completes the jobs
// and does not free their PendingFrames or unmap the buffers. Clearing the pool and format makes
// dec_handle_frame refuse data until dec_set_format has run again.
gboolean dec_stop(GstVideoDecoder* dec) {
    TavlinDec* self = TAVLIN_DEC(dec);
    release_all(self);
    DecoderState& s = *self->state;
    s.pool.reset();
    if (s.input_state) gst_video_codec_state_unref(s.input_state);
    s.input_state = nullptr;
    s.info = nullptr;
    s.format = nullptr;
    return TRUE;
}

// Only stores the value: a pool that is already open keeps its size until the next dec_set_format
// compares the settings.
void dec_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    TavlinDec* self = TAVLIN_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_THREADS: self->threads = g_value_get_int(value); break;
    case PROP_JOBS: self->jobs = g_value_get_int(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

void dec_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    TavlinDec* self = TAVLIN_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_THREADS: g_value_set_int(value, self->threads); break;
    case PROP_JOBS: g_value_set_int(value, self->jobs); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

// The parent's finalize comes last, since it frees the instance that holds the state pointer.
void dec_finalize(GObject* object) {
    TavlinDec* self = TAVLIN_DEC(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(tavlin_dec_parent_class)->finalize(object);
}

}  // namespace

static void tavlin_dec_class_init(TavlinDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstVideoDecoderClass* dec_class = GST_VIDEO_DECODER_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(tavlin_dec_debug, "tavlindec", 0, "Tavlin decoder");
    object_class->set_property = dec_set_property;
    object_class->get_property = dec_get_property;
    object_class->finalize = dec_finalize;
    // GST_PARAM_MUTABLE_READY tells applications to change these in the NULL or READY state,
    // before a stream's pool is opened.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        object_class, PROP_THREADS,
        g_param_spec_int("threads", "Threads",
                         "Worker threads of each decoder instance (the ten slices of a frame are shared among them)",
                         1, kMaxThreads, kDefaultThreads, flags));
    g_object_class_install_property(
        object_class, PROP_JOBS,
        g_param_spec_int("jobs", "Jobs",
                         "Decoder instances decoding frames at once (output stays in input order; the "
                         "latency grows by one frame per instance after the first)",
                         1, kMaxJobs, kDefaultJobs, flags));
    tavlin_gst::describe_element(
        element_class, &sink_template, &src_template, "Tavlin decoder", "Codec/Decoder/Video",
        "Decodes fixed-size coded frames (intra-only H.264, ten IDR slices per frame, twelve stream modes) "
        "with the TavlinDecoder library: I420_10LE or I422_10LE, the decoded 10-bit samples in the stream's "
        "own chroma format (preferred), or the library's packed 4:2:2 (v216, UYVY, YUY2) and planar 8-bit "
        "4:2:0 (I420, YV12) output; a damaged frame is still output and posts a warning with its ErrorCode, "
        "counted against max-errors");
    dec_class->set_format = GST_DEBUG_FUNCPTR(dec_set_format);
    dec_class->handle_frame = GST_DEBUG_FUNCPTR(dec_handle_frame);
    dec_class->finish = GST_DEBUG_FUNCPTR(dec_finish);
    // Drain shares the finish handler: both push out the frames in flight and leave the pool open,
    // so decoding can go on afterwards.
    dec_class->drain = GST_DEBUG_FUNCPTR(dec_finish);
    dec_class->flush = GST_DEBUG_FUNCPTR(dec_flush);
    dec_class->stop = GST_DEBUG_FUNCPTR(dec_stop);
}

static void tavlin_dec_init(TavlinDec* self) {
    self->threads = kDefaultThreads;
    self->jobs = kDefaultJobs;
    self->state = new DecoderState;
    // Each input buffer is one whole frame, so the base class passes it to handle_frame without a
    // parse step.
    gst_video_decoder_set_packetized(GST_VIDEO_DECODER(self), TRUE);
    // Makes the base class reject buffers that arrive before caps, which dec_set_format needs to
    // open the pool.
    gst_video_decoder_set_needs_format(GST_VIDEO_DECODER(self), TRUE);
    gst_video_decoder_set_use_default_pad_acceptcaps(GST_VIDEO_DECODER_CAST(self), TRUE);
    // Together with the default accept-caps handler, this checks proposed caps against the sink
    // template instead of a caps query.
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_VIDEO_DECODER_SINK_PAD(self));
}
