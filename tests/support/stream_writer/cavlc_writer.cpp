/*
 * Writes one macroblock as CAVLC bits and records in the geometry what later macroblocks need from
 * it. The macroblock writer clears the old record, emits the header elements, then hands residual
 * data to the block writer, which codes coefficients from the last nonzero one backwards. Each
 * luma and chroma AC block picks its coeff_token table from the counts stored for its left and
 * upper neighbours, so blocks must be written in coding order and each count stored before the
 * next block. Values absent from a code table abort the program.
 */
#include "cavlc_writer.h"

#include <cstdlib>

#include "tables/h264_tables.h"

namespace {

// A code table with its length, since the tables differ in size and are searched linearly.
struct RunTable {
    const RunCode* codes;
    int count;
};

// Takes the length from the array type, so the argument must be an array and not a pointer.
#define RUN_TABLE(t) {t, static_cast<int>(sizeof(t) / sizeof(t[0]))}
// Indexed by the number of nonzero coefficients. Entry 0 is empty because an empty block ends
// before total_zeros, and 16 is absent because a full block omits it.
const RunTable kTotalZeros4x4[16] = {
    {nullptr, 0},
    RUN_TABLE(kTotalZeros4x4_1),  RUN_TABLE(kTotalZeros4x4_2),  RUN_TABLE(kTotalZeros4x4_3),
    RUN_TABLE(kTotalZeros4x4_4),  RUN_TABLE(kTotalZeros4x4_5),  RUN_TABLE(kTotalZeros4x4_6),
    RUN_TABLE(kTotalZeros4x4_7),  RUN_TABLE(kTotalZeros4x4_8),  RUN_TABLE(kTotalZeros4x4_9),
    RUN_TABLE(kTotalZeros4x4_10), RUN_TABLE(kTotalZeros4x4_11), RUN_TABLE(kTotalZeros4x4_12),
    RUN_TABLE(kTotalZeros4x4_13), RUN_TABLE(kTotalZeros4x4_14), RUN_TABLE(kTotalZeros4x4_15),
};
const RunTable kTotalZerosDc422[8] = {
    {nullptr, 0},
    RUN_TABLE(kTotalZerosChromaDc422_1), RUN_TABLE(kTotalZerosChromaDc422_2),
    RUN_TABLE(kTotalZerosChromaDc422_3), RUN_TABLE(kTotalZerosChromaDc422_4),
    RUN_TABLE(kTotalZerosChromaDc422_5), RUN_TABLE(kTotalZerosChromaDc422_6),
    RUN_TABLE(kTotalZerosChromaDc422_7),
};
// Indexed by the zeros still to be placed; entry 7 serves 7 and above.
const RunTable kRunBefore[8] = {
    {nullptr, 0},
    RUN_TABLE(kRunBefore_1), RUN_TABLE(kRunBefore_2), RUN_TABLE(kRunBefore_3), RUN_TABLE(kRunBefore_4),
    RUN_TABLE(kRunBefore_5), RUN_TABLE(kRunBefore_6), RUN_TABLE(kRunBefore_7),
};
#undef RUN_TABLE

void put_run_code(BitWriter& w, const RunTable& t, int value) {
    for (int i = 0; i < t.count; ++i) {
        if (t.codes[i].value == value) {
            w.put(t.codes[i].code, t.codes[i].length);
            return;
        }
    }
    std::abort();  // the description asked for a value the syntax cannot carry
}

// coeff_token, Table 9-5.
void put_coeff_token(BitWriter& w, int nC, int trailing_ones, int total_coeff) {
    const CoeffTokenCode* table;
    int count;
    // The counts cover each valid pair, with trailing ones at most min(3, total): 1 + 2 + 3 pairs
    // for totals 0 to 2, then 4 per total. That gives 30 up to total 8 and 62 up to total 16.
    if (nC == -2) {
        table = kCoeffTokenChromaDc422;
        count = 30;
    } else {
        table = nC < 2 ? kCoeffTokenNc0 : nC < 4 ? kCoeffTokenNc2 : nC < 8 ? kCoeffTokenNc4 : kCoeffTokenNc8;
        count = 62;
    }
    for (int i = 0; i < count; ++i) {
        if (table[i].trailing_ones == trailing_ones && table[i].total_coeff == total_coeff) {
            w.put(table[i].code, table[i].length);
            return;
        }
    }
    std::abort();
}

// One level (clause 9.2.2.1 read backwards): level_prefix and level_suffix for levelCode.
void put_level(BitWriter& w, int64_t level_code, int suffix_length) {
    // Small codes are a prefix alone: level_code 3 becomes 0001.
    if (suffix_length == 0 && level_code < 14) {
        w.put_zeros(static_cast<int>(level_code));
        w.put_bit(1);
        return;
    }
    if (suffix_length == 0 && level_code < 30) {
        w.put_zeros(14);
        w.put_bit(1);
        w.put(static_cast<uint32_t>(level_code - 14), 4);
        return;
    }
    // The prefix stays below 15 here, as 15 marks the escape. With suffix_length 2, level_code 13
    // gives prefix 3 and suffix 1: 0001 then 01.
    if (suffix_length > 0 && level_code < (int64_t{15} << suffix_length)) {
        w.put_zeros(static_cast<int>(level_code >> suffix_length));
        w.put_bit(1);
        w.put(static_cast<uint32_t>(level_code & ((1 << suffix_length) - 1)), suffix_length);
        return;
    }
    // Escape: level_prefix 15 with a 12-bit suffix, or >= 16 with (level_prefix - 3) bits.
    const int64_t base = (int64_t{15} << suffix_length) + (suffix_length == 0 ? 15 : 0);
    const int64_t e = level_code - base;
    int prefix = 15;
    int64_t suffix = e;
    // Each longer prefix starts where the previous range ended. Prefix 15 carries e up to 4095; e
    // = 5000 moves to prefix 16 with suffix 5000 + 4096 - 8192 = 904 in 13 bits.
    while (suffix >= (int64_t{1} << (prefix - 3))) {
        ++prefix;
        suffix = e + 4096 - (int64_t{1} << (prefix - 3));
    }
    w.put_zeros(prefix);
    w.put_bit(1);
    w.put(static_cast<uint32_t>(suffix), prefix - 3);
}

int cavlc_nc(const MbGeometry& g, const NeighbourLocation& a, const NeighbourLocation& b, int comp, bool luma) {
    auto count = [&](const NeighbourLocation& n) {
        const int blk = luma ? luma4x4_blk_idx(n.xW, n.yW) : 2 * (n.yW / 4) + n.xW / 4;
        return static_cast<int>(g.mbs[n.mb_addr].total_coeff[comp][blk]);
    };
    // The mean is rounded up, so counts 3 and 4 give 4. A single available neighbour is used as it
    // is.
    if (a.available && b.available) return (count(a) + count(b) + 1) >> 1;
    if (a.available) return count(a);
    if (b.available) return count(b);
    return 0;
}

void write_pcm(BitWriter& w, const MbGeometry& g, const MacroblockDesc& mb) {
    w.align_with(0);  // pcm_alignment_zero_bit
    for (int i = 0; i < 256; ++i) w.put(mb.pcm_luma[i], 10);
    const int n = 8 * g.mb_height_c();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i) w.put(mb.pcm_chroma[c][i], 10);
}

void write_residual(BitWriter& w, MbGeometry& g, int32_t addr, const MacroblockDesc& mb) {
    WrittenMb& cur = g.mbs[addr];
    const int cbp = mb.coded_block_pattern;
    for (int b8 = 0; b8 < 4; ++b8) {
        // A skipped 8x8 block keeps the counts cleared at the start of the macroblock, which its
        // neighbours then read.
        if (!(cbp & (1 << b8))) continue;
        for (int i4 = 0; i4 < 4; ++i4) {
            // The 8x8 block's scan is read as four interleaved 4x4 lists (clause 7.3.5.3).
            int32_t levels[16];
            for (int k = 0; k < 16; ++k) levels[k] = mb.luma[b8][4 * k + i4];
            const int x = (b8 % 2) * 8 + (i4 % 2) * 4, y = (b8 / 2) * 8 + (i4 / 2) * 4;
            // The neighbour can be an earlier block of this same macroblock, so its count must
            // already be stored.
            const int nC = cavlc_nc(g, g.luma(addr, x - 1, y), g.luma(addr, x, y - 1), 0, true);
            cur.total_coeff[0][4 * b8 + i4] = static_cast<uint8_t>(write_cavlc_residual_block(w, levels, 16, nC));
        }
    }
    // A chroma value of 1 sends DC only and 2 sends DC and AC. DC counts are not recorded, because
    // chroma nC is built from AC counts.
    if (cbp >> 4) {
        for (int c = 0; c < 2; ++c) write_cavlc_residual_block(w, mb.chroma_dc[c], 8, -2);
    }
    if ((cbp >> 4) == 2) {
        for (int c = 0; c < 2; ++c) {
            for (int blk = 0; blk < 8; ++blk) {
                const int x = 4 * (blk % 2), y = 4 * (blk / 2);
                const int nC = cavlc_nc(g, g.chroma(addr, x - 1, y), g.chroma(addr, x, y - 1), 1 + c, false);
                cur.total_coeff[1 + c][blk] =
                    static_cast<uint8_t>(write_cavlc_residual_block(w, mb.chroma_ac[c][blk], 15, nC));
            }
        }
    }
}

// Inverse of Table 9-4 (Intra column): codeNum of a coded_block_pattern.
int cbp_code_num(int cbp) {
    for (int k = 0; k < 48; ++k)
        if (kCbpIntraMap[k] == cbp) return k;
    std::abort();
}

}  // namespace

int write_cavlc_residual_block(BitWriter& w, const int32_t* levels, int max_num_coeff, int nC) {
    int pos[16];
    int total = 0;
    // Positions are kept in scan order, so the end of pos is the highest frequency, where coding
    // starts. The array limits max_num_coeff to 16.
    for (int k = 0; k < max_num_coeff; ++k)
        if (levels[k] != 0) pos[total++] = k;
    int trailing_ones = 0;
    // Only an unbroken run of ±1 at the high end counts, up to three; these need just a sign bit.
    while (trailing_ones < 3 && trailing_ones < total && std::abs(levels[pos[total - 1 - trailing_ones]]) == 1)
        ++trailing_ones;
    put_coeff_token(w, nC, trailing_ones, total);
    if (total == 0) return 0;

    for (int i = 0; i < trailing_ones; ++i) w.put_bit(levels[pos[total - 1 - i]] < 0);
    int suffix_length = (total > 10 && trailing_ones < 3) ? 1 : 0;
    for (int i = trailing_ones; i < total; ++i) {
        const int64_t level = levels[pos[total - 1 - i]];
        // Interleaves the signs: 1, -1, 2, -2 become 0, 1, 2, 3.
        int64_t level_code = level > 0 ? 2 * level - 2 : -2 * level - 1;
        // With fewer than three trailing ones this level cannot be ±1, or it would have been
        // counted as one. Codes 0 and 1 are therefore free and the rest move down by 2.
        if (i == trailing_ones && trailing_ones < 3) level_code -= 2;
        put_level(w, level_code, suffix_length);
        if (suffix_length == 0) suffix_length = 1;
        // The suffix grows with the magnitudes seen, at thresholds 3, 6, 12, 24 and 48. A first
        // level of 5 takes suffix_length from 0 to 1 and then to 2.
        if ((level < 0 ? -level : level) > (int64_t{3} << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
    }

    // Zeros below the last coefficient: last position 9 with 4 coefficients leaves 9 + 1 - 4 = 6.
    // A full block has none, so nothing is sent for it.
    int zeros_left = pos[total - 1] + 1 - total;
    if (total < max_num_coeff) put_run_code(w, nC == -2 ? kTotalZerosDc422[total] : kTotalZeros4x4[total], zeros_left);
    // The lowest coefficient gets no run, since the zeros left over must all precede it.
    for (int i = total - 1; i > 0 && zeros_left > 0; --i) {
        const int run = pos[i] - pos[i - 1] - 1;
        put_run_code(w, kRunBefore[zeros_left < 7 ? zeros_left : 7], run);
        zeros_left -= run;
    }
    return total;
}

void write_cavlc_macroblock(BitWriter& w, MbGeometry& g, int32_t mb_addr, const MacroblockDesc& mb) {
    WrittenMb& cur = g.mbs[mb_addr];
    // Drops the record of any earlier writing at this address, so stale counts cannot reach a
    // neighbour's nC.
    cur = WrittenMb{};
    cur.field = mb.mb_field_decoding_flag;
    if (g.mbaff() && (mb_addr & 1) == 0) w.put_bit(mb.mb_field_decoding_flag);
    if (mb.pcm) {
        cur.pcm = 1;
        // A PCM macroblock counts as 16 coefficients per block when neighbours derive nC, though
        // it has no coefficients.
        for (auto& comp : cur.total_coeff)
            for (auto& t : comp) t = 16;
        w.ue(25);
        write_pcm(w, g, mb);
        return;
    }
    w.ue(0);
    w.put_bit(1);  // transform_size_8x8_flag
    cur.transform_8x8 = 1;
    for (int b = 0; b < 4; ++b) {
        w.put_bit(mb.prev_intra8x8_pred_mode_flag[b]);
        // The 3-bit remaining mode is present only when the predicted mode is not used.
        if (!mb.prev_intra8x8_pred_mode_flag[b]) w.put(static_cast<uint32_t>(mb.rem_intra8x8_pred_mode[b]), 3);
    }
    w.ue(static_cast<uint32_t>(mb.intra_chroma_pred_mode));
    cur.chroma_pred_mode = mb.intra_chroma_pred_mode;
    w.ue(static_cast<uint32_t>(cbp_code_num(mb.coded_block_pattern)));
    cur.cbp = mb.coded_block_pattern;
    // Without coded blocks neither mb_qp_delta nor residual data is in the syntax.
    if (mb.coded_block_pattern == 0) return;
    w.se(mb.mb_qp_delta);
    write_residual(w, g, mb_addr, mb);
}
