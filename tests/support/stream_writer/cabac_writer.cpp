#include "cabac_writer.h"

#include <algorithm>

#include "cabac/cabac_ctx_idx.h"
#include "tables/h264_tables.h"

namespace {

// ctxIdx bases of the residual blocks written: chroma DC, chroma AC and luma 8x8 (which has no
// coded_block_flag in 4:2:0 streams).
constexpr ResidualCtxIdx kChromaDcCtx = residual_ctx_idx(kCtxBlockCatChromaDc);
constexpr ResidualCtxIdx kChromaAcCtx = residual_ctx_idx(kCtxBlockCatChromaAc);
constexpr ResidualCtxIdx kLuma8x8Ctx = residual_ctx_idx(kCtxBlockCatLuma8x8);

// Held-back bits follow as the inverse of b, because a carry turns 011 into 100: with two
// outstanding, b = 1 writes 100 and b = 0 writes 011.
void put_bit(StreamCabacEncoder& e, BitWriter& w, int b) {  // PutBit, Figure 9-8
    if (e.firstBitFlag)
        e.firstBitFlag = 0;
    else
        w.put_bit(b);
    for (; e.bitsOutstanding > 0; --e.bitsOutstanding) w.put_bit(1 - b);
}

void renorm(StreamCabacEncoder& e, BitWriter& w) {  // RenormE, Figure 9-7
    while (e.codIRange < 256) {
        // Below 256 the top bit is settled as 0, from 512 on as 1; between them a later carry
        // decides, so the bit is only counted.
        if (e.codILow < 256) {
            put_bit(e, w, 0);
        } else if (e.codILow >= 512) {
            e.codILow -= 512;
            put_bit(e, w, 1);
        } else {
            e.codILow -= 256;
            ++e.bitsOutstanding;
        }
        e.codIRange <<= 1;
        e.codILow <<= 1;
    }
}

// Unavailable, or available with a property: the usual pair of condTermFlag cases.
struct MbNeighbours {
    const WrittenMb* a;
    const WrittenMb* b;
};

// Looks one sample left of and one above the macroblock's top-left luma sample. The pointers refer
// into g.mbs, so it must not be resized while they are in use.
MbNeighbours mb_neighbours(const MbGeometry& g, int32_t addr) {
    const NeighbourLocation a = g.luma(addr, -1, 0), b = g.luma(addr, 0, -1);
    return {a.available ? &g.mbs[a.mb_addr] : nullptr, b.available ? &g.mbs[b.mb_addr] : nullptr};
}

void encode_unary_qp_delta(StreamCabacEncoder& e, BitWriter& w, int mb_qp_delta) {
    // Table 9-3 mapping, then unary bins: ctxIdxInc 0/1 for the first, 2 then 3 for the rest.
    const int k = mb_qp_delta > 0 ? 2 * mb_qp_delta - 1 : -2 * mb_qp_delta;
    // A delta of -1 maps to k = 2 and gives bins 1, 1, 0; a delta of 0 gives the single bin 0.
    for (int i = 0; i <= k; ++i) {
        const int inc = i == 0 ? (e.last_mb_qp_delta != 0 ? 1 : 0) : i == 1 ? 2 : 3;
        cabac_encode_decision(e, w, kCtxIdxMbQpDelta + inc, i < k ? 1 : 0);
    }
    e.last_mb_qp_delta = mb_qp_delta;
}

// coeff_abs_level_minus1 (UEG0, uCoff 14) and coeff_sign_flag for the levels of one block,
// highest scan position first (clause 9.3.2.3, ctxIdxInc of clause 9.3.3.1.3).
void encode_levels(StreamCabacEncoder& e, BitWriter& w, const int32_t* levels, const int* pos, int count,
                   int abs_ctx, int gt1_cap) {
    // Counts of the levels already coded in this block with magnitude 1 and above 1; they choose
    // the contexts. Once a larger level has been coded, the first bin stays at increment 0.
    int eq1 = 0, gt1 = 0;
    for (int i = count - 1; i >= 0; --i) {
        const int32_t level = levels[pos[i]];
        // Every level here is nonzero, so the subtraction cannot wrap; the 64-bit negation covers
        // INT32_MIN.
        const uint32_t abs_minus1 = static_cast<uint32_t>(level < 0 ? -static_cast<int64_t>(level) : level) - 1;
        const int first_inc = gt1 != 0 ? 0 : std::min(4, 1 + eq1);
        const int other_inc = 5 + std::min(gt1_cap, gt1);
        const uint32_t prefix = std::min<uint32_t>(abs_minus1, 14);
        // An abs_minus1 of 3 gives 1, 1, 1, 0. From 14 on there are fourteen ones and no closing
        // zero, which announces the suffix.
        for (uint32_t b = 0; b < 14 && b <= prefix; ++b)
            cabac_encode_decision(e, w, abs_ctx + (b == 0 ? first_inc : other_inc), b < prefix ? 1 : 0);
        if (abs_minus1 >= 14) {
            // k-th order Exp-Golomb suffix with k = 0 (clause 9.3.2.3), bypass coded.
            uint32_t suf = abs_minus1 - 14;
            // Level 17 has abs_minus1 16 and suf 2: one prefix 1, the closing 0, then the
            // remaining 1 in one bit, so 1, 0, 1.
            int k = 0;
            while (suf >= (1u << k)) {
                cabac_encode_bypass(e, w, 1);
                suf -= 1u << k;
                ++k;
            }
            cabac_encode_bypass(e, w, 0);
            while (k-- > 0) cabac_encode_bypass(e, w, (suf >> k) & 1);
        }
        cabac_encode_bypass(e, w, level < 0);
        if (abs_minus1 == 0)
            ++eq1;
        else
            ++gt1;
    }
}

// Significance map and levels of one block (clause 7.3.5.3.3) of num_coeff coded positions.
// sig_inc / last_inc give the ctxIdxInc per coded position.
template <typename SigInc, typename LastInc>
void encode_block(StreamCabacEncoder& e, BitWriter& w, const int32_t* levels, int num_coeff, int sig_ctx, int last_ctx,
                  int abs_ctx, int gt1_cap, SigInc sig_inc, LastInc last_inc) {
    int pos[64];
    int count = 0;
    for (int k = 0; k < num_coeff; ++k)
        if (levels[k] != 0) pos[count++] = k;
    // Needs at least one nonzero level, otherwise the index is -1; the chroma callers test
    // any_nonzero() first, and luma relies on the coded_block_pattern bit.
    const int last = pos[count - 1];
    // The final position gets no bins: if no earlier coefficient was marked last, it must be the
    // last one. With four positions, levels 5, 0, 0, -1 give significance 1 with last 0, then
    // significance 0, 0, and nothing for the -1.
    for (int k = 0; k < num_coeff - 1; ++k) {
        const int sig = levels[k] != 0;
        cabac_encode_decision(e, w, sig_ctx + sig_inc(k), sig);
        if (sig) {
            cabac_encode_decision(e, w, last_ctx + last_inc(k), k == last);
            if (k == last) break;
        }
    }
    encode_levels(e, w, levels, pos, count, abs_ctx, gt1_cap);
}

bool any_nonzero(const int32_t* levels, int n) {
    for (int k = 0; k < n; ++k)
        if (levels[k]) return true;
    return false;
}

// condTermFlagN of coded_block_flag for an intra macroblock (clause 9.3.3.1.1.9).
int cbf_cond(const MbGeometry& g, const NeighbourLocation& n, int bit) {
    // Intra rule: a missing neighbour counts as coded, and so does I_PCM, which carries no flags
    // of its own.
    if (!n.available) return 1;
    const WrittenMb& m = g.mbs[n.mb_addr];
    if (m.pcm) return 1;
    return (m.coded_block_flags >> bit) & 1;
}

void write_mb_prefix(StreamCabacEncoder& e, BitWriter& w, MbGeometry& g, int32_t addr, const MacroblockDesc& mb,
                     const MbNeighbours& nb) {
    // One flag serves a macroblock pair and goes out with the top (even) address, so both
    // descriptions of a pair must agree on it.
    if (g.mbaff() && (addr & 1) == 0) {
        int inc = 0;
        for (int kind : {NB_A, NB_B}) {
            const int32_t p = g.pair_neighbour(addr, kind);
            if (p >= 0 && g.mbs[p].field) ++inc;
        }
        cabac_encode_decision(e, w, kCtxIdxMbFieldDecodingFlag + inc, mb.mb_field_decoding_flag);
    }
    // mb_type, I slice (clause 9.3.2.5): first bin ctxIdxInc counts neighbours that are not I_NxN.
    const int inc = (nb.a && nb.a->pcm ? 1 : 0) + (nb.b && nb.b->pcm ? 1 : 0);
    cabac_encode_decision(e, w, kCtxIdxMbTypeI + inc, mb.pcm ? 1 : 0);
}

void write_pcm(StreamCabacEncoder& e, BitWriter& w, const MbGeometry& g, const MacroblockDesc& mb) {
    cabac_encode_terminate(e, w, 1);  // I_PCM: the second bin of mb_type, then flush
    w.align_with(0);                  // pcm_alignment_zero_bit
    for (int i = 0; i < 256; ++i) w.put(mb.pcm_luma[i], 10);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8 * g.mb_height_c(); ++i) w.put(mb.pcm_chroma[c][i], 10);
    // Restarts low and range after the raw samples; the contexts in e.ctx keep their adapted
    // states.
    cabac_init_encoder(e);
    e.last_mb_qp_delta = 0;
}

void write_cbp(StreamCabacEncoder& e, BitWriter& w, const MbGeometry& g, int32_t addr, int cbp, const MbNeighbours& nb) {
    // Luma prefix (clause 9.3.3.1.1.4): condTermFlagN = 1 when the 8x8 block is available, not
    // I_PCM, and its bit is 0.
    for (int b8 = 0; b8 < 4; ++b8) {
        const int x = (b8 % 2) * 8, y = (b8 / 2) * 8;
        int cond[2];
        const NeighbourLocation loc[2] = {g.luma(addr, x - 1, y), g.luma(addr, x, y - 1)};
        for (int k = 0; k < 2; ++k) {
            const NeighbourLocation& n = loc[k];
            if (!n.available) {
                cond[k] = 0;
                continue;
            }
            // Maps the neighbouring sample to its 8x8 block: xW = 15, yW = 3 gives block 1.
            const int b8n = 2 * (n.yW / 8) + n.xW / 8;
            if (n.mb_addr == addr) {
                // Left and upper blocks of the same macroblock come earlier in the loop, and their
                // bits are read from cbp because g.mbs receives it only after this function.
                cond[k] = ((cbp >> b8n) & 1) == 0;
            } else {
                const WrittenMb& m = g.mbs[n.mb_addr];
                cond[k] = !m.pcm && ((m.cbp >> b8n) & 1) == 0;
            }
        }
        cabac_encode_decision(e, w, kCtxIdxCbpLuma + cond[0] + 2 * cond[1], (cbp >> b8) & 1);
    }
    auto chroma_cond = [&](const WrittenMb* n, int need) -> int {
        if (!n) return 0;
        // I_PCM adds 1 here but 0 for luma above: both treat it as fully coded, as the luma
        // condition asks for a bit that is 0.
        if (n->pcm) return 1;
        return need == 1 ? (n->cbp >> 4) != 0 : (n->cbp >> 4) == 2;
    };
    // 0 is no chroma residual, 1 is DC only, 2 is DC and AC; a pattern of 47 has all four luma
    // bits and chroma 2.
    const int chroma = cbp >> 4;
    cabac_encode_decision(e, w, kCtxIdxCbpChroma + chroma_cond(nb.a, 1) + 2 * chroma_cond(nb.b, 1), chroma != 0);
    if (chroma)
        cabac_encode_decision(e, w, kCtxIdxCbpChromaBin1 + chroma_cond(nb.a, 2) + 2 * chroma_cond(nb.b, 2), chroma == 2);
}

void write_residual(StreamCabacEncoder& e, BitWriter& w, MbGeometry& g, int32_t addr, const MacroblockDesc& mb) {
    WrittenMb& cur = g.mbs[addr];
    const bool field = mb.mb_field_decoding_flag != 0;
    const int cbp = mb.coded_block_pattern;
    for (int b8 = 0; b8 < 4; ++b8) {
        if (!(cbp & (1 << b8))) continue;
        // ctxBlockCat 5 carries no coded_block_flag in 4:2:0 streams: the block must be coded.
        const ResidualCtxIdx& c = kLuma8x8Ctx;
        const uint8_t* sig_tab = field ? kSigCoeffCtxInc8x8Field : kSigCoeffCtxInc8x8Frame;
        encode_block(e, w, mb.luma[b8], 64, field ? c.significant_field : c.significant_frame, field ? c.last_field : c.last_frame,
                     c.abs_level, 4, [&](int k) { return sig_tab[k]; },
                     [&](int k) { return kLastCoeffCtxInc8x8[k]; });
    }
    if (cbp >> 4) {
        for (int comp = 0; comp < 2; ++comp) {
            const ResidualCtxIdx& c = kChromaDcCtx;
            // coded_block_flags keeps chroma DC in bits 0 and 1, Cb AC in bits 2 to 5 and Cr AC in
            // bits 10 to 13.
            const int inc = cbf_cond(g, g.chroma(addr, -1, 0), comp) + 2 * cbf_cond(g, g.chroma(addr, 0, -1), comp);
            const bool coded = any_nonzero(mb.chroma_dc[comp], 4);
            cabac_encode_decision(e, w, c.coded_block_flag + inc, coded);
            if (!coded) continue;
            cur.coded_block_flags |= 1u << comp;
            encode_block(e, w, mb.chroma_dc[comp], 4, field ? c.significant_field : c.significant_frame,
                         field ? c.last_field : c.last_frame, c.abs_level, 3, [](int k) { return std::min(k, 2); },
                         [](int k) { return std::min(k, 2); });
        }
    }
    if ((cbp >> 4) == 2) {
        for (int comp = 0; comp < 2; ++comp) {
            for (int blk = 0; blk < 4; ++blk) {
                const ResidualCtxIdx& c = kChromaAcCtx;
                const int x = 4 * (blk % 2), y = 4 * (blk / 2);
                auto cond = [&](const NeighbourLocation& n) {
                    if (n.available && n.mb_addr == addr) {
                        const int nblk = 2 * (n.yW / 4) + n.xW / 4;
                        return static_cast<int>((cur.coded_block_flags >> (2 + 8 * comp + nblk)) & 1);
                    }
                    return cbf_cond(g, n, 2 + 8 * comp + 2 * (n.yW / 4) + n.xW / 4);
                };
                const int inc = cond(g.chroma(addr, x - 1, y)) + 2 * cond(g.chroma(addr, x, y - 1));
                const int32_t* levels = mb.chroma_ac[comp][blk];
                const bool coded = any_nonzero(levels, 15);
                cabac_encode_decision(e, w, c.coded_block_flag + inc, coded);
                if (!coded) continue;
                cur.coded_block_flags |= 1u << (2 + 8 * comp + blk);
                encode_block(e, w, levels, 15, field ? c.significant_field : c.significant_frame, field ? c.last_field : c.last_frame,
                             c.abs_level, 4, [](int k) { return k; }, [](int k) { return k; });
            }
        }
    }
}

}  // namespace

void cabac_init_contexts(StreamCabacEncoder& e, int slice_qp) {
    const int qp = std::clamp(slice_qp, 0, 51);
    for (int i = 0; i < 1024; ++i) {
        const int m = kCabacInitI[i][0], n = kCabacInitI[i][1];
        // Clamping to 1..126 keeps pStateIdx within 0..62. Values 63 and 64 both give state 0,
        // with valMPS 0 and 1.
        const int pre = std::clamp(((m * qp) >> 4) + n, 1, 126);
        e.ctx[i] = pre <= 63 ? StreamCabacContext{static_cast<uint8_t>(63 - pre), 0}
                             : StreamCabacContext{static_cast<uint8_t>(pre - 64), 1};
    }
}

// Leaves the contexts and last_mb_qp_delta alone, so a new slice has to reset those separately.
void cabac_init_encoder(StreamCabacEncoder& e) {
    e.codILow = 0;
    e.codIRange = 510;
    e.firstBitFlag = 1;
    e.bitsOutstanding = 0;
}

void cabac_encode_decision(StreamCabacEncoder& e, BitWriter& w, int ctx_idx, int bin) {
    StreamCabacContext& c = e.ctx[ctx_idx];
    // Bits 6 and 7 of a range from 256 to 510 pick the column: 510 gives 3, 256 gives 0.
    const uint32_t rLPS = kRangeTabLps[c.pStateIdx][(e.codIRange >> 6) & 3];
    e.codIRange -= rLPS;
    if (bin != c.valMPS) {
        e.codILow += e.codIRange;
        e.codIRange = rLPS;
        // Has to precede the state change below, since the flip depends on the old state being 0.
        if (c.pStateIdx == 0) c.valMPS = static_cast<uint8_t>(1 - c.valMPS);
        c.pStateIdx = kTransIdxLps[c.pStateIdx];
    } else {
        c.pStateIdx = kTransIdxMps[c.pStateIdx];
    }
    renorm(e, w);
}

void cabac_encode_bypass(StreamCabacEncoder& e, BitWriter& w, int bin) {
    e.codILow <<= 1;
    if (bin) e.codILow += e.codIRange;
    if (e.codILow >= 1024) {
        put_bit(e, w, 1);
        e.codILow -= 1024;
    } else if (e.codILow < 512) {
        put_bit(e, w, 0);
    } else {
        e.codILow -= 512;
        ++e.bitsOutstanding;
    }
}

void cabac_encode_terminate(StreamCabacEncoder& e, BitWriter& w, int bin) {
    e.codIRange -= 2;
    if (!bin) {
        renorm(e, w);
        return;
    }
    e.codILow += e.codIRange;
    // EncodeFlush (Figure 9-12): the final bit written acts as rbsp_stop_one_bit.
    e.codIRange = 2;
    // From range 2 this runs exactly seven rounds, and the two lines below add three bits.
    renorm(e, w);
    put_bit(e, w, (e.codILow >> 9) & 1);
    w.put(((e.codILow >> 7) & 3) | 1, 2);
}

int64_t cabac_pending_bits(const StreamCabacEncoder& e, const BitWriter& w) {
    // Length the stream would have after a terminating bin of 1: seven renorm() rounds plus three
    // flush bits make 10. The count is one too high while firstBitFlag is set.
    return w.bit_count + e.bitsOutstanding + 10;
}

void write_cabac_macroblock(StreamCabacEncoder& e, BitWriter& w, MbGeometry& g, int32_t mb_addr, const MacroblockDesc& mb) {
    WrittenMb& cur = g.mbs[mb_addr];
    cur = WrittenMb{};
    cur.field = mb.mb_field_decoding_flag;
    const MbNeighbours nb = mb_neighbours(g, mb_addr);
    write_mb_prefix(e, w, g, mb_addr, mb, nb);
    if (mb.pcm) {
        cur.pcm = 1;
        write_pcm(e, w, g, mb);
        return;
    }
    const int t8_inc = (nb.a && nb.a->transform_8x8 ? 1 : 0) + (nb.b && nb.b->transform_8x8 ? 1 : 0);
    cabac_encode_decision(e, w, kCtxIdxTransformSize8x8Flag + t8_inc, 1);
    cur.transform_8x8 = 1;
    for (int b = 0; b < 4; ++b) {
        // A flag of 0 is followed by the three-bit remaining mode, lowest bit first: 6 goes out as
        // 0, 1, 1.
        cabac_encode_decision(e, w, kCtxIdxPrevIntraPredModeFlag, mb.prev_intra8x8_pred_mode_flag[b]);
        if (!mb.prev_intra8x8_pred_mode_flag[b])
            for (int i = 0; i < 3; ++i) cabac_encode_decision(e, w, kCtxIdxRemIntraPredMode, (mb.rem_intra8x8_pred_mode[b] >> i) & 1);
    }
    // intra_chroma_pred_mode: truncated unary, cMax 3 (clause 9.3.3.1.1.8).
    auto chroma_cond = [](const WrittenMb* n) { return n && !n->pcm && n->chroma_pred_mode != 0 ? 1 : 0; };
    const int mode = mb.intra_chroma_pred_mode;
    cabac_encode_decision(e, w, kCtxIdxIntraChromaPredMode + chroma_cond(nb.a) + chroma_cond(nb.b), mode > 0);
    // Mode 1 gives bins 1, 0; mode 2 gives 1, 1, 0; mode 3 gives 1, 1, 1 without a closing zero.
    for (int i = 1; i < 3 && i <= mode; ++i) cabac_encode_decision(e, w, kCtxIdxIntraChromaPredMode + 3, mode > i);
    cur.chroma_pred_mode = mode;

    write_cbp(e, w, g, mb_addr, mb.coded_block_pattern, nb);
    cur.cbp = mb.coded_block_pattern;
    if (mb.coded_block_pattern == 0) {
        // No mb_qp_delta is coded without residual, so the next macroblock must see 0 when it
        // picks its context.
        e.last_mb_qp_delta = 0;
        return;
    }
    encode_unary_qp_delta(e, w, mb.mb_qp_delta);
    write_residual(e, w, g, mb_addr, mb);
}
