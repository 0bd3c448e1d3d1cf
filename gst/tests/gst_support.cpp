/*
 * Supplies the plugin tests with a GStreamer environment, expected values for each mode, reference
 * pictures and a pipeline driver. main registers the environment, whose SetUp starts GStreamer
 * before the first test runs. A test typically reads coded frames from the corpus, decodes them
 * directly through reference_pictures, runs the same file through a Pipeline and compares the two.
 * Pipeline::run stores frames, warnings and errors in the object, where the test reads them
 * afterwards.
 */
#include "gst_support.h"

#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavlin_gst_test {

namespace {

// The first candidate that holds a manifest.tsv wins, with the environment variable ahead of the
// two built-in directories. An empty result lets tests skip themselves.
std::string corpus_dir() {
    // The cast gives the braced list one element type, since getenv returns a non-const pointer;
    // that pointer is null when the variable is unset.
    for (const char* dir : {static_cast<const char*>(std::getenv("TAVLIN_CORPUS")), TAVLIN_CORPUS_DIR, TAVLIN_CORPUS_DIR_OUTER})
        if (dir && *dir && std::filesystem::exists(std::string(dir) + "/manifest.tsv")) return dir;
    return "";
}

// The directory is created on first use and carries the process id, so test processes running side
// by side do not overwrite each other's files.
std::string temp_dir() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / ("tavlin_gst_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// GStreamer loads the plugin from the build tree and the system plugins the pipelines use,
// with a registry of its own, and scans plugins in this process (a sanitizer build's plugin
// loads only where its runtime is).
class GstEnvironment : public testing::Environment {
public:
    // The variables have to be set before gst_init, which reads them while it loads the registry
    // and scans for plugins.
    void SetUp() override {
        setenv("GST_PLUGIN_PATH_1_0", TAVLIN_GST_PLUGIN_DIR, 1);
        setenv("GST_REGISTRY_1_0", TAVLIN_GST_REGISTRY, 1);
        setenv("GST_PLUGIN_SYSTEM_PATH_1_0", TAVLIN_GST_SYSTEM_PLUGIN_DIR, 1);
        setenv("GST_REGISTRY_FORK", "no", 1);
        gst_init(nullptr, nullptr);
    }
    void TearDown() override {
        std::filesystem::remove_all(temp_dir());
        gst_deinit();
    }
};

}  // namespace

// The frame rate is held twice, as text to compare with caps and as a number pair for time
// calculations, so both must be changed together.
const ModeCase kModeCases[12] = {
    {1, 232448, 1440, 1080, "30000/1001", 30000, 1001, "4/3", true},
    {2, 280576, 1440, 1080, "25/1", 25, 1, "4/3", true},
    {3, 232448, 1440, 1080, "30000/1001", 30000, 1001, "4/3", false},
    {4, 280576, 1440, 1080, "25/1", 25, 1, "4/3", false},
    {8, 116224, 960, 720, "60000/1001", 60000, 1001, "4/3", false},
    {9, 140288, 960, 720, "50/1", 50, 1, "4/3", false},
    {33, 472064, 1920, 1080, "30000/1001", 30000, 1001, "1/1", true},
    {34, 568320, 1920, 1080, "25/1", 25, 1, "1/1", true},
    {35, 472064, 1920, 1080, "30000/1001", 30000, 1001, "1/1", false},
    {36, 568320, 1920, 1080, "25/1", 25, 1, "1/1", false},
    {40, 236032, 1280, 720, "60000/1001", 60000, 1001, "1/1", false},
    {41, 284160, 1280, 720, "50/1", 50, 1, "1/1", false},
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ModeCase.
void PrintTo(const ModeCase& m, std::ostream* os) { *os << "mode " << m.mode; }

// Rounds down to whole nanoseconds without overflow in the product. At 30000/1001, frames 1, 2 and
// 3 start at 33366666, 66733333 and 100100000.
GstClockTime frame_start(const ModeCase& m, guint64 k) {
    return gst_util_uint64_scale(k, static_cast<guint64>(m.rate_den) * GST_SECOND, static_cast<guint64>(m.rate_num));
}

void expect_mode_caps(const ModeCase& m, const std::string& caps) {
    EXPECT_EQ(caps_field(caps, "width"), std::to_string(m.width)) << caps;
    EXPECT_EQ(caps_field(caps, "height"), std::to_string(m.height)) << caps;
    EXPECT_EQ(caps_field(caps, "framerate"), m.framerate) << caps;
    EXPECT_EQ(caps_field(caps, "pixel-aspect-ratio"), m.aspect) << caps;
    EXPECT_EQ(caps_field(caps, "interlace-mode"), m.interlaced ? "interleaved" : "progressive") << caps;
    // caps_field returns an empty string for a missing field, so progressive modes are expected to
    // have no field order.
    EXPECT_EQ(caps_field(caps, "field-order"), m.interlaced ? "top-field-first" : "") << caps;
}

// Mode 3 with kind bars gives m03_bars.bin. Only a missing corpus directory yields an empty path;
// the file itself is not checked.
std::string corpus_file(int mode, const char* kind) {
    const std::string dir = corpus_dir();
    if (dir.empty()) return "";
    char name[64];
    std::snprintf(name, sizeof name, "/m%02d_%s.bin", mode, kind);
    return dir + name;
}

// A file that cannot be opened gives an empty result, not an error.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string write_temp_file(const std::string& name, const Bytes& bytes) {
    const std::string path = temp_dir() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the data is written out
    // before a pipeline opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

Bytes corpus_frames(int mode) {
    Bytes all;
    for (const char* kind : {"testsrc2", "forest", "mandel", "bars"}) {
        const Bytes b = read_file(corpus_file(mode, kind));
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// Decodes every whole frame with one decoder handle. Pictures of failed frames are kept too, so
// pictures and error codes have the same index as the coded frames. The result is empty if the
// decoder does not open.
std::vector<Bytes> reference_pictures(const Bytes& file, int mode, int format, int depth, bool cb_first,
                                      std::vector<int>* error_codes) {
    std::vector<Bytes> out;
    void* h = TavlinOpenDecoder(static_cast<CompressionType>(mode), 2);
    if (!h) return out;
    int frame_size = 0, w = 0, hgt = 0;
    TavlinGetCodedFrameSize(h, &frame_size);
    TavlinGetPictureWidth(h, &w);
    TavlinGetPictureHeight(h, &hgt);
    const size_t luma = static_cast<size_t>(w) * hgt;
    const size_t chroma_420 = static_cast<size_t>((w + 1) / 2) * ((hgt + 1) / 2);
    const int chroma_format = mode >= 33 ? 2 : 1;
    size_t size = 0;
    switch (format) {
    // This form is 4:2:0 even for 4:2:2 modes: 1440 by 1080 takes 1555200 + 2 * 388800 = 2332800
    // bytes.
    case TAVLIN_FORMAT_PLANAR: size = luma + 2 * static_cast<size_t>(w / 2) * (hgt / 2); break;
    // Two bytes per sample in the stream's own chroma: 1920 by 1080 in 4:2:2 takes 2 * (2073600 +
    // 2 * 1036800) = 8294400 bytes.
    case TAVLIN_FORMAT_PLANAR10: size = 2 * (luma + 2 * (chroma_format == 2 ? static_cast<size_t>((w + 1) / 2) * hgt : chroma_420)); break;
    // Packed 4:2:2 has two samples per pixel, hence 2 bytes at 8 bits and 4 bytes for v216.
    default: size = luma * (depth == 8 && format != TAVLIN_FORMAT_V216 ? 2 : 4); break;
    }
    Bytes coded(static_cast<size_t>(frame_size));
    for (size_t at = 0; at + coded.size() <= file.size(); at += coded.size()) {
        std::copy(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + coded.size()), coded.begin());
        Bytes picture(size);
        const int r = TavlinDecodeAFrame(h, coded.data(), picture.data(), format, depth);
        if (error_codes) error_codes->push_back(r ? static_cast<int>(TavlinGetErrorCode(h)) : 0);
        // The two chroma planes are equally large, so they can be exchanged in place.
        if (cb_first) {
            // Y, Cr, Cb to Y, Cb, Cr.
            const size_t q = static_cast<size_t>(w / 2) * (hgt / 2);
            std::swap_ranges(picture.begin() + static_cast<long>(luma), picture.begin() + static_cast<long>(luma + q),
                             picture.begin() + static_cast<long>(luma + q));
        }
        out.push_back(std::move(picture));
    }
    TavlinCloseDecoder(h);
    return out;
}

// gst_parse_launch can return a pipeline and an error together, so each is handled separately. The
// lookup returns a reference that the destructor releases.
Pipeline::Pipeline(const std::string& description) {
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (error) {
        parse_error = error->message;
        g_error_free(error);
    }
    if (pipeline_) sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
}

Pipeline::~Pipeline() {
    // The pipeline must reach the NULL state, which stops its streaming threads, before the last
    // references go.
    if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (sink_) gst_object_unref(sink_);
    if (pipeline_) gst_object_unref(pipeline_);
}

// The caller owns the returned reference and has to release it.
GstElement* Pipeline::element(const char* name) const { return gst_bin_get_by_name(GST_BIN(pipeline_), name); }

void Pipeline::collect_messages() {
    GstBus* bus = gst_element_get_bus(pipeline_);
    // Popping does not wait, and messages of other types that come up first are discarded.
    while (GstMessage* m = gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) gst_message_parse_error(m, &error, &debug);
        else gst_message_parse_warning(m, &error, &debug);
        const std::string text = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(m))) + ": " + error->message + " | " + (debug ? debug : "");
        (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR ? errors : warnings).push_back(text);
        g_error_free(error);
        g_free(debug);
        gst_message_unref(m);
    }
    gst_object_unref(bus);
}

// Ends at end of stream, at the first error, or after 600 empty pulls of 100 ms, about 60 seconds
// of waiting in total. The idle count is not reset when a frame arrives.
void Pipeline::run() {
    ASSERT_TRUE(pipeline_ && sink_) << parse_error;
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    GstAppSink* sink = GST_APP_SINK(sink_);
    for (int idle = 0; idle < 600 && errors.empty();) {
        GstSample* sample = gst_app_sink_try_pull_sample(sink, 100 * GST_MSECOND);
        collect_messages();
        if (!sample) {
            // A null sample means either a timeout or the end of the stream; only the latter ends
            // the loop here.
            if (gst_app_sink_is_eos(sink)) break;
            ++idle;
            continue;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        Frame f;
        f.bytes.resize(gst_buffer_get_size(buffer));
        gst_buffer_extract(buffer, 0, f.bytes.data(), f.bytes.size());
        f.pts = GST_BUFFER_PTS(buffer);
        f.duration = GST_BUFFER_DURATION(buffer);
        f.flags = GST_BUFFER_FLAGS(buffer);
        gchar* caps = gst_caps_to_string(gst_sample_get_caps(sample));
        f.caps = caps;
        g_free(caps);
        frames.push_back(std::move(f));
        gst_sample_unref(sample);
    }
    // Picks up messages posted after the last check inside the loop.
    collect_messages();
}

// Seeking needs a prerolled pipeline, so this waits up to 30 seconds for PAUSED. The flushing seek
// discards the prerolled data, hence the second wait; a following run then starts from the new
// position.
bool Pipeline::pause_and_seek(GstFormat format, gint64 value) {
    if (!pipeline_) return false;
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    if (gst_element_get_state(pipeline_, nullptr, nullptr, 30 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS) return false;
    const bool ok = gst_element_seek(pipeline_, 1.0, format,
                                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                     GST_SEEK_TYPE_SET, value, GST_SEEK_TYPE_NONE, -1);
    return ok && gst_element_get_state(pipeline_, nullptr, nullptr, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
}

// Looks only at the first structure and returns the serialized value, such as 30000/1001 for a
// fraction. Caps that do not parse also give an empty string.
std::string caps_field(const std::string& caps, const char* field) {
    GstCaps* c = gst_caps_from_string(caps.c_str());
    std::string out;
    if (c && gst_caps_get_size(c) > 0) {
        const GValue* v = gst_structure_get_value(gst_caps_get_structure(c, 0), field);
        if (v) {
            gchar* s = gst_value_serialize(v);
            out = s ? s : "";
            g_free(s);
        }
    }
    if (c) gst_caps_unref(c);
    return out;
}

}  // namespace tavlin_gst_test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership of the environment and deletes it, so it must come from new.
    testing::AddGlobalTestEnvironment(new tavlin_gst_test::GstEnvironment);
    return RUN_ALL_TESTS();
}
