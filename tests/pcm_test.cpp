// I_PCM samples: where they are stored, their 8-bit copies, planar output, and what the
// macroblock leaves for later macroblocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "decode_util.h"
#include "frame/worker_pool.h"
#include "recon/pcm.h"

namespace {

struct PcmFixture {
    testutil::Handle dec;
    DecoderInstance* inst;
    WorkerContext ctx{};
    SliceContext* slice;
    explicit PcmFixture(int mode) : dec(mode, 1), inst(dec.inst()) {
        ctx.instance = inst;
        ctx.mode = inst->mode;
        ctx.tables = &inst->tables;
        slice = &inst->pool->slices[0];
        ctx.slice = slice;
    }
    // Puts macroblock `addr` up as the current one with the given field flag.
    void at(int32_t addr, int field) {
        slice->CurrMbAddr = addr;
        inst->tables.mb_records[addr].mb_field_decoding_flag = field;
    }
};

std::vector<uint16_t> ramp(int count) {
    std::vector<uint16_t> s(count);
    for (int i = 0; i < count; ++i) s[i] = static_cast<uint16_t>((i * 37 + 5) % 1024);
    return s;
}

// In an MBAFF frame a bottom field I_PCM macroblock fills the odd rows of its pair, a top
// field one the even rows; a frame macroblock its own 16 rows.
TEST(Pcm, FieldAndFrameMacroblocksFillTheirRows) {
    PcmFixture f(33);
    const std::vector<uint16_t> samples = ramp(256 + 2 * 128);
    const int32_t pair = 2 * (f.inst->mode->PicWidthInMbs * 3 + 5);  // pair row 3, column 5
    const int lw = f.inst->geometry.luma_width, cw = f.inst->geometry.chroma_width;
    const int y0 = 3 * 32, x0 = 5 * 16, cy0 = 3 * 32, cx0 = 5 * 8;
    for (int field = 0; field < 2; ++field)
        for (int bottom = 0; bottom < 2; ++bottom) {
            std::fill(f.inst->picture.y16, f.inst->picture.y16 + lw * 1088, 0);
            f.at(pair + bottom, field);
            pcm_store_variant(PcmOutput::kOwnPlanes)(&f.ctx, samples.data());
            for (int r = 0; r < 16; ++r) {
                const int row = field ? y0 + 2 * r + bottom : y0 + 16 * bottom + r;
                for (int c = 0; c < 16; ++c)
                    ASSERT_EQ(f.inst->picture.y16[row * lw + x0 + c], samples[16 * r + c]) << field << bottom << r;
                const int crow = field ? cy0 + 2 * r + bottom : cy0 + 16 * bottom + r;
                for (int c = 0; c < 8; ++c) {
                    ASSERT_EQ(f.inst->picture.cb16[crow * cw + cx0 + c], samples[256 + 8 * r + c]);
                    ASSERT_EQ(f.inst->picture.cr16[crow * cw + cx0 + c], samples[384 + 8 * r + c]);
                }
            }
            // The other parity (field) or the other half (frame) stays untouched.
            const int other = field ? y0 + 1 - bottom : y0 + 16 * (1 - bottom);
            EXPECT_EQ(f.inst->picture.y16[other * lw + x0], 0);
        }
}

// 8-bit copies use the luma rule for chroma too: 510 gives 128 (reconstruction would give 127).
TEST(Pcm, EightBitCopiesAndRecordAfterwards) {
    PcmFixture f(40);
    std::vector<uint16_t> samples(256 + 2 * 128, 510);
    samples[0] = 1023;
    samples[1] = 2;
    f.at(81, 0);
    f.slice->QPY = 30;
    f.slice->last_mb_qp_delta = 5;
    pcm_store_variant(PcmOutput::kOwnPlanes)(&f.ctx, samples.data());
    const PicturePlanes* pic = &f.inst->picture;
    const int lw = f.inst->geometry.luma_width, cw = f.inst->geometry.chroma_width;
    EXPECT_EQ(pic->y8[16 * lw + 16], 255);
    EXPECT_EQ(pic->y8[16 * lw + 17], 1);
    EXPECT_EQ(pic->y8[16 * lw + 18], 128);
    EXPECT_EQ(pic->cb8[16 * cw + 8], 128);
    EXPECT_EQ(pic->cr8[31 * cw + 15], 128);
    finish_pcm_macroblock(&f.ctx);
    EXPECT_EQ(f.inst->tables.mb_records[81].qp, 0);
    EXPECT_EQ(f.slice->QPY, 30);  // the next macroblock predicts from the QP before
    EXPECT_EQ(f.slice->last_mb_qp_delta, 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(f.inst->tables.total_coeff_map[81 * 128 + i], 16) << i;
}

// Planar output: luma rows from 1080 on are never written; 4:2:2 chroma row yc goes to
// output row yc / 2 (the later-written row remains); 4:2:0 chroma rows from 540 on are not.
TEST(Pcm, PlanarRowsAndLimits) {
    for (int mode : {35, 3}) {
        PcmFixture f(mode);
        const int W = 1920 * (mode == 35) + 1440 * (mode == 3), H = 1080;
        std::vector<uint8_t> frame(f.inst->mode->coded_frame_size, 0), out(testutil::output_size(f.inst, 2, 8), 0xee);
        frame[55] = static_cast<uint8_t>(mode);
        TavlinDecodeAFrame(f.dec.h, frame.data(), out.data(), 2, 8);  // lays the planes over `out`
        ASSERT_EQ(f.inst->picture.y8, out.data());
        std::fill(out.begin(), out.end(), 0xee);
        const std::vector<uint16_t> samples(256 + 2 * 16 * f.inst->mode->MbHeightC, 600);  // 8-bit 150
        const int32_t last_row_mb = (f.inst->mode->FrameHeightInMbs - 1) * f.inst->mode->PicWidthInMbs;  // luma rows 1072..1087
        f.at(last_row_mb, 0);
        pcm_store_variant(mode == 35 ? PcmOutput::kPlanar422 : PcmOutput::kPlanar420)(&f.ctx, samples.data());
        const uint8_t* cr = out.data() + W * H;
        const int CW = W / 2;
        EXPECT_EQ(out[1079 * W], 150) << mode;
        EXPECT_EQ(out[1072 * W + 15], 150) << mode;
        EXPECT_EQ(out[1079 * W + 16], 0xee) << mode;  // next macroblock untouched
        const size_t luma_end = static_cast<size_t>(W) * H;
        EXPECT_TRUE(std::all_of(out.begin() + luma_end - W + 16, out.begin() + luma_end, [](uint8_t v) { return v == 0xee; }));
        if (mode == 35) {
            // Chroma rows 1072..1087 of the macroblock: output rows 536..539 only.
            EXPECT_EQ(cr[536 * CW], 150);
            EXPECT_EQ(cr[539 * CW + 7], 150);
        } else {
            // 4:2:0 chroma rows 536..543: output rows 536..539 only.
            EXPECT_EQ(cr[536 * CW], 150);
            EXPECT_EQ(cr[539 * CW + 7], 150);
        }
        EXPECT_EQ(cr[539 * CW + 8], 0xee);
        // The 16-bit planes hold every coded row.
        EXPECT_EQ(f.inst->picture.y16[1087 * f.inst->geometry.luma_width], 600);
    }
}

}  // namespace
