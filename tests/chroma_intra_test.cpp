// Chroma intra reconstruction: DC, horizontal, vertical and plane prediction (clause 8.3.4)
// for 4:2:0 and 4:2:2, the mode error, and the 8-bit and planar store variants.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/cpu_features.h"
#include "common/error_codes.h"
#include "frame/image.h"
#include "recon/chroma_store.h"
#include "recon/inverse_transform.h"
#include "recon_fixture.h"
#include "simd_forms.h"

namespace {

// Direct transcription of clause 8.3.4 for one component; p(x, -1), p(-1, y), p(-1, -1).
struct RefChroma {
    // left has room for the 16 chroma rows of 4:2:2; 4:2:0 fills the first 8. Flag a says that
    // left may be used and b says the same of top. In reference_chroma only DC looks at them, so a
    // caller testing another mode must supply real edges.
    int top[8], left[16], corner;
    bool a, b;
};

// Works out one sample at a time from the saved edges alone, so it shares no state with the
// kernels it is compared against. Any mode other than 0, 1 or 2 falls into the plane case.
int reference_chroma(const RefChroma& e, int height, int mode, int x, int y) {
    // A negative py selects the row above, where px = -1 is the corner. For py >= 0 the left
    // column is returned whatever px is.
    auto P = [&](int px, int py) { return py < 0 ? (px < 0 ? e.corner : e.top[px]) : e.left[py]; };
    switch (mode) {
        case 0: {
            // Origin of the 4x4 block that holds the sample: x = 5, y = 9 gives (4, 8), so DC
            // averages top[4..7] and left[8..11].
            const int xo = x & ~3, yo = y & ~3;
            int st = 0, sl = 0;
            for (int k = 0; k < 4; ++k) st += e.top[xo + k], sl += e.left[yo + k];
            const int t = (st + 2) >> 2, l = (sl + 2) >> 2;
            // The right block of the first row prefers the edge above, since the left edge does
            // not touch it. It falls back to the left edge, then to mid-grey 512.
            if (xo > 0 && yo == 0) return e.b ? t : e.a ? l : 512;
            // Blocks below the first in the left column prefer the left edge, for the mirrored
            // reason.
            if (xo == 0 && yo > 0) return e.a ? l : e.b ? t : 512;
            // The corner block and the inner right blocks average all eight samples: st = 400 and
            // sl = 800 give (1200 + 4) >> 3 = 150. With one edge available its own rounded mean is
            // used.
            return e.a && e.b ? (st + sl + 4) >> 3 : e.a ? l : e.b ? t : 512;
        }
        case 1: return e.left[y];
        case 2: return e.top[x];
        default: {
            // Moves the vertical centre down by 4 rows when the block is 16 high. The width is 8
            // in both formats, so the horizontal formula needs no such term.
            const int yCF = height == 16 ? 4 : 0;
            int H = 0, V = 0;
            // At k = 3 the second term is P(-1, -1), so the corner takes part. The weights 1 to 4
            // sum to 10, which bounds H to +-10230 for 10-bit edges.
            for (int k = 0; k <= 3; ++k) H += (k + 1) * (P(4 + k, -1) - P(2 - k, -1));
            // Runs to k = 7 for 16 rows, pairing left[15] with the corner, and to k = 3 for 8
            // rows, pairing left[7] with it. The largest weight therefore falls on the outermost
            // pair.
            for (int k = 0; k <= 3 + yCF; ++k) V += (k + 1) * (P(-1, 4 + yCF + k) - P(-1, 2 + yCF - k));
            const int a = 16 * (P(-1, height - 1) + P(7, -1));
            const int b = (34 * H + 32) >> 6;
            // The taller block sums eight weighted differences instead of four over twice the
            // distance, so its scale drops from 34 to 5.
            const int c = ((height == 16 ? 5 : 34) * V + 32) >> 6;
            // The gradients are measured from x = 3 and y = 3 + yCF. Flat edges of 512 give b = c
            // = 0 and a = 16 * 1024 = 16384, so each sample is (16384 + 16) >> 5 = 512.
            const int v = (a + b * (x - 3) + c * (y - 3 - yCF) + 16) >> 5;
            return v < 0 ? 0 : (v > 1023 ? 1023 : v);
        }
    }
}

// The fourth argument stays false because the prediction reads nothing to the right of top[7].
void set_chroma_avail(ReconFixture& f, bool a, bool b, bool d) { f.set_avail(0, a, b, false, d); }

// Every mode, both chroma formats, DC in every availability case; zero residual, so the
// stored samples are the prediction.
TEST(ChromaIntra, PredictionMatchesClause) {
    for (const int32_t type : {8, 40}) {
        ReconFixture f(type);
        ASSERT_TRUE(f.ok);
        const int height = f.inst.mode->MbHeightC;
        // Three macroblock rows down and four columns in, so the row above and the column to the
        // left exist in the plane even when the test marks them unavailable.
        const int32_t addr = 3 * f.inst.mode->PicWidthInMbs + 4;
        const MacroblockRecord& mb = f.inst.tables.mb_records[addr];
        for (int mode = 0; mode < 4; ++mode)
            for (int combo = 0; combo < 4; ++combo) {
                const bool a = combo & 1, b = combo & 2;
                // Modes 1 to 3 read their edges without a fallback, so they run with both
                // neighbours available. DC runs with all four combinations.
                if (mode != 0 && !(a && b)) continue;
                SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode << " A" << a << " B" << b);
                f.randomise_planes(100 * mode + combo);
                f.start(addr).intra_chroma_pred_mode = mode;
                set_chroma_avail(f, a, b, a && b);
                for (int comp = 0; comp < 2; ++comp) {
                    RefChroma e{{}, {}, 0, a, b};
                    // The edges are copied out of the plane that is about to be written. They lie
                    // outside the macroblock, so the second component's edges can still be read
                    // after the call.
                    for (int x = 0; x < 8; ++x) e.top[x] = f.c16(comp, mb.chroma_y - 1, mb.chroma_x + x);
                    for (int y = 0; y < height; ++y) e.left[y] = f.c16(comp, mb.chroma_y + y, mb.chroma_x - 1);
                    e.corner = f.c16(comp, mb.chroma_y - 1, mb.chroma_x - 1);
                    // One call reconstructs both components, so it runs in the first pass only. A
                    // second call would repeat the work on a finished macroblock.
                    if (comp == 0) f.inst.ops.chroma_reconstruct(&f.ctx);
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < 8; ++x)
                            ASSERT_EQ(f.c16(comp, mb.chroma_y + y, mb.chroma_x + x),
                                      reference_chroma(e, height, mode, x, y))
                                << "comp " << comp << " at " << x << "," << y;
                }
                EXPECT_EQ(f.slice.slice_error, 0);
            }
    }
}

// Plane prediction on steep edges, so that the clip to 0..1023 acts at both ends and the
// gradients are as large as 10-bit edges allow.
TEST(ChromaIntra, PlaneClipsOnSteepEdges) {
    for (const int32_t type : {8, 40})
        for (int pattern = 0; pattern < 4; ++pattern) {
            SCOPED_TRACE(testing::Message() << "type " << type << " pattern " << pattern);
            ReconFixture f(type);
            ASSERT_TRUE(f.ok);
            const int height = f.inst.mode->MbHeightC;
            const int32_t addr = 2 * f.inst.mode->PicWidthInMbs + 3;
            const MacroblockRecord& mb = f.inst.tables.mb_records[addr];
            auto edge = [&](int k, bool top) {
                // Bit 0 of pattern swaps the two extremes and bit 1 selects alternation. Index -1
                // is the corner; -1 & 1 is 1, so it counts as odd when alternating.
                const int up = (pattern & 1) ? 1023 : 0, down = 1023 - up;
                if (pattern & 2) return k & 1 ? up : down;  // alternating
                return top ? (k < 0 ? down : up) : (k < 0 ? down : down);
            };
            f.start(addr).intra_chroma_pred_mode = 3;
            set_chroma_avail(f, true, true, true);
            // A single reference serves both components because the loop below writes the same
            // edges into each plane.
            RefChroma e{{}, {}, 0, true, true};
            for (int comp = 0; comp < 2; ++comp) {
                // Starting at x = -1 writes the corner along with the row above.
                for (int x = -1; x < 8; ++x) f.c16(comp, mb.chroma_y - 1, mb.chroma_x + x) = edge(x, true);
                for (int y = 0; y < height; ++y) f.c16(comp, mb.chroma_y + y, mb.chroma_x - 1) = edge(y, false);
            }
            for (int x = 0; x < 8; ++x) e.top[x] = edge(x, true);
            for (int y = 0; y < height; ++y) e.left[y] = edge(y, false);
            e.corner = edge(-1, true);
            f.inst.ops.chroma_reconstruct(&f.ctx);
            for (int comp = 0; comp < 2; ++comp)
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < 8; ++x)
                        ASSERT_EQ(f.c16(comp, mb.chroma_y + y, mb.chroma_x + x), reference_chroma(e, height, 3, x, y))
                            << "comp " << comp << " at " << x << "," << y;
        }
}

// intra_chroma_pred_mode above 3 (CAVLC's ue(v) is unbounded): code 15, chroma untouched.
TEST(ChromaIntra, ModeAboveThreeLeavesChroma) {
    ReconFixture f(40);
    ASSERT_TRUE(f.ok);
    f.randomise_planes(15);
    // The planes have no padding between rows, so height times width covers a whole plane and the
    // comparison also catches writes outside the macroblock.
    const size_t n = static_cast<size_t>(f.inst.geometry.chroma_height) * f.inst.geometry.chroma_width;
    const std::vector<uint16_t> cb(f.inst.picture.cb16, f.inst.picture.cb16 + n);
    const std::vector<uint16_t> cr(f.inst.picture.cr16, f.inst.picture.cr16 + n);
    // 4 is the smallest value out of range.
    f.start(85).intra_chroma_pred_mode = 4;
    set_chroma_avail(f, true, true, true);
    // A non-zero coefficient makes the check stricter: if the residual were still added after the
    // mode error, some samples would change.
    f.ctx.chroma_coeffs[100] = 5000;
    f.inst.ops.chroma_reconstruct(&f.ctx);
    EXPECT_EQ(f.slice.slice_error, ERR_CHROMA_PRED);
    EXPECT_TRUE(std::equal(cb.begin(), cb.end(), f.inst.picture.cb16));
    EXPECT_TRUE(std::equal(cr.begin(), cr.end(), f.inst.picture.cr16));
}

// The store kernels this processor runs: plain and the build's SIMD forms (SSE2 and, where
// present, AVX2; NEON).
std::vector<KernelIsa> store_isas() { return simd_forms::store_isas(false); }

// Each 4x4 block takes its own coefficient group; the 8-bit variants copy with the
// symmetric rule, the 10-bit variant leaves the 8-bit planes alone.
TEST(ChromaIntra, StoreVariantsUseTheirBlocks) {
    const ChromaOutput outputs[] = {ChromaOutput::k10bit, ChromaOutput::k8bit};
    for (ChromaOutput out : outputs)
        for (const KernelIsa isa : store_isas()) {
            ReconFixture f(40);
            ASSERT_TRUE(f.ok);
            // Replaces the store kernel in the fixture's instance, so it has to come before
            // chroma_reconstruct.
            f.inst.call_kernels.chroma_store = chroma_store_variant(out, isa);
            const size_t n = static_cast<size_t>(f.inst.geometry.chroma_height) * f.inst.geometry.chroma_width;
            // The 8-bit Cr plane follows Cb directly, so one fill of 2 * n bytes marks both. Bytes
            // still 0xee afterwards were not written.
            std::memset(f.inst.picture.cb8, 0xee, 2 * n);
            f.start(1);  // no neighbours: DC predicts 512
            // A DC coefficient of 64 * v adds v to all 16 samples after the transform's (+ 32) >>
            // 6. Each block gets its own v: component 1, by = 3, bx = 1 gives 16 + 6 + 1 - 8 = 15,
            // so its samples become 527. A swapped block or component would show.
            for (int comp = 0; comp < 2; ++comp)
                for (int by = 0; by < 4; ++by)
                    for (int bx = 0; bx < 2; ++bx)
                        chroma_block_coeffs(&f.ctx, comp, bx, by)[0] = 64 * (comp * 16 + by * 2 + bx - 8);
            f.inst.ops.chroma_reconstruct(&f.ctx);
            for (int comp = 0; comp < 2; ++comp) {
                const uint8_t* p8 = comp ? f.inst.picture.cr8 : f.inst.picture.cb8;
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 8; ++x) {
                        // Rebuilds the same v from the sample position. Macroblock 1 starts at
                        // chroma column 8, hence the 8 + x in the checks.
                        const int u = 512 + comp * 16 + (y >> 2) * 2 + (x >> 2) - 8;
                        ASSERT_EQ(f.c16(comp, y, 8 + x), u);
                        const uint8_t e = out == ChromaOutput::k10bit ? 0xee : chroma_to_8bit(u);
                        ASSERT_EQ(p8[y * f.inst.geometry.chroma_width + 8 + x], e);
                    }
            }
        }
}

// The SIMD store variants against the plain ones: every prediction mode, zero, DC-only and
// full residual blocks (with coefficients large enough to saturate), frame and field rows.
TEST(ChromaIntra, SimdStoresMatchPlain) {
    const ChromaOutput outputs[] = {ChromaOutput::k10bit, ChromaOutput::k8bit};
    for (const int32_t type : {8, 40})
        for (ChromaOutput out : outputs)
            for (int mode = 0; mode < 4; ++mode)
                for (const int32_t addr : {41, 42})
                    for (const bool field : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "type " << type << " out " << static_cast<int>(out)
                                                        << " mode " << mode << " mb " << addr << " field " << field);
                        const std::vector<KernelIsa> isas = store_isas();
                        // result[0] collects Cb and result[1] Cr, with one entry per instruction
                        // set in the order of isas.
                        std::vector<std::vector<uint16_t>> result[2];
                        std::vector<std::vector<uint8_t>> result8;
                        for (const KernelIsa isa : isas) {
                            // Each instruction set gets a fresh fixture, filled from the same
                            // seeds, so the outputs can differ only through the store kernel.
                            ReconFixture f(type);
                            ASSERT_TRUE(f.ok);
                            f.inst.call_kernels.chroma_store = chroma_store_variant(out, isa);
                            f.randomise_planes(7 * mode + addr);
                            const size_t n = static_cast<size_t>(f.inst.geometry.chroma_height) * f.inst.geometry.chroma_width;
                            std::memset(f.inst.picture.cb8, 0xee, 2 * n);
                            f.start(addr, field).intra_chroma_pred_mode = mode;
                            set_chroma_avail(f, true, true, true);
                            // Seeded inside the loop over instruction sets. A generator shared
                            // between them would hand each one different coefficients.
                            std::mt19937 rng(static_cast<uint32_t>(mode * 100 + addr));
                            for (int comp = 0; comp < 2; ++comp)
                                for (int by = 0; by < f.inst.mode->MbHeightC / 4; ++by)
                                    for (int bx = 0; bx < 2; ++bx) {
                                        int32_t* c = chroma_block_coeffs(&f.ctx, comp, bx, by);
                                        // Block rows alternate between a zero and DC pair and a
                                        // full and huge pair, so each component meets all four
                                        // kinds.
                                        const int kind = (comp * 8 + by * 2 + bx) % 4;  // zero, DC, full, huge
                                        if (kind == 0) continue;
                                        // Full blocks draw from -4096 to 4096. The remainder is
                                        // cast to signed before the subtraction, which would
                                        // otherwise wrap. Huge blocks use the whole 32-bit range.
                                        for (int k = 0; k < (kind == 1 ? 1 : 16); ++k)
                                            c[k] = kind == 3 ? static_cast<int32_t>(rng())
                                                             : static_cast<int32_t>(rng() % 8193) - 4096;
                                    }
                            f.inst.ops.chroma_reconstruct(&f.ctx);
                            result[0].emplace_back(f.inst.picture.cb16, f.inst.picture.cb16 + n);
                            result[1].emplace_back(f.inst.picture.cr16, f.inst.picture.cr16 + n);
                            result8.emplace_back(f.inst.picture.cb8, f.inst.picture.cb8 + 2 * n);
                        }
                        // Entry 0 is the yardstick for the rest. With a single instruction set the
                        // loop has nothing to compare.
                        for (size_t i = 1; i < isas.size(); ++i) {
                            EXPECT_TRUE(result[0][0] == result[0][i]) << "isa " << i;
                            EXPECT_TRUE(result[1][0] == result[1][i]) << "isa " << i;
                            EXPECT_TRUE(result8[0] == result8[i]) << "isa " << i;
                        }
                    }
}

// Output picture with Y first, then Cr, then Cb, each chroma plane being CW by H / 2. The 0x55
// fill exposes bytes that were never written. The accessors do not check bounds, so a Cr row of H
// / 2 or more reads from the Cb plane.
struct PlanarBuffer {
    std::vector<uint8_t> bytes;
    int32_t W, H, CW;
    explicit PlanarBuffer(const DecoderInstance& inst)
        : bytes(static_cast<size_t>(inst.geometry.output_width) * inst.geometry.output_height * 3 / 2, 0x55),
          W(inst.geometry.output_width), H(inst.geometry.output_height), CW(inst.geometry.output_width / 2) {}
    uint8_t cr(int row, int col) const { return bytes[size_t(W) * H + size_t(row) * CW + col]; }
    uint8_t cb(int row, int col) const { return bytes[size_t(W) * H + size_t(CW) * H / 2 + size_t(row) * CW + col]; }
};

// Planar 4:2:2: output chroma row r is picture chroma row 2r + 1 (progressive), and the
// bottom field's chroma for an MBAFF field pair; output rows 540 and beyond are not written.
TEST(ChromaIntra, Planar422KeepsOddRows) {
    for (const int32_t type : {35, 33}) {
        const bool mbaff = type == 33;
        ReconFixture f(type);
        ASSERT_TRUE(f.ok);
        PlanarBuffer out(f.inst);
        // The decoder receives a raw pointer into out, so the vector must not be resized or
        // destroyed while macroblocks are reconstructed.
        ASSERT_EQ(select_output_path(&f.inst, out.bytes.data(), 2, 8), 1);
        f.randomise_planes(type);
        // A pair (or two vertically adjacent macroblocks) in the middle and in the last row.
        const int32_t W = f.inst.mode->PicWidthInMbs;
        const int32_t rows_of_pairs[2] = {5, 33};
        for (const int32_t pr : rows_of_pairs) {
            // MBAFF numbers macroblocks pair by pair, so the two of a pair are consecutive;
            // otherwise the lower one is a full row later. With W = 120 and pr = 5 this gives 1206
            // and 1207, against 1203 and 1323.
            const int32_t top = mbaff ? 2 * (pr * W + 3) : (2 * pr) * W + 3;
            const int32_t bottom = mbaff ? top + 1 : top + W;
            for (const int32_t addr : {top, bottom}) {
                f.start(addr, mbaff).intra_chroma_pred_mode = 3;
                set_chroma_avail(f, true, true, true);
                // 37 is odd and so has no common factor with 512, which puts the 32 values at
                // different positions. They lie between -2000 and 1999.
                for (int k = 0; k < 32; ++k) f.ctx.chroma_coeffs[(k * 37) % 512] = (k * 977) % 4000 - 2000;
                f.inst.ops.chroma_reconstruct(&f.ctx);
            }
            // Two 4:2:2 macroblocks span 32 chroma rows. For pr = 5 they start at row 160 and feed
            // output rows 80 to 95, with row 80 taken from picture row 161.
            const int32_t p = 32 * pr, x0 = f.inst.tables.mb_records[top].chroma_x;
            for (int r = p / 2; r < p / 2 + 16; ++r)
                for (int c = x0; c < x0 + 8; ++c) {
                    // Pair row 33 maps to output rows 528 to 543, so its last four rows have no
                    // place in the output.
                    if (r >= 540) continue;
                    ASSERT_EQ(out.cb(r, c), chroma_to_8bit(f.c16(0, 2 * r + 1, c))) << type << " row " << r;
                    ASSERT_EQ(out.cr(r, c), chroma_to_8bit(f.c16(1, 2 * r + 1, c))) << type << " row " << r;
                }
        }
        // Cr output rows 540.. would land in the Cb plane's first rows, which no macroblock
        // here feeds; Cb rows 540.. would lie past the buffer (AddressSanitizer).
        const int32_t x0 = f.inst.tables.mb_records[2 * 3].chroma_x;
        for (int r = 0; r < 4; ++r)
            for (int c = x0; c < x0 + 8; ++c) ASSERT_EQ(out.cb(r, c), 0x55);
    }
}

// Planar 4:2:0: the same rows as the picture, except rows 540 and beyond.
TEST(ChromaIntra, Planar420StopsAtRow540) {
    for (const int32_t type : {3, 1}) {
        ReconFixture f(type);
        ASSERT_TRUE(f.ok);
        PlanarBuffer out(f.inst);
        // The check below reads Cb rows 540 to 543, which lie past the normal end of the buffer,
        // so four rows of CW bytes must fit in the extra 4096. The resize may move the storage and
        // therefore precedes select_output_path.
        out.bytes.resize(out.bytes.size() + 4096, 0x55);
        ASSERT_EQ(select_output_path(&f.inst, out.bytes.data(), 2, 8), 1);
        f.randomise_planes(type);
        const int32_t W = f.inst.mode->PicWidthInMbs;
        const int32_t top = type == 1 ? 2 * (33 * W + 2) : 67 * W + 2;
        // The same sum means two things: the lower macroblock of the pair for type 1, and the
        // right-hand neighbour for type 3.
        const int32_t bottom = type == 1 ? top + 1 : top + 1;
        for (const int32_t addr : {top, bottom}) {
            f.start(addr, type == 1).intra_chroma_pred_mode = 2;
            set_chroma_avail(f, true, true, true);
            f.inst.ops.chroma_reconstruct(&f.ctx);
        }
        const int32_t x0 = f.inst.tables.mb_records[top].chroma_x;
        // Follows from the layout above: a pair is one macroblock wide, two neighbours are two
        // wide.
        const int32_t cols = type == 1 ? 8 : 16;
        for (int r = 528; r < 544; ++r)
            for (int c = x0; c < x0 + cols; ++c) {
                // Macroblock row 67 starts at chroma row 67 * 8 = 536, so for type 3 the rows
                // before it were not reconstructed and hold no output. The pair of type 1 covers
                // 528 to 543.
                if (type == 3 && r < 536) continue;
                const uint8_t e = r < 540 ? chroma_to_8bit(f.c16(0, r, c)) : 0x55;
                ASSERT_EQ(out.cb(r, c), e) << type << " row " << r;
            }
    }
}

}  // namespace
