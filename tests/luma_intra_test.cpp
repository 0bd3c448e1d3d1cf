// Luma Intra_8x8 reconstruction: the nine modes in every availability case against a direct
// transcription of clause 8.3.2.2, error codes, block geometry and the store variants.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/cpu_features.h"
#include "common/error_codes.h"
#include "frame/image.h"
#include "recon/intra8x8_pred.h"
#include "recon/inverse_transform.h"
#include "recon/luma_store.h"
#include "recon_fixture.h"
#include "simd_forms.h"

namespace {

// --- Reference: clause 8.3.2.2, sample by sample --------------------------------------------

struct RefEdge {
    // Entries 0..7 of top belong to the block above and 8..15 to the one above-right, so two
    // different flags govern this array.
    int top[16], left[8], corner;  // raw samples, meaningful only where available
    // The flags gate left[] (a), top[0..7] (b), top[8..15] (c) and corner (d).
    bool a, b, c, d;
};

// Filters the edge samples first, then evaluates each mode from the filtered values only. The edge
// is taken by value because the substitution below modifies it. Edges that are unavailable stay
// zero after filtering, so the result means something only when the mode has the neighbours it
// needs; callers must skip the other cases.
void reference_intra8x8(RefEdge e, int mode, int pred[8][8]) {
    // This must precede the filter, since t[7] already reads top[8]. With top[7] = 100, entries
    // 8..15 become 100 and t[8..15] filter to 100 as well.
    if (e.b && !e.c) {  // above-right substitution
        for (int x = 8; x < 16; ++x) e.top[x] = e.top[7];
        e.c = true;
    }
    int t[16] = {}, l[8] = {}, q = 0;  // filtered p'[x,-1], p'[-1,y], p'[-1,-1]
    if (e.b) {
        // Without a corner sample its weight moves to top[0]: for top[0] = 10 and top[1] = 20 the
        // result is (30 + 20 + 2) >> 2 = 13.
        t[0] = e.d ? (e.corner + 2 * e.top[0] + e.top[1] + 2) >> 2 : (3 * e.top[0] + e.top[1] + 2) >> 2;
        for (int x = 1; x < 15; ++x) t[x] = (e.top[x - 1] + 2 * e.top[x] + e.top[x + 1] + 2) >> 2;
        // Nothing lies to the right of the sixteenth sample, so it takes that weight itself.
        t[15] = (e.top[14] + 3 * e.top[15] + 2) >> 2;
    }
    if (e.d) {
        // The corner is smoothed with whichever sides exist: 1-2-1 with both, 3-1 with one, and
        // unchanged when it stands alone.
        if (!e.b || !e.a) {
            q = e.b ? (3 * e.corner + e.top[0] + 2) >> 2 : e.a ? (3 * e.corner + e.left[0] + 2) >> 2 : e.corner;
        } else {
            q = (e.top[0] + 2 * e.corner + e.left[0] + 2) >> 2;
        }
    }
    if (e.a) {
        l[0] = e.d ? (e.corner + 2 * e.left[0] + e.left[1] + 2) >> 2 : (3 * e.left[0] + e.left[1] + 2) >> 2;
        for (int y = 1; y < 7; ++y) l[y] = (e.left[y - 1] + 2 * e.left[y] + e.left[y + 1] + 2) >> 2;
        l[7] = (e.left[6] + 3 * e.left[7] + 2) >> 2;
    }
    // Index -1 means the filtered corner, which lets the diagonal modes run from the top edge
    // through the corner into the left edge. The formulas below never pass an index lower than -1.
    auto T = [&](int x) { return x < 0 ? q : t[x]; };
    auto L = [&](int y) { return y < 0 ? q : l[y]; };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int v = 0;
            switch (mode) {
                case 0: v = t[x]; break;
                case 1: v = l[y]; break;
                case 2: {
                    // The divisor follows the number of samples summed: 16 with both sides, 8 with
                    // one. With neither side the value is 512, the middle of the 10-bit range.
                    int st = 0, sl = 0;
                    for (int k = 0; k < 8; ++k) st += t[k], sl += l[k];
                    v = e.a && e.b ? (st + sl + 8) >> 4 : e.a ? (sl + 4) >> 3 : e.b ? (st + 4) >> 3 : 512;
                    break;
                }
                case 3:
                    // At x = y = 7 the regular formula would read t[16], one past the array, so
                    // t[15] is counted three times instead.
                    v = x == 7 && y == 7 ? (t[14] + 3 * t[15] + 2) >> 2
                                         : (t[x + y] + 2 * t[x + y + 1] + t[x + y + 2] + 2) >> 2;
                    break;
                case 4:
                    // Samples right of the main diagonal project onto the top edge, those below it
                    // onto the left edge, and the diagonal itself is centred on the corner.
                    if (x > y) v = (T(x - y - 2) + 2 * T(x - y - 1) + T(x - y) + 2) >> 2;
                    else if (x < y) v = (L(y - x - 2) + 2 * L(y - x - 1) + L(y - x) + 2) >> 2;
                    else v = (T(0) + 2 * q + L(0) + 2) >> 2;
                    break;
                case 5: {
                    // The sign and parity of z pick the filter. For x = 3, y = 2, z is 4 and the
                    // sample averages T(1) and T(2); for x = 0, y = 3, z is -3 and it filters
                    // L(2), L(1) and L(0).
                    const int z = 2 * x - y;
                    if (z >= 0 && !(z & 1)) v = (T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 1) >> 1;
                    else if (z >= 0) v = (T(x - (y >> 1) - 2) + 2 * T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 2) >> 2;
                    else if (z == -1) v = (L(0) + 2 * q + T(0) + 2) >> 2;
                    else v = (L(y - 2 * x - 1) + 2 * L(y - 2 * x - 2) + L(y - 2 * x - 3) + 2) >> 2;
                    break;
                }
                case 6: {
                    // Mode 5 mirrored: x and y trade places, and so do the top and left edges.
                    const int z = 2 * y - x;
                    if (z >= 0 && !(z & 1)) v = (L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 1) >> 1;
                    else if (z >= 0) v = (L(y - (x >> 1) - 2) + 2 * L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 2) >> 2;
                    else if (z == -1) v = (L(0) + 2 * q + T(0) + 2) >> 2;
                    else v = (T(x - 2 * y - 1) + 2 * T(x - 2 * y - 2) + T(x - 2 * y - 3) + 2) >> 2;
                    break;
                }
                case 7:
                    // Even rows average two samples and odd rows filter three; the start moves
                    // right by one every two rows. The highest index read is 7 + 3 + 2 = 12, so no
                    // end case is needed.
                    v = !(y & 1) ? (t[x + (y >> 1)] + t[x + (y >> 1) + 1] + 1) >> 1
                                 : (t[x + (y >> 1)] + 2 * t[x + (y >> 1) + 1] + t[x + (y >> 1) + 2] + 2) >> 2;
                    break;
                default: {
                    // The direction runs down the left edge and leaves it after z = 13. At x = 7,
                    // y = 3 the three-tap form would need l[8], so l[7] is repeated; beyond that
                    // only l[7] remains.
                    const int z = x + 2 * y;
                    if (z > 13) v = l[7];
                    else if (z == 13) v = (l[6] + 3 * l[7] + 2) >> 2;
                    else if (!(z & 1)) v = (l[y + (x >> 1)] + l[y + (x >> 1) + 1] + 1) >> 1;
                    else v = (l[y + (x >> 1)] + 2 * l[y + (x >> 1) + 1] + l[y + (x >> 1) + 2] + 2) >> 2;
                }
            }
            pred[y][x] = v;
        }
}

// The mode indexes the table, so it must be 0..8. The above-right flag is not a parameter because
// its absence is handled by substitution and is no error. Mode 2 accepts any availability and
// yields 0.
int32_t expected_error(int mode, bool a, bool b, bool d) {
    const int32_t codes[9] = {ERR_PRED_V_NO_TOP,       ERR_PRED_H_NO_LEFT,     0,
                              ERR_PRED_DDL_NO_TOP,     ERR_PRED_DDR_NEIGHBOURS, ERR_PRED_VR_NEIGHBOURS,
                              ERR_PRED_HD_NEIGHBOURS,  ERR_PRED_VL_NO_TOP,     ERR_PRED_HU_NO_LEFT};
    const bool needs_top = mode == 0 || mode == 3 || mode == 7;
    const bool needs_left = mode == 1 || mode == 8;
    const bool needs_all = mode >= 4 && mode <= 6;
    const bool missing = (needs_top && !b) || (needs_left && !a) || (needs_all && !(a && b && d));
    return missing ? codes[mode] : 0;
}

// --- Sweep over geometries, availability and modes --------------------------------------------

struct MbCase {
    const char* name;
    int32_t type, addr;
    bool field;
    int32_t first_row, step;  // picture row of sample row 0, row step
};

// A pair address counts pairs, so it is doubled to get the top macroblock: 2 * 95 = 190. Each pair
// covers 32 picture rows, hence the first rows 32, 33 and 48 in the table below.
constexpr int32_t kMbaffPair = 90 + 5;  // pair row 1, pair column 5 of a 1440-wide MBAFF mode
const MbCase kMbCases[] = {
    {"frame", 8, 5 * 60 + 5, false, 80, 1},
    {"mbaff top field", 1, 2 * kMbaffPair, true, 32, 2},
    {"mbaff bottom field", 1, 2 * kMbaffPair + 1, true, 33, 2},
    {"mbaff bottom frame", 1, 2 * kMbaffPair + 1, false, 48, 1},
};

// Lies above the 10-bit maximum of 1023, so a sample that was never stored fails the range check.
constexpr uint16_t kUnwritten = 0xffff;

// All four blocks share one mode and one availability combination per run. Each run is checked
// three ways: the recorded error code, which samples changed, and, for conforming cases, the
// predicted values.
TEST(LumaIntra, ModesInEveryAvailabilityCase) {
    for (const MbCase& mc : kMbCases) {
        ReconFixture f(mc.type);
        ASSERT_TRUE(f.ok);
        const int32_t x0 = f.inst.tables.mb_records[mc.addr].luma_x;
        // The window extends past the macroblock on both ends and includes the rows of the
        // opposite field: for the top field case it spans rows 26..65, while the macroblock owns
        // 32, 34, up to 62.
        const int32_t top = mc.first_row - 2 * mc.step - 2, bottom = mc.first_row + 16 * mc.step + 2;
        std::mt19937 rng(7);
        for (int combo = 0; combo < 16; ++combo) {
            const bool a = combo & 1, b = combo & 2, c = combo & 4, d = combo & 8;
            for (int mode = 0; mode < 9; ++mode) {
                SCOPED_TRACE(testing::Message() << mc.name << " A" << a << " B" << b << " C" << c << " D" << d
                                                << " mode " << mode);
                f.start(mc.addr, mc.field);
                for (int k = 0; k < 4; ++k) {
                    f.set_avail(k, a, b, c, d);
                    f.set_mode(k, mode);
                }
                // The 48 columns cover the left neighbour and the above-right samples of block 1,
                // which reach x0 + 23. The macroblock's own samples are overwritten afterwards, so
                // the order of these two fills matters.
                for (int r = top; r < bottom; ++r)
                    for (int col = x0 - 8; col < x0 + 40; ++col) f.y16(r, col) = rng() & 1023;
                for (int i = 0; i < 16; ++i)
                    for (int j = 0; j < 16; ++j) f.y16(mc.first_row + i * mc.step, x0 + j) = kUnwritten;
                // Taken after both fills, so it holds exactly what the call under test finds in
                // the plane.
                std::vector<uint16_t> before;
                for (int r = top; r < bottom; ++r)
                    for (int col = x0 - 8; col < x0 + 40; ++col) before.push_back(f.y16(r, col));

                // A missing neighbour is reported through slice_error alone; the return value
                // stays 0 and all blocks are still stored.
                ASSERT_EQ(reconstruct_luma_intra8x8(&f.ctx), 0);
                EXPECT_EQ(f.slice.slice_error, expected_error(mode, a, b, d));

                // Only the macroblock's own rows change, and all 256 samples are written.
                size_t k = 0;
                for (int r = top; r < bottom; ++r) {
                    // For a field macroblock the remainder test excludes the rows of the other
                    // field, and the quotient test ends the range after 16 rows.
                    const bool own = r >= mc.first_row && (r - mc.first_row) % mc.step == 0 &&
                                     (r - mc.first_row) / mc.step < 16;
                    // k walks the snapshot in the order it was filled, so it has to advance for
                    // the macroblock's own samples too.
                    for (int col = x0 - 8; col < x0 + 40; ++col, ++k) {
                        if (own && col >= x0 && col < x0 + 16) ASSERT_LE(f.y16(r, col), 1023) << r << "," << col;
                        else ASSERT_EQ(f.y16(r, col), before[k]) << r << "," << col;
                    }
                }
                // Where the stream is conforming (the mode has its neighbours, D implies A and B,
                // C implies B), every block equals the reference prediction.
                if (expected_error(mode, a, b, d) || (d && !(a && b)) || (c && !b)) continue;
                // Edges can be read back after the whole macroblock is done, because a block's
                // edge comes from earlier blocks or from outside the macroblock, never from a
                // later block.
                for (int blk = 0; blk < 4; ++blk) {
                    // The row above is one step up, which keeps it in the same field: block 2 of
                    // the bottom field case starts at row 33 + 16 = 49 and reads row 47.
                    const int bx = 8 * (blk & 1), r0 = mc.first_row + 8 * (blk >> 1) * mc.step, rt = r0 - mc.step;
                    RefEdge e{{}, {}, 0, a, b, c, d};
                    for (int x = 0; x < 16; ++x) e.top[x] = f.y16(rt, x0 + bx + x);
                    for (int y = 0; y < 8; ++y) e.left[y] = f.y16(r0 + y * mc.step, x0 + bx - 1);
                    e.corner = f.y16(rt, x0 + bx - 1);
                    int pred[8][8];
                    reference_intra8x8(e, mode, pred);
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            ASSERT_EQ(f.y16(r0 + y * mc.step, x0 + bx + x), pred[y][x])
                                << "block " << blk << " at " << x << "," << y;
                }
            }
        }
    }
}

// The SIMD prediction steps against the plain one, bit for bit: every mode, every
// availability case (also the ones no conforming stream has), samples at the 10-bit extremes,
// alternating extremes and random. Samples of unavailable neighbours are poisoned, so that a
// form using one differs.
TEST(LumaIntra, SimdPredictionMatchesPlain) {
    // Row 0: p[x,-1]; rows 1..8: the block; column 7: p[-1,y]. The block lies at x = 8, so
    // that the left neighbouring block is inside the plane, as it is in a picture.
    constexpr int kW = 32, kRows = 10;
    constexpr int kX = 8;
    std::mt19937 rng(11);
    for (const auto& v : simd_forms::intra8x8()) {
        // Patterns 4 and 5 both take the random branch and draw different samples, as the
        // generator runs on.
        for (int pattern = 0; pattern < 6; ++pattern)
            for (int combo = 0; combo < 16; ++combo) {
                const bool a = combo & 1, b = combo & 2, c = combo & 4, d = combo & 8;
                std::vector<uint16_t> plane(kW * kRows);
                for (int r = 0; r < kRows; ++r)
                    for (int x = 0; x < kW; ++x) {
                        uint16_t s = 0;
                        switch (pattern) {
                            case 0: s = 0; break;
                            case 1: s = 1023; break;
                            case 2: s = ((x + r) & 1) ? 1023 : 0; break;
                            case 3: s = (x * 7 + r * 3) % 5 == 0 ? 1023 : 0; break;
                            default: s = static_cast<uint16_t>(rng() & 1023);
                        }
                        const bool is_top = r == 0 && x >= kX && x < kX + 8, is_right = r == 0 && x >= kX + 8 && x < kX + 16;
                        const bool is_left = x == kX - 1 && r >= 1 && r <= 8, is_corner = r == 0 && x == kX - 1;
                        // 0x7fff is the largest signed 16-bit value. The above-right part is
                        // poisoned even when the top is available, which exercises the
                        // substitution too.
                        if ((is_top && !b) || (is_right && !c) || (is_left && !a) || (is_corner && !d)) s = 0x7fff;
                        plane[r * kW + x] = s;
                    }
                // The two offsets address p[0,-1] in row 0 and p[-1,0] in row 1: 8 and 32 + 7 =
                // 39.
                const Intra8x8Source src{plane.data(), kX, kW + kX - 1, kW, a, b, c, d};
                for (int mode = 0; mode < 9; ++mode) {
                    Intra8x8Pred want, got;
                    predict_intra8x8_block_c(src, mode, &want);
                    v.fn(src, mode, &got);
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            ASSERT_EQ(got.rows[y][x], want.rows[y][x])
                                << v.name << " pattern " << pattern << " A" << a << " B" << b << " C" << c << " D" << d
                                << " mode " << mode << " at " << x << "," << y;
                }
            }
    }
}

// A mode above 8 (a parser fault) records 27 and stops: block 0 is stored, blocks 1..3 keep
// what the plane held.
TEST(LumaIntra, ModeAboveEightStopsTheMacroblock) {
    ReconFixture f(8);
    ASSERT_TRUE(f.ok);
    f.start(0);
    // Mode 2 without neighbours gives 512, easily told from the fill value 7, so the plane shows
    // which blocks were stored.
    for (int b = 0; b < 4; ++b) f.set_mode(b, b == 1 ? 9 : 2);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) f.y16(r, c) = 7;
    EXPECT_EQ(reconstruct_luma_intra8x8(&f.ctx), 1);
    EXPECT_EQ(f.slice.slice_error, ERR_PRED_MODE);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) ASSERT_EQ(f.y16(r, c), r < 8 && c < 8 ? 512 : 7) << r << "," << c;
}

// Every store variant takes block (bx, by)'s coefficients from (2 bx + by) * 64, stores the
// same 16-bit samples, and makes the 8-bit copy only where its output path needs one.
TEST(LumaIntra, StoreVariantsAgree) {
    const LumaOutput outputs[] = {LumaOutput::k10bit, LumaOutput::k8bit, LumaOutput::kPlanar};
    for (LumaOutput out : outputs)
        for (KernelIsa isa : simd_forms::store_isas(true)) {
            ReconFixture f(8);
            ASSERT_TRUE(f.ok);
            // The kernel is replaced after the fixture is built and before reconstruction, which
            // calls it through this table.
            f.inst.call_kernels.luma_store = luma_store_variant(out, isa);
            // The marker covers the 16 rows of the first macroblock row, so an unwanted 8-bit
            // write shows up as a changed byte.
            std::memset(f.inst.picture.y8, 0xee, 16 * f.inst.geometry.luma_width);
            f.start(2);  // neighbours unavailable: every block predicts 512
            for (int blk = 0; blk < 4; ++blk) {
                f.set_mode(blk, 2);
                const int bx = blk & 1, by = blk >> 1;
                // A lone DC coefficient of 64 r adds r to every sample. Block 1 uses offset 128
                // and block 2 offset 64; their different residuals would expose swapped blocks.
                f.ctx.luma_coeffs[(2 * bx + by) * 64] = 64 * (10 * blk + 1);  // r = 10 blk + 1
            }
            ASSERT_EQ(reconstruct_luma_intra8x8(&f.ctx), 0);
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c) {
                    // Rebuilds the block number from the position: at r = 3, c = 9 it is block 1,
                    // so the sample is 512 + 11 = 523.
                    const int u = 512 + 10 * ((c >> 3) + 2 * (r >> 3)) + 1;
                    ASSERT_EQ(f.y16(r, 32 + c), u);
                    const uint8_t e = out == LumaOutput::k10bit ? 0xee : luma_to_8bit(u);
                    ASSERT_EQ(f.inst.picture.y8[r * f.inst.geometry.luma_width + 32 + c], e);
                }
        }
}

// Planar output on a 1088-line mode: the caller's rows 1080..1087 are never written, while
// y16 holds every row; frame and field macroblocks of the last macroblock row.
TEST(LumaIntra, PlanarStopsAtRow1080) {
    for (const int32_t type : {3, 1}) {
        ReconFixture f(type);
        ASSERT_TRUE(f.ok);
        const int32_t W = f.inst.geometry.output_width, H = f.inst.geometry.output_height;
        // Sized for 4:2:0 planes plus spare bytes. The fill 0x55 differs from 128, the 8-bit form
        // of 512.
        std::vector<uint8_t> out(static_cast<size_t>(W) * H * 3 / 2 + 4096, 0x55);
        ASSERT_EQ(select_output_path(&f.inst, out.data(), 2, 8), 1);
        ASSERT_EQ(H, 1080);
        // The last macroblock row starts 90 addresses before the end. Under MBAFF the last pair
        // row holds 180 macroblocks, and the chosen pair covers rows 1056..1087.
        const int32_t last = type == 3 ? f.inst.mode->PicSizeInMbs - 90 : f.inst.mode->PicSizeInMbs - 180;
        const int32_t addrs[2] = {last, last + 1};  // progressive: two frame MBs; MBAFF: a field pair
        for (const int32_t addr : addrs) {
            f.start(addr, type == 1);
            for (int b = 0; b < 4; ++b) f.set_mode(b, 2);
            ASSERT_EQ(reconstruct_luma_intra8x8(&f.ctx), 0);
        }
        const int32_t x0 = f.inst.tables.mb_records[last].luma_x;
        // The two progressive macroblocks lie side by side, 32 columns in all, while a field pair
        // shares the same 16 columns.
        const int32_t cols = type == 3 ? 32 : 16;
        // These are the rows of the last macroblock row. The pair's two fields interleave, so both
        // contribute to them.
        for (int r = 1072; r < 1088; ++r)
            for (int c = x0; c < x0 + cols; ++c) {
                ASSERT_EQ(f.y16(r, c), 512) << r;
                const uint8_t expected = r < 1080 ? 128 : 0x55;
                // Row H of the caller's buffer is already past the luma plane, so the comparison
                // is limited to rows below it.
                if (r < H) ASSERT_EQ(out[static_cast<size_t>(r) * W + c], expected) << r << "," << c;
            }
        // Nothing past the luma rows of the caller's buffer besides the chroma planes.
        for (int c = 0; c < W; ++c) ASSERT_EQ(out[static_cast<size_t>(H) * W + c], 0x55);
    }
}

}  // namespace
