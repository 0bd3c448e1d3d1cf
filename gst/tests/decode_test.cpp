// tavlindec in pipelines: every mode in every output format against the library's own
// output, the caps it sets, the format it prefers, damaged frames and jobs.
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include "gst_support.h"

namespace tavlin_gst_test {
namespace {

struct FormatCase {
    const char* name;  // GStreamer's format
    int format, depth;
    bool cb_first;
};

std::string decode_pipeline(const std::string& file, const std::string& caps, const std::string& dec_options = "") {
    return "filesrc location=" + file + " ! tavlinparse ! tavlindec " + dec_options + " ! " + caps +
           " ! appsink name=sink sync=false";
}

class EveryMode : public testing::TestWithParam<ModeCase> {};

// Each format the decoder offers for the mode gives the library's own buffer for every frame,
// with caps of the mode's size, rate, aspect and scan; without a caps filter the decoder
// takes the stream's own chroma at 10 bits.
TEST_P(EveryMode, FramesBitIdenticalToTheLibraryInEveryFormat) {
    const ModeCase& m = GetParam();
    const char* kinds[] = {"testsrc2", "forest", "mandel", "bars"};
    const std::string file = corpus_file(m.mode, kinds[m.mode % 4]);
    if (file.empty()) GTEST_SKIP() << "corpus not found";
    const Bytes coded = read_file(file);
    const bool is422 = m.mode >= 33;
    const std::vector<FormatCase> formats = {
        {is422 ? "I422_10LE" : "I420_10LE", TAVLIN_FORMAT_PLANAR10, 10, false},
        {"v216", TAVLIN_FORMAT_V216, 10, false},
        {"UYVY", TAVLIN_FORMAT_UYVY, 8, false},
        {"YUY2", TAVLIN_FORMAT_YUY2, 8, false},
        {"I420", TAVLIN_FORMAT_PLANAR, 8, true},
        {"YV12", TAVLIN_FORMAT_PLANAR, 8, false},
        {nullptr, TAVLIN_FORMAT_PLANAR10, 10, false},  // no caps filter: the preferred format
    };
    for (const FormatCase& f : formats) {
        SCOPED_TRACE(f.name ? f.name : "preferred");
        const std::vector<Bytes> expected = reference_pictures(coded, m.mode, f.format, f.depth, f.cb_first);
        ASSERT_EQ(expected.size(), 2u);
        std::string caps_filter = "identity";
        if (f.name) caps_filter.assign("video/x-raw,format=").append(f.name);
        Pipeline p(decode_pipeline(file, caps_filter));
        p.run();
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        EXPECT_TRUE(p.warnings.empty()) << p.warnings.front();
        ASSERT_EQ(p.frames.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(p.frames[i].bytes == expected[i]) << "frame " << i;
            const std::string& caps = p.frames[i].caps;
            EXPECT_EQ(caps_field(caps, "format"), f.name ? f.name : formats[0].name);
            expect_mode_caps(m, caps);
            EXPECT_EQ((p.frames[i].flags & GST_VIDEO_BUFFER_FLAG_INTERLACED) != 0, m.interlaced);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, EveryMode, testing::ValuesIn(kModeCases),
                         [](const testing::TestParamInfo<ModeCase>& info) { return std::string("m").append(std::to_string(info.param.mode)); });

// Several instances decoding at once hand the frames on in input order, each as one
// instance decodes it, with the parser's timestamps.
TEST(Jobs, SameFramesInTheSameOrder) {
    for (int mode : {3, 35}) {
        SCOPED_TRACE(mode);
        if (corpus_file(mode, "bars").empty()) GTEST_SKIP() << "corpus not found";
        const Bytes coded = corpus_frames(mode);
        const std::string file = write_temp_file("jobs.bin", coded);
        const std::vector<Bytes> expected = reference_pictures(coded, mode, TAVLIN_FORMAT_PLANAR10, 10);
        for (const char* options : {"jobs=3 threads=2", "jobs=8 threads=1"}) {
            SCOPED_TRACE(options);
            Pipeline p(decode_pipeline(file, "identity", options));
            p.run();
            ASSERT_TRUE(p.errors.empty()) << p.errors.front();
            ASSERT_EQ(p.frames.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_TRUE(p.frames[i].bytes == expected[i]) << "frame " << i;
                if (i > 0) {
                    EXPECT_GT(p.frames[i].pts, p.frames[i - 1].pts);
                }
            }
        }
    }
}

// Slice data of frame 1 overwritten: the frame is still output as the library delivers it,
// marked corrupted, with a warning that names the ErrorCode; discard-corrupted-frames drops
// it, and with max-errors=0 it stops the stream with an error.
TEST(DamagedFrame, OutputWithAWarningAndCountedAgainstMaxErrors) {
    for (int mode : {1, 40}) {
        SCOPED_TRACE(mode);
        const std::string source = corpus_file(mode, "forest");
        if (source.empty()) GTEST_SKIP() << "corpus not found";
        Bytes coded = read_file(source);
        const size_t frame_size = coded.size() / 2;
        for (size_t i = frame_size + frame_size / 2; i < frame_size + frame_size / 2 + 2000; ++i) coded[i] = 0xA5;
        const std::string file = write_temp_file("damaged.bin", coded);
        std::vector<int> codes;
        const std::vector<Bytes> expected = reference_pictures(coded, mode, TAVLIN_FORMAT_UYVY, 8, false, &codes);
        ASSERT_EQ(codes, (std::vector<int>{0, TAVLIN_ERR_SLICE_DATA}));

        Pipeline p(decode_pipeline(file, "video/x-raw,format=UYVY"));
        p.run();
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        ASSERT_EQ(p.frames.size(), 2u);
        EXPECT_TRUE(p.frames[1].bytes == expected[1]);
        EXPECT_FALSE(p.frames[0].flags & GST_BUFFER_FLAG_CORRUPTED);
        EXPECT_TRUE(p.frames[1].flags & GST_BUFFER_FLAG_CORRUPTED);
        ASSERT_EQ(p.warnings.size(), 1u);
        EXPECT_NE(p.warnings[0].find("Frame 1 is damaged: ErrorCode 11"), std::string::npos) << p.warnings[0];

        Pipeline discarding(decode_pipeline(file, "video/x-raw,format=UYVY", "discard-corrupted-frames=true"));
        discarding.run();
        EXPECT_TRUE(discarding.errors.empty());
        EXPECT_EQ(discarding.frames.size(), 1u);

        Pipeline strict(decode_pipeline(file, "video/x-raw,format=UYVY", "max-errors=0"));
        strict.run();
        ASSERT_FALSE(strict.errors.empty());  // the decoder's, then the parser's streaming error
        EXPECT_EQ(strict.warnings.size(), 1u);
        EXPECT_NE(strict.errors[0].find("ErrorCode 11"), std::string::npos) << strict.errors[0];
        EXPECT_EQ(strict.frames.size(), 1u);
    }
}

}  // namespace
}  // namespace tavlin_gst_test
