#include "cabac/cabac_residual.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "cabac/cabac_engine.h"
#include "common/error_codes.h"
#include "tables/h264_tables.h"

namespace {

// Level context state of a block (clause 9.3.3.1.3), as the two models it selects, given as
// byte offsets from the block type's level_first row (its level_other row follows at a fixed
// distance). `first`, the model of the first bin, is 1 + the number of levels equal to 1 (at
// most 4) while no level greater than 1 has been decoded, and 0 after; `other`, the model of
// the later prefix bins, is the level_other row + the number of levels greater than 1, at
// most kMaxOtherInc (4, or 3 for chroma DC). Both are updated arithmetically, so that the
// models of the next level are known a few operations after a bin instead of a table load.
constexpr uint32_t kOtherRowDistance = offsetof(CabacResidualContexts, level_other) - offsetof(CabacResidualContexts, level_first);
struct LevelContext {
    uint32_t first = 1;
    uint32_t other = kOtherRowDistance;
};

// uCoff of coeff_abs_level_minus1 (UEG0, clause 9.3.2.3): the length of the truncated unary
// prefix, after which an Exp-Golomb suffix follows.
constexpr int32_t kAbsLevelUCoff = 14;

// coeff_abs_level_minus1 + 1 of the next coefficient (UEG0, uCoff 14), or -1 when the
// Exp-Golomb suffix is over-long. `lev` is the block type's level_first row, `lc` the
// block's level context state.
template <int kMaxOtherInc, class E>
inline int32_t decode_abs_level(E* e, CabacContextModel* lev, LevelContext& lc) {
    if (!decode_decision(e, lev + lc.first)) {
        lc.first += lc.first - 1u < 3u;  // 1..3 count up to 4; 4 and 0 stay
        return 1;
    }
    CabacContextModel* o = lev + lc.other;
    lc.first = 0;
    lc.other += lc.other < kOtherRowDistance + kMaxOtherInc;
    int32_t prefix = 1;
    while (prefix < kAbsLevelUCoff && decode_decision(e, o)) ++prefix;
    if (prefix < kAbsLevelUCoff) return prefix + 1;
    const int32_t suffix = decode_bypass_exp_golomb(e);
    return suffix < 0 ? -1 : kAbsLevelUCoff + 1 + suffix;
}

// Signed level with coeff_sign_flag (bypass, 1 = negative); 0 flags an invalid level.
template <int kMaxOtherInc, class E>
inline int32_t decode_level(E* e, CabacContextModel* lev, LevelContext& lc) {
    const int32_t abs_level = decode_abs_level<kMaxOtherInc>(e, lev, lc);
    if (abs_level < 0) return 0;
    const int32_t neg = -decode_bypass(e);  // the sign is applied without a branch on its bin
    return (abs_level ^ neg) - neg;
}

// Dequantisation. Products are formed in 64 bits and truncated, so that damaged levels
// wrap instead of overflowing; valid streams never come near the limits.
// Luma 8x8 (clause 8.5.13.1), per = qP / 6: shift is per - 6 (kShiftLeft) or 6 - per, with
// round 2^(5 - per) (from luma8x8_shift, once per block).
struct Luma8x8Shift {
    int shift;
    int64_t round;
};
template <bool kShiftLeft>
inline Luma8x8Shift luma8x8_shift(int per) {
    if constexpr (kShiftLeft) return {per - 6, 0};
    else return {6 - per, int64_t{1} << (5 - per)};
}
template <bool kShiftLeft>
inline int32_t scale_luma(int32_t level, int32_t ls, Luma8x8Shift sh) {
    const int64_t p = static_cast<int64_t>(level) * ls;
    if constexpr (kShiftLeft) return static_cast<int32_t>(static_cast<uint64_t>(p) << sh.shift);
    else return static_cast<int32_t>((p + sh.round) >> sh.shift);
}
// Chroma AC (clause 8.5.12.1).
template <bool kShiftLeft>
inline int32_t scale_chroma_ac(int32_t level, int32_t ls, int per) {
    const int64_t p = static_cast<int64_t>(level) * ls;
    if constexpr (kShiftLeft) return static_cast<int32_t>(p * (int64_t{1} << (per - 4)));
    else return static_cast<int32_t>((p + (int64_t{1} << (3 - per))) >> (4 - per));
}

// Scan position i (0..62) of an 8x8 block: the models of its significant_coeff_flag and
// last_significant_coeff_flag (Table 9-43) as byte offsets from the block type's significance
// row, and its coefficient index in the transform's order.
struct Luma8x8Position {
    uint8_t sig, last, coeff, unused;
};
// Distance from a block type's significance row to its last_significant_coeff_flag row.
constexpr size_t kLastRowDistance = offsetof(CabacResidualContexts, last_frame) - offsetof(CabacResidualContexts, significant_frame);
static_assert(offsetof(CabacResidualContexts, last_field) - offsetof(CabacResidualContexts, significant_field) == kLastRowDistance);
static_assert(sizeof(CabacContextModel) == 1 && kLastRowDistance + 15 < 256);

// Entry 63 holds only the coefficient index of the last position (it has no flags); its
// model offsets are those of position 0, read ahead and not used.
template <bool kField>
constexpr std::array<Luma8x8Position, 64> make_luma8x8_positions() {
    std::array<Luma8x8Position, 64> t{};
    for (int i = 0; i < 64; ++i) {
        const int f = i < 63 ? i : 0;
        t[i].sig = kField ? kSigCoeffCtxInc8x8Field[f] : kSigCoeffCtxInc8x8Frame[f];
        t[i].last = static_cast<uint8_t>(kLastRowDistance + kLastCoeffCtxInc8x8[f]);
        t[i].coeff = kField ? kFieldScan8x8[i] : kZigzag8x8Frame[i];
    }
    return t;
}
template <bool kField>
alignas(64) inline constexpr std::array<Luma8x8Position, 64> kLuma8x8Positions = make_luma8x8_positions<kField>();

// Keeps a value computed where it stands: the compiler may not move its computation into the
// branches that use it.
template <class T>
inline void compute_here(T& v) {
    __asm__("" : "+r"(v));
}

// One 8x8 luma block (ctxBlockCat 5): significance map over scan positions 0..62, collected
// as a list of coefficient indices, then the levels from the highest position down, each
// stored dequantised at its index; zero coefficients cost one bin and nothing else.
template <bool kField, bool kShiftLeft>
bool read_luma8x8(CabacEngine* engine, CabacResidualContexts* c, const int32_t* ls, int per, int32_t* out) {
    uint8_t coeffs[64];  // coefficient indices of the significant coefficients, in scan order
    // The decoding state is kept in locals so that coefficient stores cannot force it back to
    // memory; the stream fields are only read when bytes are fetched.
    CabacCore local = cabac_core_load(engine);
    CabacCore* e = &local;
    CabacContextModel* sig = kField ? c->significant_field[CABAC_BLK_LUMA8x8] : c->significant_frame[CABAC_BLK_LUMA8x8];
    const Luma8x8Position* p = kLuma8x8Positions<kField>.data();
    const Luma8x8Position* const end = p + 63;
    uint8_t* w = coeffs;
    // The models of both successors of a significance bin (its last flag, the next position's
    // flag) are addressed before the bin is known, so that a mispredicted bin costs no further
    // table loads on the path taken.
    CabacContextModel* here = sig + p->sig;
    for (;;) {
        CabacContextModel* next = sig + p[1].sig;
        CabacContextModel* last = sig + p->last;
        compute_here(next);
        compute_here(last);
        if (decode_decision(e, here)) {
            *w++ = p->coeff;
            if (decode_decision(e, last)) break;
        }
        here = next;
        if (++p == end) {
            // Reached without a last flag: position 63 is significant.
            *w++ = p->coeff;
            break;
        }
    }

    CabacContextModel* lev = c->level_first[CABAC_BLK_LUMA8x8];
    const Luma8x8Shift sh = luma8x8_shift<kShiftLeft>(per);
    LevelContext lc;
    bool ok = true;
    do {
        const int k = *--w;
        const int32_t level = decode_level<4>(e, lev, lc);
        if (level == 0) {
            ok = false;
            break;
        }
        out[k] = scale_luma<kShiftLeft>(level, ls[k], sh);
    } while (w != coeffs);
    cabac_core_store(local, engine);
    return ok;
}

using Luma8x8Reader = bool (*)(CabacEngine*, CabacResidualContexts*, const int32_t*, int, int32_t*);
constexpr Luma8x8Reader kLuma8x8Readers[2][2] = {
    {read_luma8x8<false, false>, read_luma8x8<false, true>},
    {read_luma8x8<true, false>, read_luma8x8<true, true>},
};

// condTermFlagN of a chroma coded_block_flag (clause 9.3.3.1.1.9): 1 for an unavailable
// neighbour (the current macroblock is intra) or an I_PCM one, else the neighbour block's flag.
inline int cbf_cond(const MbTables& tables, int avail, int addr, int bit) {
    if (!avail) return 1;
    const MacroblockRecord* n = tables.mb_records + addr;
    if (n->mb_type == MB_TYPE_IPCM) return 1;
    return static_cast<int>((n->coded_block_flags >> bit) & 1);
}

// One 2x2 chroma DC block (ctxBlockCat 3) into levels c0..c3 (raster order); false on an
// invalid level.
bool read_chroma_dc_levels(CabacEngine* e, CabacResidualContexts* c, bool field, int32_t levels[4]) {
    CabacContextModel* sig = field ? c->significant_field[CABAC_BLK_CHROMA_DC] : c->significant_frame[CABAC_BLK_CHROMA_DC];
    CabacContextModel* last = field ? c->last_field[CABAC_BLK_CHROMA_DC] : c->last_frame[CABAC_BLK_CHROMA_DC];
    uint8_t pos[4];
    int n = 0;
    int i = 0;
    for (; i < 3; ++i) {
        if (decode_decision(e, &sig[i])) {
            pos[n++] = static_cast<uint8_t>(i);
            if (decode_decision(e, &last[i])) break;
        }
    }
    if (i == 3) pos[n++] = 3;
    LevelContext lc;
    while (n > 0) {
        const int k = pos[--n];
        levels[k] = decode_level<3>(e, c->level_first[CABAC_BLK_CHROMA_DC], lc);
        if (levels[k] == 0) return false;
    }
    return true;
}

// Inverse 2x2 transform and DC scaling (clause 8.5.11): dcC = ((f * L) << per) >> 5.
void store_chroma_dc(WorkerContext* ctx, int comp, const int32_t c[4], int32_t ls, int per) {
    const int64_t f[4] = {
        int64_t{c[0]} + c[1] + c[2] + c[3],  // row 0, column 0
        int64_t{c[0]} - c[1] + c[2] - c[3],  // row 0, column 1
        int64_t{c[0]} + c[1] - c[2] - c[3],  // row 1, column 0
        int64_t{c[0]} - c[1] - c[2] + c[3],  // row 1, column 1
    };
    for (int k = 0; k < 4; ++k) {
        const int64_t scaled = (f[k] * ls * (int64_t{1} << per)) >> 5;
        chroma_block_coeffs(ctx, comp, k & 1, k >> 1)[0] = static_cast<int32_t>(scaled);
    }
}

// One chroma AC block (ctxBlockCat 4): scan positions 1..15, position j using ctxIdxInc j - 1
// (stored at array entry j).
template <bool kField, bool kShiftLeft>
bool read_chroma_ac(CabacEngine* engine, CabacResidualContexts* c, const int32_t* ls, int per, int32_t* out) {
    CabacCore local = cabac_core_load(engine);
    CabacCore* e = &local;
    CabacContextModel* sig = kField ? c->significant_field[CABAC_BLK_CHROMA_AC] : c->significant_frame[CABAC_BLK_CHROMA_AC];
    CabacContextModel* last = kField ? c->last_field[CABAC_BLK_CHROMA_AC] : c->last_frame[CABAC_BLK_CHROMA_AC];
    const uint8_t* scan = kField ? kFieldScan4x4 : kZigzag4x4Frame;
    uint8_t pos[16];
    int n = 0;
    int j = 1;
    for (; j < 15; ++j) {
        if (decode_decision(e, &sig[j])) {
            pos[n++] = static_cast<uint8_t>(j);
            if (decode_decision(e, &last[j])) break;
        }
    }
    if (j == 15) pos[n++] = 15;
    CabacContextModel* lev = c->level_first[CABAC_BLK_CHROMA_AC];
    LevelContext lc;
    bool ok = true;
    while (n > 0) {
        const int k = scan[pos[--n]];
        const int32_t level = decode_level<4>(e, lev, lc);
        if (level == 0) {
            ok = false;
            break;
        }
        out[k] = scale_chroma_ac<kShiftLeft>(level, ls[k], per);
    }
    cabac_core_store(local, engine);
    return ok;
}

using ChromaAcReader = bool (*)(CabacEngine*, CabacResidualContexts*, const int32_t*, int, int32_t*);
constexpr ChromaAcReader kChromaAcReaders[2][2] = {
    {read_chroma_ac<false, false>, read_chroma_ac<false, true>},
    {read_chroma_ac<true, false>, read_chroma_ac<true, true>},
};

bool invalid_residual(SliceContext* slice) {
    record_error(slice->slice_error, ERR_COEFF_TOKEN);
    return false;
}

}  // namespace

bool read_cabac_luma_residual(WorkerContext* ctx, int cbp, int qp) {
    SliceContext* slice = ctx->slice;
    const bool field = ctx->tables->mb_records[slice->CurrMbAddr].mb_field_decoding_flag != 0;
    const int per = qp / 6;
    const int32_t* ls = ctx->scaling.level_scale_8x8[qp % 6];
    const Luma8x8Reader read = kLuma8x8Readers[field][per >= 6];
    for (int b8 = 0; b8 < 4; ++b8) {
        if (!((cbp >> b8) & 1)) continue;
        int32_t* out = ctx->luma_coeffs + ((b8 & 1) * 2 + (b8 >> 1)) * 64;
        if (!read(&slice->cabac, slice->residual_contexts, ls, per, out))
            return invalid_residual(slice);
    }
    return true;
}

bool read_cabac_chroma_residual(WorkerContext* ctx, int cbp) {
    MbTables& tables = *ctx->tables;
    SliceContext* slice = ctx->slice;
    CabacEngine* e = &slice->cabac;
    CabacResidualContexts* c = slice->residual_contexts;
    MacroblockRecord* mb = tables.mb_records + slice->CurrMbAddr;
    const ChromaBlockNeighbours& nb = tables.chroma_block_neighbours[slice->CurrMbAddr];
    const bool field = mb->mb_field_decoding_flag != 0;
    const int offsets[2] = {ctx->mode->chroma_qp_index_offset, ctx->mode->second_chroma_qp_index_offset};
    int qpc[2];
    for (int comp = 0; comp < 2; ++comp) qpc[comp] = chroma_qp_prime(slice->QPY, offsets[comp]);

    for (int comp = 0; comp < 2; ++comp) {
        const int bit = kCbfChromaDcBit + comp;
        const int inc = cbf_cond(tables, nb.avail[0][0], nb.addr[0][0], bit) +
                        2 * cbf_cond(tables, nb.avail[0][1], nb.addr[0][1], bit);
        int32_t* levels = slice->chroma_dc_levels;
        levels[0] = levels[1] = levels[2] = levels[3] = 0;
        if (decode_decision(e, &c->coded_block_flag[CABAC_BLK_CHROMA_DC][inc])) {
            mb->coded_block_flags |= uint64_t{1} << bit;
            if (!read_chroma_dc_levels(e, c, field, levels)) return invalid_residual(slice);
        }
        store_chroma_dc(ctx, comp, levels, ctx->scaling.level_scale_4x4[comp][qpc[comp] % 6][0], qpc[comp] / 6);
    }
    if (cbp < 32) return true;

    for (int comp = 0; comp < 2; ++comp) {
        const int per = qpc[comp] / 6;
        const int32_t* ls = ctx->scaling.level_scale_4x4[comp][qpc[comp] % 6];
        const ChromaAcReader read = kChromaAcReaders[field][per >= 4];
        const int base = kCbfChromaAcBit + 16 * comp;
        for (int k = 0; k < 4; ++k) {
            const int left = base + ((nb.left_xy[k][0] >> 2) & 1) + 4 * ((nb.left_xy[k][1] >> 2) & 1);
            const int top = base + ((nb.top_xy[k][0] >> 2) & 1) + 4 * ((nb.top_xy[k][1] >> 2) & 1);
            const int inc = cbf_cond(tables, nb.avail[k][0], nb.addr[k][0], left) +
                            2 * cbf_cond(tables, nb.avail[k][1], nb.addr[k][1], top);
            if (!decode_decision(e, &c->coded_block_flag[CABAC_BLK_CHROMA_AC][inc])) continue;
            const int bx = k & 1, by = k >> 1;
            mb->coded_block_flags |= uint64_t{1} << (base + bx + 4 * by);
            if (!read(e, c, ls, per, chroma_block_coeffs(ctx, comp, bx, by))) return invalid_residual(slice);
        }
    }
    return true;
}
