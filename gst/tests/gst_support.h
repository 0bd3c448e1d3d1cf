// Support for the plugin's tests: GStreamer set up to load the plugin from the build tree,
// the corpus files, the library's own output for a file's frames (the reference the plugin's
// output must equal), and pipelines that end in an appsink named "sink".
#pragma once
#include <gst/gst.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "TavlinDecoder.h"

namespace tavlin_gst_test {

using Bytes = std::vector<uint8_t>;

// What a mode's caps must say, as the tests know the modes.
struct ModeCase {
    int mode;
    int frame_size;
    int width, height;
    const char* framerate;
    int rate_num, rate_den;
    const char* aspect;
    bool interlaced;
};
extern const ModeCase kModeCases[12];
void PrintTo(const ModeCase& m, std::ostream* os);
// Start time of frame k at the mode's rate.
GstClockTime frame_start(const ModeCase& m, guint64 k);
// The caps fields every caps of the mode carry: size, rate, aspect and scan.
void expect_mode_caps(const ModeCase& m, const std::string& caps);

// The corpus file of a mode and content kind ("" when the corpus is absent).
std::string corpus_file(int mode, const char* kind);
Bytes read_file(const std::string& path);
// Writes a file in this test's temporary directory and returns its path.
std::string write_temp_file(const std::string& name, const Bytes& bytes);
// The corpus frames of a mode, all four kinds one after the other (eight frames).
Bytes corpus_frames(int mode);

// Every frame of `file` decoded in order by one instance of the library; `error_codes` gets
// each call's ErrorCode. For GStreamer's I420 the two chroma planes are exchanged (the
// library's planar order is Y, Cr, Cb).
std::vector<Bytes> reference_pictures(const Bytes& file, int mode, int format, int depth, bool cb_first = false,
                                      std::vector<int>* error_codes = nullptr);

struct Frame {
    Bytes bytes;
    GstClockTime pts = GST_CLOCK_TIME_NONE, duration = GST_CLOCK_TIME_NONE;
    guint flags = 0;
    std::string caps;
};

class Pipeline {
public:
    explicit Pipeline(const std::string& description);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Plays until end of stream or an error, collecting every buffer the sink gets.
    void run();
    // Pauses (prerolled), then seeks with a flush to `value` in `format`.
    bool pause_and_seek(GstFormat format, gint64 value);
    GstElement* element(const char* name) const;
    GstElement* pipeline() const { return pipeline_; }

    std::vector<Frame> frames;
    std::vector<std::string> warnings, errors;  // "element: text | debug"
    std::string parse_error;

private:
    void collect_messages();
    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
};

// The caps field as a string ("" when absent).
std::string caps_field(const std::string& caps, const char* field);

}  // namespace tavlin_gst_test
