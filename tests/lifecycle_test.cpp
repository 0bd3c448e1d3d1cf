// Stream-mode parameters, scaling tables, open/close, thread counts, band table, allocator.
#include <gtest/gtest.h>

#include <cstdint>

#include "api/lifecycle.h"
#include "common/aligned_alloc.h"
#include "common/cpu_features.h"
#include "decode_util.h"
#include "frame/worker_pool.h"
#include "modes.h"

namespace {

// Expected parameters of one mode. The columns depend on each other: luma height is the picture
// height rounded up to a multiple of 16 (1080 to 1088), and ten slices cover the picture, so mode
// 1 has 1440 x 1088 / 256 = 6120 macroblocks, 612 a slice. A row unit is one macroblock row (1440
// / 16 = 90), or a pair of rows with MBAFF (180). Chroma height is half the luma height in the
// CABAC modes and equal to it in the others.
struct ModeRow {
    int type, frame_size, width, height, luma_h, chroma_w, chroma_h, mbs_per_slice, row_unit, mbaff, cabac, scan;
};
constexpr ModeRow kModes[] = {
    {1, 232448, 1440, 1080, 1088, 720, 544, 612, 180, 1, 1, 9216},
    {2, 280576, 1440, 1080, 1088, 720, 544, 612, 180, 1, 1, 9216},
    {3, 232448, 1440, 1080, 1088, 720, 544, 612, 90, 0, 1, 5120},
    {4, 280576, 1440, 1080, 1088, 720, 544, 612, 90, 0, 1, 5120},
    {8, 116224, 960, 720, 720, 480, 360, 270, 60, 0, 1, 5120},
    {9, 140288, 960, 720, 720, 480, 360, 270, 60, 0, 1, 5120},
    {33, 472064, 1920, 1080, 1088, 960, 1088, 816, 240, 1, 0, 9216},
    {34, 568320, 1920, 1080, 1088, 960, 1088, 816, 240, 1, 0, 9216},
    {35, 472064, 1920, 1080, 1088, 960, 1088, 816, 120, 0, 0, 5120},
    {36, 568320, 1920, 1080, 1088, 960, 1088, 816, 120, 0, 0, 5120},
    {40, 236032, 1280, 720, 720, 640, 720, 360, 80, 0, 0, 5120},
    {41, 284160, 1280, 720, 720, 640, 720, 360, 80, 0, 0, 5120},
};

// The table lists the shared mode list in its order, and the flags the tests derive from a
// mode number agree with it.
constexpr bool table_matches_mode_list() {
    // Tested first, as the loop indexes both lists with the same i.
    if (std::size(kModes) != kAllModes.size()) return false;
    for (size_t i = 0; i < kAllModes.size(); ++i) {
        const ModeRow& m = kModes[i];
        if (m.type != kAllModes[i] || m.cabac != mode_is_cabac(m.type) || m.mbaff != mode_is_mbaff(m.type)) return false;
    }
    return true;
}
// A row added, dropped or moved on one side alone stops the build here, before a test can run with
// wrong flags.
static_assert(table_matches_mode_list());

TEST(Lifecycle, EveryModeOpensWithItsParameters) {
    for (const ModeRow& m : kModes) {
        testutil::Handle dec(m.type, 3);
        ASSERT_NE(dec.h, nullptr) << m.type;
        const DecoderInstance* inst = dec.inst();
        int size = 0, w = 0, h = 0;
        CompressionType type;
        EXPECT_EQ(TavlinGetCodedFrameSize(dec.h, &size), 0);
        EXPECT_EQ(TavlinGetPictureWidth(dec.h, &w), 0);
        EXPECT_EQ(TavlinGetPictureHeight(dec.h, &h), 0);
        EXPECT_EQ(TavlinGetDecoderMode(dec.h, &type), 0);
        EXPECT_EQ(size, m.frame_size);
        EXPECT_EQ(w, m.width);
        EXPECT_EQ(h, m.height);
        EXPECT_EQ(type, m.type);
        EXPECT_EQ(inst->geometry.luma_width, m.width);
        EXPECT_EQ(inst->geometry.luma_height, m.luma_h);
        EXPECT_EQ(inst->geometry.chroma_width, m.chroma_w);
        EXPECT_EQ(inst->geometry.chroma_height, m.chroma_h);
        EXPECT_EQ(inst->mode->MbsPerSlice, m.mbs_per_slice);
        EXPECT_EQ(inst->mode->PicSizeInMbs, 10 * m.mbs_per_slice);
        EXPECT_EQ(inst->mode->mbs_per_row_unit, m.row_unit);
        EXPECT_EQ(inst->mode->MbaffFrameFlag, m.mbaff);
        EXPECT_EQ(inst->mode->frame_mbs_only_flag, 1 - m.mbaff);
        EXPECT_EQ(inst->mode->entropy_coding_mode_flag, m.cabac);
        EXPECT_EQ(inst->mode->slice_scan_start, m.scan);
        EXPECT_EQ(inst->mode->chroma_format_idc, m.cabac ? 1 : 2);
        EXPECT_EQ(inst->thread_count, 3);
        EXPECT_EQ(inst->call.error_code, 0);
        // Per-mode state of a fresh instance.
        EXPECT_EQ(inst->tables.nc_neighbours[0] != nullptr, m.cabac == 0);
        // The entropy coders keep different state: CAVLC modes have the neighbour table tested
        // above, CABAC modes have the contexts, and an instance of either must lack the other's.
        EXPECT_EQ(inst->pool->slices[0].mb_contexts != nullptr, m.cabac == 1);
        // A negative address cannot be taken for a macroblock, since those count from 0.
        for (int k = 0; k < 10; ++k) EXPECT_EQ(inst->pool->slices[k].CurrMbAddr, -4711);
        // Every plane row starts 16-byte aligned.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(inst->picture.cb16) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(inst->picture.cr8) % 16, 0u);
    }
}

// Products are stored column first, at 4 * x + y or 8 * x + y. The values 540 and 480 sit at
// mirrored positions with the same norm factor 20, so a transposed weight matrix would fail here,
// while the equal pair of 342 would not notice it.
TEST(Lifecycle, LevelScaleTablesAreWeightTimesNormAdjust) {
    testutil::Handle m1(1, 1), m3(3, 1), m33(33, 1), m35(35, 1);
    const LevelScaleTables& s1 = m1.inst()->scaling;
    EXPECT_EQ(s1.level_scale_4x4[0][0][0], 160);          // 16 x 10
    EXPECT_EQ(s1.level_scale_4x4[1][0][4 * 1 + 0], 286);  // x = 1, y = 0: 22 x 13
    EXPECT_EQ(s1.level_scale_8x8[0][8 * 0 + 1], 342);     // x = 0, y = 1: 18 x 19
    EXPECT_EQ(s1.level_scale_8x8[0][8 * 1 + 0], 342);
    EXPECT_EQ(s1.level_scale_8x8[0][8 * 4 + 0], 540);  // x = 4, y = 0: 27 x 20
    EXPECT_EQ(s1.level_scale_8x8[0][8 * 0 + 4], 480);  // x = 0, y = 4: 24 x 20
    EXPECT_EQ(s1.level_scale_8x8[5][8 * 7 + 7], 3072);
    // The norm factors are symmetric in x and y, so a symmetric product means a symmetric weight
    // matrix. Mode 3 must have one for every m; for mode 1 a single unequal pair, such as 540 and
    // 480, clears the flag.
    bool symmetric3 = true, symmetric1 = true;
    for (int m = 0; m < 6; ++m)
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y) {
                symmetric3 &= m3.inst()->scaling.level_scale_8x8[m][8 * x + y] ==
                              m3.inst()->scaling.level_scale_8x8[m][8 * y + x];
                symmetric1 &= s1.level_scale_8x8[m][8 * x + y] == s1.level_scale_8x8[m][8 * y + x];
            }
    EXPECT_TRUE(symmetric3);
    EXPECT_FALSE(symmetric1);
    // Modes 33 and 35 share the frame size but not scan start or 8x8 matrix.
    EXPECT_EQ(m33.inst()->mode->coded_frame_size, m35.inst()->mode->coded_frame_size);
    EXPECT_NE(m33.inst()->mode->slice_scan_start, m35.inst()->mode->slice_scan_start);
    EXPECT_NE(m33.inst()->scaling.level_scale_8x8[0][8], m35.inst()->scaling.level_scale_8x8[0][8]);  // x = 1, y = 0
    // The two 4x4 sets are identical.
    for (const testutil::Handle* h : {&m1, &m33})
        for (int i = 0; i < 6 * 16; ++i)
            EXPECT_EQ((&h->inst()->scaling.level_scale_4x4[0][0][0])[i], (&h->inst()->scaling.level_scale_4x4[1][0][0])[i]);
}

// The request is capped at ten, the number of slices in a picture: 16 gives 10 workers. Zero and
// negative requests make the open fail instead of being raised to one.
TEST(Lifecycle, ThreadCountsAndRejectedOpens) {
    struct Case {
        int requested, expected;  // expected 0: open fails
    };
    const Case cases[] = {{1, 1}, {3, 3}, {10, 10}, {16, 10}, {0, 0}, {-1, 0}};
    for (const Case& c : cases) {
        testutil::Handle dec(40, c.requested);
        if (c.expected == 0) {
            EXPECT_EQ(dec.h, nullptr) << c.requested;
        } else {
            ASSERT_NE(dec.h, nullptr) << c.requested;
            EXPECT_EQ(dec.inst()->thread_count, c.expected);
            EXPECT_EQ(dec.inst()->pool->threads_started, c.expected);
        }
    }
    // 65 is refused although its low six bits are 1, so the open must not mask the type the way
    // TavlinGetStype masks byte 55.
    for (int type : {0, 5, 7, 42, -1, 65})
        EXPECT_EQ(TavlinOpenDecoder(static_cast<CompressionType>(type), 2), nullptr) << type;
    if constexpr (kCpuRequired != 0) {
        // An x86 processor without SSE2 is refused before anything is allocated.
        EXPECT_EQ(open_decoder_instance(35, 2, 0), nullptr);
        // SSE3 reported without SSE2 is not enough; the required flag itself has to be there.
        EXPECT_EQ(open_decoder_instance(35, 2, CPU_SSE3), nullptr);
    } else {
        // Elsewhere the architecture's baseline is enough.
        DecoderInstance* inst = open_decoder_instance(35, 2, 0);
        EXPECT_NE(inst, nullptr);
        if (inst) close_decoder_instance(inst);
    }
}

// Run under LeakSanitizer in CI: repeated open/close leaks nothing and ends every worker.
TEST(Lifecycle, RepeatedOpenCloseIsClean) {
    // Even rounds open mode 40 (CAVLC) with an odd thread count from 1 to 9, odd rounds mode 8
    // (CABAC) with an even one from 2 to 10, so both kinds of per-mode state are allocated and
    // released. Sixty rounds repeat these ten combinations six times.
    for (int i = 0; i < 60; ++i) {
        void* h = TavlinOpenDecoder(static_cast<CompressionType>(i % 2 ? 8 : 40), 1 + i % 10);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(TavlinCloseDecoder(h), 0);
    }
}

// An equal split of 1080 rows into 24 bands is 45 rows each; a boundary on an odd row is lowered
// by one, so 45 becomes 44, 135 becomes 134 and 1035 becomes 1034, while 90 stays. 720 rows give
// 30 a band and need no adjustment.
TEST(Lifecycle, OutputBandTable) {
    OutputBand bands[kOutputBandCount];
    compute_output_bands(bands, 1080);
    EXPECT_EQ(bands[0].first_row, 0);
    EXPECT_EQ(bands[0].end_row, 44);
    EXPECT_EQ(bands[1].first_row, 44);
    EXPECT_EQ(bands[1].end_row, 90);
    EXPECT_EQ(bands[2].end_row, 134);
    EXPECT_EQ(bands[23].first_row, 1034);
    EXPECT_EQ(bands[23].end_row, 1080);
    compute_output_bands(bands, 720);
    for (int i = 0; i < kOutputBandCount; ++i) {
        EXPECT_EQ(bands[i].first_row, 30 * i);
        EXPECT_EQ(bands[i].end_row, 30 * (i + 1));
    }
    OutputBand tasks[kBandTaskCount];
    // 1200 and 1101 are no mode's height. With 1101 the last band ends on an odd row, so evenness
    // is tested on the starts and not on the ends.
    for (int h : {1080, 720, 1200, 1101}) {
        compute_output_bands(bands, h);
        split_output_bands(tasks, bands);
        for (int i = 0; i < kOutputBandCount; ++i) {
            EXPECT_EQ(bands[i].first_row % 2, 0);
            EXPECT_LT(bands[i].first_row, bands[i].end_row);
            if (i) EXPECT_EQ(bands[i].first_row, bands[i - 1].end_row);
            // The halves: even, non-empty, covering the band; only the second ends where it does.
            const OutputBand& a = tasks[2 * i];
            const OutputBand& b = tasks[2 * i + 1];
            EXPECT_EQ(a.first_row, bands[i].first_row);
            EXPECT_EQ(a.end_row, b.first_row);
            EXPECT_EQ(b.end_row, bands[i].end_row);
            EXPECT_EQ(b.first_row % 2, 0);
            EXPECT_LT(a.first_row, a.end_row);
            EXPECT_LT(b.first_row, b.end_row);
        }
    }
    // The table is built at open and does not follow a later height change.
    testutil::Handle dec(35, 2);
    ASSERT_EQ(TavlinSetPictureSize(dec.h, 1920, 1200), 0);
    EXPECT_EQ(dec.inst()->pool->bands[23].end_row, 1080);
}

// A size of zero still yields an aligned block that has to be freed, a negative size yields null,
// and freeing null is allowed.
TEST(Lifecycle, AlignedAllocator) {
    void* zero = aligned_alloc16(0, 16);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zero) % 16, 0u);
    aligned_free(zero);
    aligned_free(nullptr);
    EXPECT_EQ(aligned_alloc16(-1, 16), nullptr);
    for (int size : {1, 15, 16, 17, 1000}) {
        auto* p = static_cast<uint8_t*>(aligned_alloc16(size, 16));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // Writing the last byte lets a sanitizer build catch a block shorter than asked, for
        // instance when the alignment step eats into the size.
        p[size - 1] = 1;
        aligned_free(p);
    }
}

}  // namespace
