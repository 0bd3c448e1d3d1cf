// Generated coded frames of every stream mode decoded by this library and by ffmpeg: the
// decoded macroblocks must be identical. The seed list is fixed so that failures reproduce;
// `tavlin_soak` runs any other seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "differential.h"
#include "frame_writer.h"
#include "modes.h"
#include "random_streams.h"

namespace {

constexpr int kSeedsPerMode = 34;  // six modes per entropy coder: 204 frames each

std::vector<uint64_t> ci_seeds() {
    std::vector<uint64_t> seeds;
    for (int i = 1; i <= kSeedsPerMode; ++i) seeds.push_back(static_cast<uint64_t>(i));
    return seeds;
}

class Differential : public ::testing::TestWithParam<int> {};

TEST_P(Differential, GeneratedFramesMatchFfmpeg) {
    if (!ffmpeg_available()) GTEST_SKIP() << "ffmpeg not found in PATH";
    const DifferentialResult r = run_differential(GetParam(), ci_seeds());
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.frames, kSeedsPerMode);
    std::string lines;
    for (const std::string& s : r.reports) lines += s + "\n";
    EXPECT_EQ(r.writer_faults, 0) << lines;
    EXPECT_EQ(r.mismatches, 0) << lines;
}

// What the fixed seed list must reach, so that the comparison above means something.
struct Coverage {
    int pcm = 0, field_pairs = 0, frame_pairs = 0, early_slices = 0, qp_wraps = 0;
    int big_levels = 0;  // |level| >= 16: CAVLC escapes, CABAC Exp-Golomb suffixes
    int chroma_ac = 0;
};

void count_frame(const StreamMode& m, const FrameDesc& f, const WrittenFrame& w, Coverage& c) {
    for (size_t k = 0; k < f.slices.size(); ++k) {
        const SliceDesc& s = f.slices[k];
        if (w.mbs_per_slice[k] < m.MbsPerSlice) ++c.early_slices;
        int qp = 26 + s.slice_qp_delta;
        for (int i = 0; i < w.mbs_per_slice[k]; ++i) {
            const MacroblockDesc& mb = s.mbs[static_cast<size_t>(i)];
            if (m.mb_adaptive_frame_field_flag && (i & 1) == 0) ++(mb.mb_field_decoding_flag ? c.field_pairs : c.frame_pairs);
            if (mb.pcm) {
                ++c.pcm;
                continue;
            }
            if (mb.coded_block_pattern == 0) continue;
            const int raw = qp + mb.mb_qp_delta;
            if (raw < -12 || raw > 51) ++c.qp_wraps;
            qp = ((raw + 76) % 64) - 12;
            if ((mb.coded_block_pattern >> 4) == 2) ++c.chroma_ac;
            for (const auto& blk : mb.luma)
                for (int32_t v : blk)
                    if (std::abs(v) >= 16) ++c.big_levels;
        }
    }
}

TEST(DifferentialSeeds, ReachTheSyntaxTheCorpusLacks) {
    for (int mode : kAllModes) {
        MbGeometry g(mode);
        ASSERT_TRUE(g.ok());
        Coverage c;
        // A third of the list keeps this quick; the whole list reaches at least as much.
        for (uint64_t seed : ci_seeds()) {
            if (seed % 3) continue;
            const FrameDesc f = generate_frame(mode, seed, g);
            const WrittenFrame w = write_coded_frame(f, g);
            ASSERT_EQ(w.bytes.size(), static_cast<size_t>(g.mode->coded_frame_size));
            EXPECT_EQ(w.bytes[55], mode);
            for (int n : w.mbs_per_slice) EXPECT_GT(n, 0) << "mode " << mode << " seed " << seed;
            count_frame(*g.mode, f, w, c);
        }
        SCOPED_TRACE("mode " + std::to_string(mode));
        EXPECT_GT(c.pcm, 0);
        EXPECT_GT(c.early_slices, 0);
        EXPECT_GT(c.qp_wraps, 0);
        EXPECT_GT(c.big_levels, 0);
        EXPECT_GT(c.chroma_ac, 0);
        if (g.mbaff()) {
            EXPECT_GT(c.field_pairs, 0);
            EXPECT_GT(c.frame_pairs, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, Differential, ::testing::ValuesIn(kAllModes),
                         [](const ::testing::TestParamInfo<int>& i) { return "mode" + std::to_string(i.param); });

}  // namespace
