// Every corpus frame decodes bit-exactly: internal planes and every packed output format,
// with 1, 3 and 10 worker threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "corpus.h"
#include "decode_util.h"
#include "modes.h"

namespace {

// The name is both the manifest key of the expected hash and part of the failure message; the
// other two fields go to the decoder as they are.
struct OutputKind {
    const char* name;
    int format;
    int bit_depth;
};
// Format 2 is absent here because CorpusPlanar covers it separately.
constexpr OutputKind kPackedKinds[] = {
    {"yuy2_10", 0, 10}, {"uyvy_10", 1, 10}, {"v216", 3, 10}, {"yuy2_8", 0, 8}, {"uyvy_8", 1, 8},
};

// Decodes every frame of every file of the mode; checks planes after each call and every
// output kind against the manifest.
void check_mode(int mode, int threads) {
    // Fatal assertions return from this function only, so the first mismatch ends the check for
    // this mode and thread count.
    for (const std::string& name : corpus::file_names(mode)) {
        corpus::File file = corpus::load(name);
        ASSERT_GT(file.frame_count(), 0) << name;
        // One decoder serves all frames of a file, so state carried from one frame to the next is
        // exercised too.
        testutil::Handle dec(mode, threads);
        ASSERT_NE(dec.h, nullptr);
        DecoderInstance* inst = dec.inst();
        for (int f = 0; f < file.frame_count(); ++f) {
            // The same frame is decoded once per output kind, and the internal planes must match
            // each time whatever the packing.
            for (const OutputKind& kind : kPackedKinds) {
                // A new zero-filled buffer of the exact output size keeps bytes of an earlier
                // decode from hiding a gap, since the hash covers the whole buffer.
                std::vector<uint8_t> out(testutil::output_size(inst, kind.format, kind.bit_depth));
                const int r = TavlinDecodeAFrame(dec.h, file.frame(f), out.data(), kind.format, kind.bit_depth);
                const std::string where = name + " frame " + std::to_string(f) + " " + kind.name + " threads " +
                                          std::to_string(threads);
                ASSERT_EQ(r, 0) << where << " error " << inst->call.error_code;
                const PicturePlanes* pic = &inst->picture;
                const bool planes_ok =
                    testutil::plane_md5(pic->y16, inst->geometry.luma_width, inst->geometry.luma_height) ==
                        corpus::manifest_md5(name, f, "y16") &&
                    testutil::plane_md5(pic->cb16, inst->geometry.chroma_width, inst->geometry.chroma_height) ==
                        corpus::manifest_md5(name, f, "cb16") &&
                    testutil::plane_md5(pic->cr16, inst->geometry.chroma_width, inst->geometry.chroma_height) ==
                        corpus::manifest_md5(name, f, "cr16");
                // The macroblock comparison is evaluated only when the assertion fails, so
                // matching frames don't pay for it.
                ASSERT_TRUE(planes_ok) << where << ": planes differ, "
                                       << testutil::first_mb_difference(inst, corpus::mb_crcs(name, f));
                ASSERT_EQ(md5_hex(out.data(), out.size()), corpus::manifest_md5(name, f, kind.name)) << where;
            }
        }
    }
}

// (mode, worker threads)
class CorpusDecode : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(CorpusDecode, EveryFrameMatchesTheManifest) {
    SKIP_WITHOUT_CORPUS();
    check_mode(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

constexpr int kThreadCounts[] = {1, 3, 10};

// Test names may hold only letters, digits and underscores and must be unique within a suite; mode
// 8 with 3 threads becomes mode8_threads3.
std::string mode_and_threads(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    return "mode" + std::to_string(std::get<0>(info.param)) + "_threads" + std::to_string(std::get<1>(info.param));
}

// The 4:2:2 modes are the CAVLC modes, the 4:2:0 modes the CABAC modes.
INSTANTIATE_TEST_SUITE_P(Corpus422, CorpusDecode,
                         ::testing::Combine(::testing::ValuesIn(kCavlcModes), ::testing::ValuesIn(kThreadCounts)),
                         mode_and_threads);
// Combine forms the full product, so every listed mode runs with each of the three thread counts.
INSTANTIATE_TEST_SUITE_P(Corpus420, CorpusDecode,
                         ::testing::Combine(::testing::ValuesIn(kCabacModes), ::testing::ValuesIn(kThreadCounts)),
                         mode_and_threads);

}  // namespace

namespace {

// Output format 2 (planar 8-bit 4:2:0, written during reconstruction) of every corpus frame.
TEST(CorpusPlanar, EveryFrameMatchesTheManifest) {
    // The check comes before anything touches the corpus files.
    SKIP_WITHOUT_CORPUS();
    for (const std::string& name : corpus::file_names()) {
        corpus::File file = corpus::load(name);
        testutil::Handle dec(file.mode, 4);
        DecoderInstance* inst = dec.inst();
        std::vector<uint8_t> out(testutil::output_size(inst, 2, 8));
        for (int f = 0; f < file.frame_count(); ++f) {
            // Even frames ask for 8 bits and odd ones for 10, yet both are compared with the same
            // planar hash, so the requested depth must not change this format.
            ASSERT_EQ(TavlinDecodeAFrame(dec.h, file.frame(f), out.data(), 2, f % 2 ? 10 : 8), 0) << name;
            // A wrong hash doesn't stop the loop, so later frames are still compared, whereas a
            // decode error ends the test.
            EXPECT_EQ(md5_hex(out.data(), out.size()), corpus::manifest_md5(name, f, "planar")) << name << " frame " << f;
        }
    }
}

}  // namespace
