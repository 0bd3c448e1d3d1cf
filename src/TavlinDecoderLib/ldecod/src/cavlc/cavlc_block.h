// One CAVLC residual block (H.264 clause 9.2): coeff_token, levels, total_zeros, run_before.
#pragma once
#include <cstdint>

#include "cavlc/cavlc_reader.h"
#include "cavlc/cavlc_vlc.h"
#include "frame/slice_context.h"

// The block readers are inlined into the macroblock loops, which keep the reader in a local
// copy: the coefficient stores then cannot alias its state.
#define CAVLC_INLINE inline __attribute__((always_inline))

// H.264 clause 9.2.2.1 bounds level_prefix by 11 + BitDepth; these streams are 10-bit. A longer
// run of zero bits is damaged data (and would otherwise be unbounded).
constexpr int kMaxLevelPrefix = 21;

// The code lists a block is parsed with.
struct BlockCodes {
    int32_t max_num_coeff;
    const VlcTable* total_zeros;  // by tzVlcIndex - 1
    int32_t token_error;          // code recorded when a codeword matches nothing
};

inline constexpr uint8_t kNcClass[8] = {0, 0, 1, 1, 2, 2, 2, 2};

// coeff_token of a luma or chroma AC block by nC (Table 9-5). length 0: no codeword.
CAVLC_INLINE VlcEntry read_coeff_token(CavlcReader& r, int nC) {
    const CavlcTables& t = cavlc_tables();
    if (nC >= 8) {
        reader_ensure(r, 6);
        return flc_lookup(t.coeff_token_flc, reader_peek32(r));
    }
    reader_ensure(r, 16);
    return vlc_lookup(t.coeff_token[kNcClass[nC]], reader_peek32(r));
}

// coeff_token of a 4:2:2 chroma DC block (nC = -2).
CAVLC_INLINE VlcEntry read_chroma_dc_token(CavlcReader& r) {
    reader_ensure(r, 16);
    return vlc_lookup(cavlc_tables().coeff_token_chroma_dc, reader_peek32(r));
}

// One level decoded bit by bit (clause 9.2.2.1), for codes the level tables do not hold; the
// caller has ensured 24 bits. `bump` is 2 for the first level after fewer than three trailing
// ones. Updates suffix_length; false on an over-long level_prefix (code 13).
CAVLC_INLINE bool read_level_bitwise(CavlcReader& r, int& suffix_length, int32_t bump, int32_t& level) {
    const uint32_t window = reader_peek32(r);
    const int level_prefix = window ? __builtin_clz(window) : 32;
    int32_t level_code;
    if (level_prefix < 14) {
        // Prefix, its 1 bit and the suffix lie in the 24 bits held.
        const int len = level_prefix + 1 + suffix_length;
        level_code = (level_prefix << suffix_length) +
                     static_cast<int32_t>((window >> (32 - len)) & ((1u << suffix_length) - 1u));
        reader_skip(r, len);
    } else {
        if (level_prefix > kMaxLevelPrefix) {
            record_error(*r.slice_error, ERR_COEFF_TOKEN);
            return false;
        }
        reader_skip(r, level_prefix + 1);
        const int size = level_prefix >= 15 ? level_prefix - 3 : (suffix_length ? suffix_length : 4);
        reader_ensure(r, size);
        level_code = ((level_prefix < 15 ? level_prefix : 15) << suffix_length) +
                     static_cast<int32_t>(reader_bits(r, size));
        if (level_prefix >= 15 && suffix_length == 0) level_code += 15;
        if (level_prefix >= 16) level_code += (1 << (level_prefix - 3)) - 4096;
    }
    level_code += bump;
    // levelVal: (levelCode + 2) >> 1, negative for odd levelCode.
    const int32_t magnitude = (level_code + 2) >> 1;
    const int32_t sign = -(level_code & 1);
    level = (magnitude ^ sign) - sign;
    if (suffix_length == 0) suffix_length = 1;
    suffix_length += magnitude > kSuffixLengthThreshold[suffix_length];
    return true;
}

// Magnitude-carrying levels after the trailing ones (clause 9.2.2.1), written to level[t1..tc-1]
// in parse order (highest frequency first). Short codes come from the level tables, longer
// ones are decoded bit-wise; both consume the same bits. False on an over-long level_prefix
// (code 13).
CAVLC_INLINE bool read_levels(CavlcReader& r, int tc, int t1, int32_t* level) {
    const CavlcTables& t = cavlc_tables();
    int suffix_length = (tc > 10 && t1 < 3) ? 1 : 0;
    const LevelEntry* table = t1 < 3 ? t.first_level[suffix_length] : t.level[suffix_length];
    int32_t bump = t1 < 3 ? 2 : 0;  // the first level is known not to be a trailing one
    for (int i = t1; i < tc; ++i) {
        reader_ensure(r, 24);
        const LevelEntry e = table[r.cache >> (64 - kLevelTableBits)];
        if (e.length) {
            reader_skip(r, e.length);
            level[i] = e.level;
            suffix_length = e.next_suffix_length;
        } else if (!read_level_bitwise(r, suffix_length, bump, level[i])) {
            return false;
        }
        bump = 0;
        table = t.level[suffix_length];
    }
    return true;
}

// trailing_ones_sign_flag values of the next three bits as the first three levels (the
// levels read after them overwrite those past TrailingOnes); the fourth entry pads the row for
// a 16-byte copy.
inline constexpr int32_t kTrailingOneLevels[8][4] = {{1, 1, 1, 0},   {1, 1, -1, 0},  {1, -1, 1, 0},
                                                     {1, -1, -1, 0}, {-1, 1, 1, 0},  {-1, 1, -1, 0},
                                                     {-1, -1, 1, 0}, {-1, -1, -1, 0}};

// Everything of a block after its coeff_token gave TotalCoeff tc > 0 and TrailingOnes t1.
// Each coefficient goes straight to `sink(pos, level)`, pos being its index in the block's
// scan (0 = the block's first coefficient), highest frequency first; returns tc. On damaged
// data (a level_prefix that is too long, a total_zeros or run_before that matches no codeword,
// or zeros that would place a coefficient beyond the block) a code is recorded, the block is
// left empty (`sink.clear()` undoes what was stored) and 0 is returned.
// read_block_rest continues after the sign flags, given as a row of kTrailingOneLevels.
template <typename Sink>
CAVLC_INLINE int read_block_rest(CavlcReader& r, int tc, int t1, uint32_t signs, const BlockCodes& codes,
                                 Sink& sink) {
    int32_t level[16];
    __builtin_memcpy(level, kTrailingOneLevels[signs], sizeof kTrailingOneLevels[0]);
    if (t1 < tc && !read_levels(r, tc, t1, level)) return 0;

    int zeros_left = 0;
    if (tc < codes.max_num_coeff) {
        reader_ensure(r, 9);
        const VlcEntry e = vlc_lookup(codes.total_zeros[tc - 1], reader_peek32(r));
        if (e.length == 0 || tc + e.value > codes.max_num_coeff) {
            record_error(*r.slice_error, codes.token_error);
            return 0;
        }
        reader_skip(r, e.length);
        zeros_left = e.value;
    }
    // The highest-frequency coefficient lies at tc - 1 + total_zeros; each run_before moves
    // the next one down by 1 + run (clause 9.2.4). The last coefficient takes the zeros left.
    const CavlcTables& t = cavlc_tables();
    int pos = tc - 1 + zeros_left;
    int i = 0;
    const int last = tc - 1;
    // zerosLeft above 6: codes of up to 11 bits, some matching nothing or giving a run beyond
    // zerosLeft.
    for (; i < last && zeros_left > 6; ++i) {
        reader_ensure(r, 11);
        const VlcEntry e = vlc_lookup(t.run_before[6], reader_peek32(r));
        if (e.length == 0 || e.value > zeros_left) {
            record_error(*r.slice_error, codes.token_error);
            sink.clear();
            return 0;
        }
        reader_skip(r, e.length);
        sink(pos, level[i]);
        pos -= 1 + e.value;
        zeros_left -= e.value;
    }
    // zerosLeft 1..6: every 3-bit window starts with a codeword of at most 3 bits and a run of
    // at most zerosLeft.
    for (; i < last && zeros_left > 0; ++i) {
        reader_ensure(r, 3);
        const VlcEntry e = t.run_before_short[zeros_left - 1][r.cache >> 61];
        reader_skip(r, e.length);
        sink(pos, level[i]);
        pos -= 1 + e.value;
        zeros_left -= e.value;
    }
    for (; i < tc; ++i) sink(pos--, level[i]);
    return tc;
}

template <typename Sink>
CAVLC_INLINE int read_block_body(CavlcReader& r, int tc, int t1, const BlockCodes& codes, Sink& sink) {
    reader_ensure(r, 24);
    const uint32_t signs = static_cast<uint32_t>(r.cache >> 61);
    reader_skip(r, t1);
    return read_block_rest(r, tc, t1, signs, codes, sink);
}

// A whole block; returns its TotalCoeff as counted for neighbours (0 when damaged).
template <typename Sink>
CAVLC_INLINE int read_coeff_block(CavlcReader& r, VlcEntry token, const BlockCodes& codes, Sink& sink) {
    if (token.length == 0) {  // no codeword: the block is empty, nothing is consumed
        record_error(*r.slice_error, codes.token_error);
        return 0;
    }
    reader_skip(r, token.length);
    const int tc = token.value >> 2;
    if (tc == 0) return 0;
    if (tc > codes.max_num_coeff) {  // 16 coefficients in a 15-coefficient chroma AC block
        record_error(*r.slice_error, codes.token_error);
        return 0;
    }
    return read_block_body(r, tc, token.value & 3, codes, sink);
}

inline constexpr uint8_t kTokenClassOfNc[17] = {kTokenNc0, kTokenNc0, kTokenNc2, kTokenNc2, kTokenNc4, kTokenNc4,
                                                kTokenNc4, kTokenNc4, kTokenNc8, kTokenNc8, kTokenNc8, kTokenNc8,
                                                kTokenNc8, kTokenNc8, kTokenNc8, kTokenNc8, kTokenNc8};

// A whole block whose coeff_token is of class `token_class` (kTokenClassOfNc[nC], or
// kTokenChromaDc); the same as read_coeff_block with the token read from its list. Short
// tokens and their sign flags come from one look-up (TotalCoeff below 16, so within any
// block's size).
template <typename Sink>
CAVLC_INLINE int read_block_of_class(CavlcReader& r, int token_class, const BlockCodes& codes, Sink& sink) {
    reader_ensure(r, 16);
    const TokenEntry e = cavlc_tables().token_and_signs[token_class][r.cache >> (64 - kTokenTableBits)];
    if (e.length == 0) {
        const CavlcTables& t = cavlc_tables();
        const VlcEntry token = token_class == kTokenNc8        ? flc_lookup(t.coeff_token_flc, reader_peek32(r))
                               : token_class == kTokenChromaDc ? vlc_lookup(t.coeff_token_chroma_dc, reader_peek32(r))
                                                               : vlc_lookup(t.coeff_token[token_class], reader_peek32(r));
        return read_coeff_block(r, token, codes, sink);
    }
    reader_skip(r, e.length);
    const int tc = e.value >> 2;
    if (tc == 0) return 0;
    return read_block_rest(r, tc, e.value & 3, e.signs, codes, sink);
}
