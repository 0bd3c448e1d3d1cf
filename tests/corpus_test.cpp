// Every corpus frame decodes bit-exactly: internal planes and every packed output format,
// with 1, 3 and 10 worker threads.
#include <gtest/gtest.h>

#include <zlib.h>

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

namespace {

// A format-4 buffer (planar 10-bit, the stream's own chroma format) read back as samples.
struct Planar10View {
    const uint8_t* buffer;
    int W, H, CW, CH;  // output size and chroma plane size

    Planar10View(const uint8_t* b, const DecoderInstance* inst)
        : buffer(b),
          W(inst->geometry.output_width),
          H(inst->geometry.output_height),
          CW((W + 1) / 2),
          CH(inst->mode->chroma_format_idc == 2 ? H : (H + 1) / 2) {}
    // Plane 0 Y, 1 Cb, 2 Cr: start of row r, 16-bit little-endian words.
    const uint8_t* row(int plane, int r) const {
        const size_t luma = static_cast<size_t>(W) * H, chroma = static_cast<size_t>(CW) * CH;
        if (plane == 0) return buffer + 2 * static_cast<size_t>(r) * W;
        return buffer + 2 * (luma + (plane - 1) * chroma + static_cast<size_t>(r) * CW);
    }
    int sample(int plane, int r, int x) const {
        const uint8_t* p = row(plane, r) + 2 * x;
        return p[0] | p[1] << 8;
    }
};

// Output format 4 of every corpus frame at 1 and 10 threads: the 10-bit picture, unclamped.
// Checked three ways: every macroblock inside the output rows against the reference
// decoder's per-macroblock CRCs (the 720-line modes: each whole plane against its md5);
// every output row against the decoder's own 16-bit planes, which match the reference md5s
// over all coded rows; frame 0 of the testsrc2 files against the raw reference planes.
// Bytes beyond the planes stay untouched.
class CorpusPlanar10 : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(CorpusPlanar10, EveryFrameIsTheReferencePicture) {
    SKIP_WITHOUT_CORPUS();
    const int mode = std::get<0>(GetParam()), threads = std::get<1>(GetParam());
    for (const std::string& name : corpus::file_names(mode)) {
        corpus::File file = corpus::load(name);
        testutil::Handle dec(mode, threads);
        DecoderInstance* inst = dec.inst();
        const StreamMode& m = *inst->mode;
        const size_t size = testutil::output_size(inst, 4, 10);
        std::vector<uint8_t> out(size + 64, 0xee);
        const std::vector<uint16_t> raw = name.find("testsrc2") != std::string::npos ? corpus::reference_planes(mode)
                                                                                      : std::vector<uint16_t>{};
        for (int f = 0; f < file.frame_count(); ++f) {
            const std::string where = name + " frame " + std::to_string(f) + " threads " + std::to_string(threads);
            ASSERT_EQ(TavlinDecodeAFrame(dec.h, file.frame(f), out.data(), 4, 10), 0) << where;
            const Planar10View v(out.data(), inst);
            const int mbh_c = m.MbHeightC;
            // The reference decoder's CRCs, for every macroblock whose rows are all output.
            const std::vector<uint32_t> crcs = corpus::mb_crcs(name, f);
            ASSERT_EQ(crcs.size(), static_cast<size_t>(m.PicSizeInMbs)) << where;
            for (int my = 0; my * 16 + 16 <= v.H && my < m.FrameHeightInMbs; ++my)
                for (int mx = 0; mx < m.PicWidthInMbs; ++mx) {
                    uLong crc = crc32(0, nullptr, 0);
                    for (int r = 0; r < 16; ++r) crc = crc32(crc, v.row(0, my * 16 + r) + 32 * mx, 32);
                    for (int plane = 1; plane <= 2; ++plane)
                        for (int r = 0; r < mbh_c; ++r) crc = crc32(crc, v.row(plane, my * mbh_c + r) + 16 * mx, 16);
                    ASSERT_EQ(static_cast<uint32_t>(crc), crcs[static_cast<size_t>(my * m.PicWidthInMbs + mx)])
                        << where << ": macroblock (" << mx << ", " << my << ")";
                }
            if (v.H == m.luma_height) {
                EXPECT_EQ(md5_hex(v.row(0, 0), size_t{2} * v.W * v.H), corpus::manifest_md5(name, f, "y16")) << where;
                EXPECT_EQ(md5_hex(v.row(1, 0), size_t{2} * v.CW * v.CH), corpus::manifest_md5(name, f, "cb16")) << where;
                EXPECT_EQ(md5_hex(v.row(2, 0), size_t{2} * v.CW * v.CH), corpus::manifest_md5(name, f, "cr16")) << where;
            }
            // The decoder's own planes, checked against the reference over every coded row.
            const PicturePlanes* pic = &inst->picture;
            ASSERT_EQ(testutil::plane_md5(pic->y16, inst->geometry.luma_width, inst->geometry.luma_height),
                      corpus::manifest_md5(name, f, "y16"))
                << where;
            const uint16_t* planes[3] = {pic->y16, pic->cb16, pic->cr16};
            const size_t luma = static_cast<size_t>(m.luma_width) * m.luma_height;
            const size_t chroma = static_cast<size_t>(m.chroma_width) * m.chroma_height;
            const size_t raw_offset[3] = {0, luma, luma + chroma};
            for (int plane = 0; plane < 3; ++plane) {
                const int width = plane ? m.chroma_width : m.luma_width;
                const int stride = plane ? inst->geometry.chroma_width : inst->geometry.luma_width;
                const int rows = plane ? v.CH : v.H;
                for (int r = 0; r < rows; ++r)
                    for (int x = 0; x < width; ++x) {
                        const int got = v.sample(plane, r, x);
                        ASSERT_EQ(got, planes[plane][static_cast<size_t>(r) * stride + x])
                            << where << ": plane " << plane << " row " << r << " column " << x;
                        if (f == 0 && !raw.empty())
                            ASSERT_EQ(got, raw[raw_offset[plane] + static_cast<size_t>(r) * width + x])
                                << where << ": reference plane " << plane << " row " << r << " column " << x;
                    }
            }
            for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xee) << where << ": byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusPlanar10,
                         ::testing::Combine(::testing::ValuesIn(kAllModes), ::testing::Values(1, 10)),
                         mode_and_threads);

}  // namespace
