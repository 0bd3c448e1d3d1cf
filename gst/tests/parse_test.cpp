// tavlinparse and the type finder: caps and timestamps per mode, seeks by frame and in time,
// a partial frame at the end, what the type finder takes, and decodebin's choice of elements.
#include <gst/base/gsttypefindhelper.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "gst_support.h"

namespace tavlin_gst_test {
namespace {

// The parser pulls from filesrc; behind a queue it is pushed to.
const char* const kScheduling[] = {"", "queue ! "};

std::string parse_pipeline(const std::string& file, const char* scheduling) {
    return "filesrc location=" + file + " ! " + scheduling + "tavlinparse ! appsink name=sink sync=false";
}

// Whole coded frames with the mode in the caps and timestamps and durations from the frame
// rate, pulled and pushed.
TEST(Parse, FramesCapsAndTimestampsInEveryMode) {
    for (const ModeCase& m : kModeCases) {
        for (const char* scheduling : kScheduling) {
            SCOPED_TRACE(std::to_string(m.mode) + " " + scheduling);
            if (corpus_file(m.mode, "bars").empty()) GTEST_SKIP() << "corpus not found";
            const Bytes coded = corpus_frames(m.mode);
            Pipeline p(parse_pipeline(write_temp_file("parse.bin", coded), scheduling));
            p.run();
            ASSERT_TRUE(p.errors.empty()) << p.errors.front();
            ASSERT_EQ(p.frames.size(), 8u);
            for (size_t k = 0; k < p.frames.size(); ++k) {
                const Frame& f = p.frames[k];
                EXPECT_EQ(f.bytes, Bytes(coded.begin() + static_cast<long>(k * m.frame_size),
                                         coded.begin() + static_cast<long>((k + 1) * m.frame_size)));
                EXPECT_EQ(f.pts, frame_start(m, k));
                EXPECT_EQ(f.duration, frame_start(m, k + 1) - frame_start(m, k));
                EXPECT_EQ(caps_field(f.caps, "mode"), std::to_string(m.mode));
                EXPECT_EQ(caps_field(f.caps, "parsed"), "true");
                expect_mode_caps(m, f.caps);
            }
        }
    }
}

// A seek by frame number or to a time inside frame k starts the output at frame k, with its
// timestamp and its picture.
TEST(Parse, SeekToFrameGivesThatFrame) {
    for (const ModeCase& m : {kModeCases[0], kModeCases[8]}) {
        SCOPED_TRACE(m.mode);
        if (corpus_file(m.mode, "bars").empty()) GTEST_SKIP() << "corpus not found";
        const Bytes coded = corpus_frames(m.mode);
        const std::string file = write_temp_file("seek.bin", coded);
        const std::vector<Bytes> expected = reference_pictures(coded, m.mode, TAVLIN_FORMAT_PLANAR10, 10);
        struct Seek {
            GstFormat format;
            gint64 value;
            size_t frame;
        };
        const Seek seeks[] = {
            {GST_FORMAT_DEFAULT, 5, 5},
            {GST_FORMAT_TIME, static_cast<gint64>(frame_start(m, 3)), 3},
            {GST_FORMAT_TIME, static_cast<gint64>(frame_start(m, 6) + 1), 6},
            {GST_FORMAT_TIME, static_cast<gint64>(frame_start(m, 7) - 1), 6},
        };
        for (const Seek& s : seeks) {
            for (const char* options : {"", "jobs=3"}) {  // frames in flight are dropped on the flush
                SCOPED_TRACE(std::to_string(s.value) + " " + options);
                Pipeline p("filesrc location=" + file + " ! tavlinparse ! tavlindec " + options +
                           " ! appsink name=sink sync=false");
                ASSERT_TRUE(p.pause_and_seek(s.format, s.value));
                p.run();
                ASSERT_TRUE(p.errors.empty()) << p.errors.front();
                ASSERT_EQ(p.frames.size(), 8 - s.frame);
                for (size_t i = 0; i < p.frames.size(); ++i) {
                    // The decoder clips the first frame to a segment that starts inside it.
                    const GstClockTime start = frame_start(m, s.frame + i);
                    EXPECT_EQ(p.frames[i].pts,
                              i == 0 && s.format == GST_FORMAT_TIME ? std::max<GstClockTime>(start, s.value) : start);
                    EXPECT_TRUE(p.frames[i].bytes == expected[s.frame + i]) << "frame " << s.frame + i;
                }
            }
        }
    }
}

// Bytes after the last whole frame are reported with a warning and never pushed; the whole
// frames before them are (an input without one is an error as well).
TEST(Parse, PartialTrailingFrameIsAWarning) {
    const std::string source = corpus_file(35, "testsrc2");
    if (source.empty()) GTEST_SKIP() << "corpus not found";
    const Bytes coded = read_file(source);
    const size_t frame_size = coded.size() / 2;
    struct Case {
        size_t size;
        size_t frames;
    };
    for (const Case& c :
         {Case{2 * frame_size - 1, 1}, Case{frame_size + 1000, 1}, Case{frame_size - 1, 0}, Case{20, 0}})
        for (const char* scheduling : kScheduling) {
            SCOPED_TRACE(std::to_string(c.size) + " " + scheduling);
            Pipeline p(parse_pipeline(
                write_temp_file("partial.bin", Bytes(coded.begin(), coded.begin() + static_cast<long>(c.size))),
                scheduling));
            p.run();
            EXPECT_EQ(p.errors.size(), c.frames == 0 ? 1u : 0u);
            ASSERT_EQ(p.frames.size(), c.frames);
            for (const Frame& f : p.frames) EXPECT_EQ(f.bytes.size(), frame_size);
            ASSERT_EQ(p.warnings.size(), 1u);
            EXPECT_NE(p.warnings[0].find("partial coded frame"), std::string::npos) << p.warnings[0];
        }
}

GstTypeFindProbability typefind(const Bytes& data, std::string* caps_text) {
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps = gst_type_find_helper_for_data(nullptr, data.data(), data.size(), &probability);
    *caps_text = "";
    if (caps) {
        gchar* s = gst_caps_to_string(caps);
        *caps_text = s;
        g_free(s);
        gst_caps_unref(caps);
    }
    return probability;
}

// The type finder takes coded frames (damaged ones too) and nothing that merely holds a
// mode number in byte 55.
TEST(TypeFind, TakesCodedFramesOnly) {
    const std::string source = corpus_file(33, "mandel");
    if (source.empty()) GTEST_SKIP() << "corpus not found";
    const Bytes coded = read_file(source);
    const size_t frame_size = coded.size() / 2;
    std::string caps;
    EXPECT_EQ(typefind(coded, &caps), GST_TYPE_FIND_MAXIMUM);
    EXPECT_EQ(caps_field(caps, "mode"), "33");

    Bytes damaged = coded;  // three slices' start codes gone
    for (size_t i = 0; i + 4 < frame_size; ++i)
        if (damaged[i] == 0 && damaged[i + 1] == 0 && damaged[i + 2] == 0 && damaged[i + 3] == 1 && i > 200000)
            damaged[i + 3] = 2;
    EXPECT_GE(typefind(damaged, &caps), GST_TYPE_FIND_POSSIBLE);
    EXPECT_NE(caps.find("video/x-tavlin"), std::string::npos);

    Bytes other_mode = coded;  // mode 35 in byte 55: the slices start elsewhere in mode 35
    other_mode[55] = 35;
    Bytes noise(frame_size);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    noise[55] = 33;
    Bytes no_mode = coded;
    no_mode[55] = 0;
    for (const Bytes* b : {&other_mode, &noise, &no_mode}) {
        typefind(*b, &caps);
        EXPECT_EQ(caps.find("video/x-tavlin"), std::string::npos) << caps;
    }
}

// decodebin finds the parser and the decoder through the type finder and decodes the file as
// the library does.
TEST(TypeFind, DecodebinPicksTheElements) {
    for (int mode : {4, 36}) {
        SCOPED_TRACE(mode);
        const std::string file = corpus_file(mode, "forest");
        if (file.empty()) GTEST_SKIP() << "corpus not found";
        const std::vector<Bytes> expected = reference_pictures(read_file(file), mode, TAVLIN_FORMAT_PLANAR10, 10);
        Pipeline p("filesrc location=" + file + " ! decodebin name=bin ! appsink name=sink sync=false");
        p.run();
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        ASSERT_EQ(p.frames.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(p.frames[i].bytes == expected[i]) << "frame " << i;
        std::vector<std::string> factories;
        GstElement* bin = p.element("bin");
        GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
            if (f) factories.push_back(GST_OBJECT_NAME(f));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        gst_object_unref(bin);
        EXPECT_NE(std::find(factories.begin(), factories.end(), "tavlinparse"), factories.end());
        EXPECT_NE(std::find(factories.begin(), factories.end(), "tavlindec"), factories.end());
    }
}

}  // namespace
}  // namespace tavlin_gst_test
