/*
 * Draws a FrameDesc from one seeded random sequence: a profile for the frame, then slice after
 * slice, macroblock by macroblock in address order. While drawing it keeps the state a decoder
 * would hold, namely QPY, the chosen 8x8 prediction modes and the field flags inside the geometry,
 * because later choices must be valid against earlier ones. The order of the draws is part of the
 * result, so adding, removing or moving one changes what a given seed produces from there on.
 */
#include "random_streams.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tables/h264_tables.h"

namespace {

// How a frame is drawn: fixed per frame so that frames differ in character.
struct FrameProfile {
    int pcm_percent;
    // Takes effect in MBAFF modes, where it is drawn once per macroblock pair.
    int field_percent;
    int coded_percent;      // chance that a macroblock has a non-zero coded_block_pattern
    int max_coeffs;         // per 8x8 luma block
    int qp_delta_percent;   // chance of a non-zero mb_qp_delta
    int big_level_percent;  // chance of a level beyond the short codes
    int early_end_percent;  // chance that a slice ends before MbsPerSlice macroblocks
};

// Largest sum of |dequantised coefficient| per block: keeps every transform intermediate far
// inside the range H.264 allows for 10-bit samples.
constexpr int64_t kDequantBudget = 30000;

// Both ends of rng.range() are inclusive, so an index range must end at the table size minus one:
// five entries in kPcm take 0 to 4.
FrameProfile draw_profile(TestRng& rng) {
    FrameProfile p;
    static const int kPcm[] = {0, 1, 4, 15, 40};
    static const int kField[] = {0, 50, 100, 20};
    static const int kCoded[] = {5, 40, 80, 100};
    static const int kCoeffs[] = {2, 8, 24, 64};
    p.pcm_percent = kPcm[rng.range(0, 4)];
    p.field_percent = kField[rng.range(0, 3)];
    p.coded_percent = kCoded[rng.range(0, 3)];
    p.max_coeffs = kCoeffs[rng.range(0, 3)];
    p.qp_delta_percent = rng.range(0, 3) * 15;
    p.big_level_percent = rng.range(0, 3) * 4;
    p.early_end_percent = rng.range(0, 2) * 20;
    return p;
}

struct Generator {
    MbGeometry& g;
    const StreamMode& mode;
    TestRng rng;
    FrameProfile prof;
    LevelScaleTables scale;
    std::vector<int8_t> mode_map;  // Intra8x8PredMode per 8x8 block, MB-address space, column-major
    int qp = 26;                   // QPY

    // Turns a luma sample position into a column-major block index. With FrameHeightInMbs 45 there
    // are 90 blocks in a column, so position (24, 40) gives 3 * 90 + 5 = 275.
    int map_index(int pos_x, int pos_y) const { return (pos_x >> 3) * (2 * mode.FrameHeightInMbs) + (pos_y >> 3); }

    int32_t draw_level() {
        int32_t mag;
        // Drawn before the big level test even though that branch ignores it. Otherwise 0..69
        // gives magnitude 1, 70..87 gives 2 or 3, and 88..99 gives 4 to 15.
        const int r = rng.range(0, 99);
        if (rng.chance(prof.big_level_percent))
            mag = rng.chance(70) ? rng.range(16, 300) : rng.range(300, 6000);
        else
            mag = r < 70 ? 1 : r < 88 ? rng.range(2, 3) : rng.range(4, 15);
        return rng.chance(50) ? -mag : mag;
    }

    // Scaled magnitude sum of a block; `scale_of(k)` gives |d| for a level of 1 at position k
    // times 64 (to stay in integers).
    template <typename ScaleOf>
    int64_t dequant_sum(const int32_t* levels, int n, ScaleOf scale_of) const {
        // Divides once after summing, so rounding is lost a single time: levels 3 and -2 at a
        // scale of 640 give 5 * 640 / 64 = 50.
        int64_t sum = 0;
        for (int k = 0; k < n; ++k) sum += std::abs(static_cast<int64_t>(levels[k])) * scale_of(k);
        return sum / 64;
    }

    // Draws `count` coefficients into levels[0..n-1], then shrinks them until the dequantised
    // block fits the budget (keeping at least one).
    template <typename ScaleOf>
    void draw_block(int32_t* levels, int n, int count, ScaleOf scale_of) {
        std::fill(levels, levels + n, 0);
        for (int i = 0; i < count; ++i) {
            // Low frequencies are likelier, as in real residuals.
            const int a = rng.range(0, n - 1), b = rng.range(0, n - 1);
            // The smaller of two positions leans towards the start of the scan. A position hit
            // twice keeps the later level, so count is an upper limit on the non-zero levels.
            levels[rng.chance(60) ? std::min(a, b) : a] = draw_level();
        }
        if (count > 0 && std::none_of(levels, levels + n, [](int32_t v) { return v != 0; })) levels[0] = 1;
        // Each pass halves levels above 1 in magnitude and drops a 1 if something before it was
        // kept. Levels 5, 1, -3 become 2, 0, -1, and after another pass 1, 0, 0.
        while (dequant_sum(levels, n, scale_of) > kDequantBudget) {
            int kept = 0;
            for (int k = 0; k < n; ++k) {
                if (!levels[k]) continue;
                if (std::abs(levels[k]) > 1) levels[k] /= 2;
                else if (kept > 0) levels[k] = 0;
                if (levels[k]) ++kept;
            }
            // A lone level of magnitude 1 cannot shrink further. Without this exit the loop would
            // not end when its scale alone exceeds the budget.
            if (kept == 1 && std::count_if(levels, levels + n, [](int32_t v) { return std::abs(v) > 1; }) == 0) break;
        }
    }

    // Uses the current qp, so it must run after the macroblock's delta is applied. Adding 12 makes
    // the lowest value, -12, come out as 0, which keeps the later % 6 and shift valid.
    int chroma_qp_prime() const {
        const int qpi = std::clamp(qp + mode.chroma_qp_index_offset, -12, 51);
        return (qpi < 30 ? qpi : kQpcTable[qpi]) + 12;
    }

    // Fills the parts that coded_block_pattern names and leaves the others at zero. Expects qp to
    // include this macroblock's delta already.
    void draw_residual(MacroblockDesc& mb) {
        const int cbp = mb.coded_block_pattern;
        const int qp_y = qp + 12;
        const uint8_t* scan = mb.mb_field_decoding_flag ? kFieldScan8x8 : kZigzag8x8Frame;
        for (int b8 = 0; b8 < 4; ++b8) {
            if (!(cbp & (1 << b8))) continue;
            // CAVLC allows an 8x8 block whose four 4x4 lists are all empty.
            const int count = (!g.cabac() && rng.chance(4)) ? 0 : rng.range(1, prof.max_coeffs);
            // The scan turns the syntax position k into a table position, so field and frame
            // macroblocks weigh the same k differently. With qp 26, qp_y is 38: row 2 of the
            // table, shifted left by 6.
            draw_block(mb.luma[b8], 64, count, [&](int k) {
                return (static_cast<int64_t>(scale.level_scale_8x8[qp_y % 6][scan[k]]) << (qp_y / 6));
            });
        }
        // 0 means no chroma coefficients, 1 DC alone, 2 DC and AC.
        const int chroma = cbp >> 4;
        if (!chroma) return;
        const int qpc = chroma_qp_prime();
        // The entropy coder stands in for the chroma format here: CABAC is taken as 4:2:0 with
        // four DC levels, CAVLC as 4:2:2 with eight.
        const int dc_count = g.cabac() ? 4 : 8;
        // H.264 dequantises 4:2:2 chroma DC with a QP three higher than the AC coefficients.
        const int qpdc = g.cabac() ? qpc : qpc + 3;
        for (int c = 0; c < 2; ++c) {
            const int count = rng.chance(20) ? 0 : rng.range(1, dc_count);
            const int32_t l = scale.level_scale_4x4[c][qpdc % 6][0];
            // dcC is (f L 2^per) / 32 for 4:2:0 and / 64 for 4:2:2, |f| at most the level sum.
            draw_block(mb.chroma_dc[c], dc_count, count,
                       [&](int) { return (static_cast<int64_t>(l) << (qpdc / 6)) * (g.cabac() ? 2 : 1); });
            if (count == 0) std::fill(mb.chroma_dc[c], mb.chroma_dc[c] + 8, 0);
        }
        if (chroma != 2) return;
        const uint8_t* scan4 = mb.mb_field_decoding_flag ? kFieldScan4x4 : kZigzag4x4Frame;
        const int blocks = g.cabac() ? 4 : 8;
        for (int c = 0; c < 2; ++c) {
            for (int blk = 0; blk < blocks; ++blk) {
                const int count = rng.chance(30) ? 0 : rng.range(1, std::min(15, prof.max_coeffs));
                // These 15 levels leave out the DC position, hence scan4[k + 1]. The 4x4 scaling
                // divides by 16, so the factor 4 brings it to the 64ths that dequant_sum()
                // expects.
                draw_block(mb.chroma_ac[c][blk], 15, count, [&](int k) {
                    return (static_cast<int64_t>(scale.level_scale_4x4[c][qpc % 6][scan4[k + 1]]) << (qpc / 6)) * 4;
                });
                if (count == 0) std::fill(mb.chroma_ac[c][blk], mb.chroma_ac[c][blk] + 15, 0);
            }
        }
    }

    // Intra_8x8 modes usable with the neighbours of block b (clause 8.3.2.2).
    void draw_luma_modes(int32_t addr, MacroblockDesc& mb) {
        for (int b = 0; b < 4; ++b) {
            const int x = (b % 2) * 8, y = (b / 2) * 8;
            const NeighbourLocation a = g.luma(addr, x - 1, y), bb = g.luma(addr, x, y - 1), d = g.luma(addr, x - 1, y - 1);
            int allowed[9];
            int n = 0;
            // Mode 2 is DC, which works with no neighbours at all, so the list is never empty.
            allowed[n++] = 2;
            if (bb.available) {
                allowed[n++] = 0;
                allowed[n++] = 3;
                allowed[n++] = 7;
            }
            if (a.available) {
                allowed[n++] = 1;
                allowed[n++] = 8;
            }
            // Modes 4, 5 and 6 predict across the upper left corner and need the left, upper and
            // corner samples together.
            if (a.available && bb.available && d.available) {
                allowed[n++] = 4;
                allowed[n++] = 5;
                allowed[n++] = 6;
            }
            const int chosen = allowed[rng.range(0, n - 1)];
            // The prediction a decoder forms: the smaller of the left and upper modes, or 2 when
            // either block is unavailable. It must match the decoder's, or the parsed syntax would
            // yield another mode than the one chosen.
            const int pred = a.available && bb.available
                                 ? std::min(mode_map[map_index(a.pos_x, a.pos_y)], mode_map[map_index(bb.pos_x, bb.pos_y)])
                                 : 2;
            if (chosen == pred) {
                mb.prev_intra8x8_pred_mode_flag[b] = 1;
            } else {
                mb.prev_intra8x8_pred_mode_flag[b] = 0;
                // The remaining mode skips the predicted value, so nine modes fit in 0..7 plus the
                // flag. With pred 2, chosen 1 is sent as 1 and chosen 5 as 4.
                mb.rem_intra8x8_pred_mode[b] = chosen < pred ? chosen : chosen - 1;
            }
            const NeighbourLocation self = g.luma(addr, x, y);
            // Stored at once because the next blocks of this same macroblock read it as their left
            // or upper neighbour.
            mode_map[map_index(self.pos_x, self.pos_y)] = static_cast<int8_t>(chosen);
        }
    }

    void draw_chroma_mode(int32_t addr, MacroblockDesc& mb) {
        const bool a = g.chroma(addr, -1, 0).available, b = g.chroma(addr, 0, -1).available;
        const bool d = g.chroma(addr, -1, -1).available;
        int allowed[4];
        int n = 0;
        // Chroma numbering differs from luma: 0 is DC, 1 horizontal, 2 vertical and 3 plane, which
        // needs the corner too.
        allowed[n++] = 0;
        if (a) allowed[n++] = 1;
        if (b) allowed[n++] = 2;
        if (a && b && d) allowed[n++] = 3;
        mb.intra_chroma_pred_mode = allowed[rng.range(0, n - 1)];
    }

    void draw_pcm(int32_t addr, MacroblockDesc& mb) {
        mb.pcm = true;
        // Style 0 is noise, 1 a ramp that wraps at 1024 (base 1000 gives 13 for i = 1), and 2 a
        // mix of the two extreme values.
        const int style = rng.range(0, 2);
        const int base = rng.range(0, 1023);
        auto sample = [&](int i) -> uint16_t {
            if (style == 0) return static_cast<uint16_t>(rng.range(0, 1023));
            if (style == 1) return static_cast<uint16_t>((base + 37 * i) & 1023);
            return static_cast<uint16_t>(rng.chance(50) ? 0 : 1023);
        };
        for (int i = 0; i < 256; ++i) mb.pcm_luma[i] = sample(i);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 8 * mode.MbHeightC; ++i) mb.pcm_chroma[c][i] = sample(i);
        // An I_PCM macroblock counts as mode 2 when later blocks predict their modes from it.
        for (int b = 0; b < 4; ++b) {
            const NeighbourLocation self = g.luma(addr, (b % 2) * 8, (b / 2) * 8);
            mode_map[map_index(self.pos_x, self.pos_y)] = 2;
        }
    }

    int draw_qp_delta() {
        if (!rng.chance(prof.qp_delta_percent)) return 0;
        // The full range for 10-bit luma, -(26 + 6) .. 25 + 6, so QPY wraps across -12 / 51.
        return rng.chance(50) ? rng.range(-32, 31) : rng.range(-3, 3);
    }

    void draw_mb(int32_t addr, MacroblockDesc& mb) {
        if (rng.chance(prof.pcm_percent)) {
            draw_pcm(addr, mb);
            return;
        }
        draw_luma_modes(addr, mb);
        draw_chroma_mode(addr, mb);
        // 47 is all four luma bits plus chroma pattern 2 (15 + 32), the largest valid pattern.
        mb.coded_block_pattern = rng.chance(prof.coded_percent) ? rng.range(1, 47) : 0;
        if (mb.coded_block_pattern == 0) return;
        // Drawn after the zero pattern has returned, since the delta is not written then and qp
        // must stay put.
        mb.mb_qp_delta = draw_qp_delta();
        // Wraps into -12..51. From qp 50 a delta of 10 gives 136 % 64 - 12 = -4; adding 76 keeps
        // the dividend positive even for -12 - 32.
        qp = ((qp + mb.mb_qp_delta + 76) % 64) - 12;
        draw_residual(mb);
    }

    SliceDesc draw_slice(int k) {
        SliceDesc s;
        s.nal_ref_idc = rng.range(1, 3);
        s.slice_type = rng.chance(50) ? 7 : 2;
        // -38 and 25 take the slice QP to its limits, -12 and 51.
        s.slice_qp_delta = rng.chance(50) ? rng.range(-38, 25) : rng.range(-8, 8);
        s.disable_deblocking_filter_idc = rng.range(0, 2);
        s.slice_alpha_c0_offset_div2 = rng.range(-6, 6);
        s.slice_beta_offset_div2 = rng.range(-6, 6);
        qp = 26 + s.slice_qp_delta;

        const int unit = g.mbaff() ? 2 : 1;
        int count = mode.MbsPerSlice;
        // Counts in whole pairs for MBAFF, so a slice that ends early does not split one.
        if (rng.chance(prof.early_end_percent)) count = unit * rng.range(1, mode.MbsPerSlice / unit);
        s.mbs.resize(static_cast<size_t>(count));
        const int32_t first = k * mode.MbsPerSlice;
        for (int i = 0; i < count; ++i) {
            const int32_t addr = first + i;
            MacroblockDesc& mb = s.mbs[static_cast<size_t>(i)];
            // The bottom macroblock copies the flag of the top one before it. This relies on
            // slices starting at even addresses, since i - 1 must exist.
            if (g.mbaff()) {
                mb.mb_field_decoding_flag =
                    (addr & 1) ? s.mbs[static_cast<size_t>(i - 1)].mb_field_decoding_flag : rng.chance(prof.field_percent);
            }
            // Must precede draw_mb(), whose neighbour lookups depend on the field flag of the
            // current macroblock.
            g.set_field(addr, mb.mb_field_decoding_flag);
            draw_mb(addr, mb);
        }
        return s;
    }
};

}  // namespace

// g must be ok() and belong to compression_type, as its mode and tables are used unchecked.
FrameDesc generate_frame(int compression_type, uint64_t seed, MbGeometry& g) {
    // The mode is added to the scrambled seed so that one seed gives different sequences in
    // different modes.
    Generator gen{g, *g.mode, TestRng(seed * 0x2545F4914F6CDD1Dull + static_cast<uint64_t>(compression_type)), {}, {}, {}};
    gen.prof = draw_profile(gen.rng);
    build_level_scale_tables(*g.mode, gen.scale);
    // Four 8x8 blocks per macroblock, preset to mode 2.
    gen.mode_map.assign(static_cast<size_t>(4 * g.mode->PicWidthInMbs * g.mode->FrameHeightInMbs), 2);
    FrameDesc f;
    f.compression_type = compression_type;
    f.idr_pic_id = static_cast<int>(seed & 1);
    for (int k = 0; k < kSliceCount; ++k) f.slices.push_back(gen.draw_slice(k));
    return f;
}
