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

// A block's kind is its maxNumCoeff: 16 (luma 4x4 list), 15 (chroma AC) or 8 (4:2:2 chroma DC).
// Chroma DC blocks use the total_zeros lists of Table 9-9(b) and record code 14 for a codeword
// that matches nothing, the others Tables 9-7 and 9-8 and code 13.
template <int kMaxCoeff>
constexpr int32_t kTokenError = kMaxCoeff == 8 ? ERR_CHROMA_DC_TOKEN : ERR_COEFF_TOKEN;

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

// A level the level table does not hold, at level table row `row` (row * 256, as the table
// entries give it); the next row is returned through `row`.
CAVLC_INLINE bool read_level_escape(CavlcReader& r, uint32_t& row, int32_t& level) {
    const int index = static_cast<int>(row >> kLevelTableBits);
    int suffix_length = index >= kFirstLevelRow ? index - kFirstLevelRow : index;
    if (!read_level_bitwise(r, suffix_length, index >= kFirstLevelRow ? 2 : 0, level)) return false;
    row = static_cast<uint32_t>(suffix_length) << kLevelTableBits;
    return true;
}

// Magnitude-carrying levels after the trailing ones (clause 9.2.2.1), written to level[t1..tc-1]
// in parse order (highest frequency first), starting at level table row `row` (of
// first_level_row, times 256). Short codes come from the level table, longer ones are decoded
// bit-wise; both consume the same bits. False on an over-long level_prefix (code 13).
CAVLC_INLINE bool read_levels_from_row(CavlcReader& r, int tc, int t1, uint32_t row, int32_t* level) {
    const uint32_t* table = cavlc_tables().level;
    for (int i = t1; i < tc; ++i) {
        reader_ensure(r, 24);
        const uint32_t e = table[row | static_cast<uint32_t>(r.cache >> (64 - kLevelTableBits))];
        if (__builtin_expect(level_entry_length(e) != 0, 1)) {
            reader_skip(r, level_entry_length(e));
            level[i] = level_entry_level(e);
            row = level_entry_next_row(e);
        } else if (!read_level_escape(r, row, level[i])) {
            return false;
        }
    }
    return true;
}

CAVLC_INLINE bool read_levels(CavlcReader& r, int tc, int t1, int32_t* level) {
    return read_levels_from_row(r, tc, t1, static_cast<uint32_t>(first_level_row(tc, t1)) << kLevelTableBits,
                                level);
}

// trailing_ones_sign_flag values of the next three bits as the first three levels (the
// levels read after them overwrite those past TrailingOnes); the fourth entry pads the row for
// a 16-byte copy.
inline constexpr int32_t kTrailingOneLevels[8][4] = {{1, 1, 1, 0},   {1, 1, -1, 0},  {1, -1, 1, 0},
                                                     {1, -1, -1, 0}, {-1, 1, 1, 0},  {-1, 1, -1, 0},
                                                     {-1, -1, 1, 0}, {-1, -1, -1, 0}};

// Bits a run_before read may look at by zerosLeft 0..6 (none once no zeros are left), and the
// bits a read of two runs may look at.
inline constexpr int8_t kRunBeforeBits[7] = {0, 3, 3, 3, 3, 3, 3};
constexpr int kRunPairBits = 6;

// Scan positions, counts and indexes of the run_before loop: pointer-sized, so that indexing
// by them needs no sign extension.
using ScanPos = intptr_t;

// Everything of a block of kind kMaxCoeff after its coeff_token gave TotalCoeff 0 < tc <=
// kMaxCoeff and TrailingOnes t1, and after the sign flags, given as a row of kTrailingOneLevels;
// `row` is the block's first_level_row times 256. Each coefficient goes straight to
// `sink(pos, level)`, pos being its index in the block's scan (0 = the block's first
// coefficient), highest frequency first; returns tc. On damaged data (a level_prefix that is
// too long, a total_zeros or run_before that matches no codeword, or zeros that would place a
// coefficient beyond the block) a code is recorded, the block is left empty (`sink.clear()`
// undoes what was stored) and 0 is returned. `sink.store_if(keep, pos, level)` stores as
// `sink(pos, level)` when keep; otherwise pos and level are those of the block's last
// coefficient, which is stored next, and a sink may store it either once or twice.
template <int kMaxCoeff, typename Sink>
CAVLC_INLINE int read_block_rest(CavlcReader& r, int tc, int t1, uint32_t signs, uint32_t row, Sink& sink) {
    int32_t level[16];
    __builtin_memcpy(level, kTrailingOneLevels[signs], sizeof kTrailingOneLevels[0]);
    if (t1 < tc && !read_levels_from_row(r, tc, t1, row, level)) return 0;

    int zeros_left = 0;
    if (tc < kMaxCoeff) {
        reader_ensure(r, 9);
        const VlcEntry e = kMaxCoeff == 8 ? vlc_lookup(cavlc_tables().total_zeros_chroma_dc[tc - 1], reader_peek32(r))
                                          : total_zeros_lookup(cavlc_tables(), tc, r.cache);
        // The lists of Tables 9-7 and 9-8 give at most 16 - TotalCoeff zeros, so only a chroma AC
        // block (15 coefficients) can be given too many.
        if (e.length == 0 || (kMaxCoeff == 15 && tc + e.value > kMaxCoeff)) {
            record_error(*r.slice_error, kTokenError<kMaxCoeff>);
            return 0;
        }
        reader_skip(r, e.length);
        zeros_left = e.value;
    }
    // The highest-frequency coefficient lies at tc - 1 + total_zeros; each run_before moves
    // the next one down by 1 + run (clause 9.2.4). The last coefficient takes the zeros left.
    const CavlcTables& t = cavlc_tables();
    ScanPos zeros = zeros_left;
    ScanPos pos = tc - 1 + zeros;
    ScanPos i = 0;
    const ScanPos last = tc - 1;
    // zerosLeft above 6: codes of up to 11 bits, some matching nothing or giving a run beyond
    // zerosLeft.
    if (__builtin_expect(zeros > 6, 0)) {
        for (; i < last && zeros > 6; ++i) {
            reader_ensure(r, 11);
            const VlcEntry e = vlc_lookup(t.run_before[6], reader_peek32(r));
            if (e.length == 0 || e.value > zeros) {
                record_error(*r.slice_error, kTokenError<kMaxCoeff>);
                sink.clear();
                return 0;
            }
            reader_skip(r, e.length);
            sink(pos, level[i]);
            pos -= 1 + e.value;
            zeros -= e.value;
        }
    }
    // zerosLeft 0..6: every 3-bit window starts with a codeword of at most 3 bits and a run of
    // at most zerosLeft; with no zeros left the row gives run 0 from no bits, so one loop of
    // known length places every coefficient (one loop exit per block to predict, not two). Two
    // runs come from one look-up, which halves the chain of dependent loads through zerosLeft.
    while (i < last) {
        // Three bits are needed per run only while zeros are left: the tail reads none, so it
        // never refills (which at a slice's end could record an overrun for bits not read).
        // With six bits held neither run of a pair would refill; with fewer the next run is read
        // alone, with the refill test of a single run, which needs no bits once no zeros are left
        // (so the one branch is on the bits held alone).
        if (__builtin_expect(r.cache_bits < kRunPairBits, 0)) {
            if (r.cache_bits < kRunBeforeBits[zeros]) reader_refill(r);
            const VlcEntry& e = t.run_before_short[zeros][r.cache >> 61];
            reader_skip(r, e.length);
            sink(pos, level[i]);
            pos -= 1 + e.value;
            zeros -= e.value;
            ++i;
            continue;
        }
        // Without a second run (coefficient i + 1 is the last) the half-pair table gives the
        // first run alone and the second store is the last coefficient at its place, which the
        // store after the loop repeats. The half pair is chosen by table rather than branched on
        // (which blocks end on one is as unpredictable as TotalCoeff), and the entry's fields
        // apply as they are, so neither the bits nor the zeros wait on a select.
        const bool both = i + 1 < last;
        const RunPair& e = t.run_before_pair[both][zeros][r.cache >> 58];
        sink(pos, level[i]);
        pos -= e.step1;
        sink.store_if(both, pos, level[i + 1]);
        pos -= e.step2;
        zeros -= e.runs;
        reader_skip(r, e.length);
        i += 2;
    }
    sink(pos, level[last]);
    return tc;
}

// A whole block of kind kMaxCoeff; returns its TotalCoeff as counted for neighbours (0 when
// damaged).
template <int kMaxCoeff, typename Sink>
CAVLC_INLINE int read_coeff_block(CavlcReader& r, VlcEntry token, Sink& sink) {
    if (token.length == 0) {  // no codeword: the block is empty, nothing is consumed
        record_error(*r.slice_error, kTokenError<kMaxCoeff>);
        return 0;
    }
    reader_skip(r, token.length);
    const int tc = token.value >> 2;
    if (tc == 0) return 0;
    if (tc > kMaxCoeff) {  // 16 coefficients in a 15-coefficient chroma AC block
        record_error(*r.slice_error, kTokenError<kMaxCoeff>);
        return 0;
    }
    const int t1 = token.value & 3;
    reader_ensure(r, 24);
    const uint32_t signs = static_cast<uint32_t>(r.cache >> 61);
    reader_skip(r, t1);
    return read_block_rest<kMaxCoeff>(r, tc, t1, signs, static_cast<uint32_t>(first_level_row(tc, t1)) << 8, sink);
}

inline constexpr uint8_t kTokenClassOfNc[17] = {kTokenNc0, kTokenNc0, kTokenNc2, kTokenNc2, kTokenNc4, kTokenNc4,
                                                kTokenNc4, kTokenNc4, kTokenNc8, kTokenNc8, kTokenNc8, kTokenNc8,
                                                kTokenNc8, kTokenNc8, kTokenNc8, kTokenNc8, kTokenNc8};

// A token that the joint token and sign table does not hold, then the block.
template <int kMaxCoeff, typename Sink>
CAVLC_INLINE int read_block_long_token(CavlcReader& r, uint32_t token_class, Sink& sink) {
    const CavlcTables& t = cavlc_tables();
    const VlcEntry token = token_class == kTokenNc8        ? flc_lookup(t.coeff_token_flc, reader_peek32(r))
                           : token_class == kTokenChromaDc ? vlc_lookup(t.coeff_token_chroma_dc, reader_peek32(r))
                                                           : vlc_lookup(t.coeff_token[token_class], reader_peek32(r));
    return read_coeff_block<kMaxCoeff>(r, token, sink);
}

// A whole block of kind kMaxCoeff whose coeff_token is of class `token_class`
// (kTokenClassOfNc[nC], or kTokenChromaDc); the same as read_coeff_block with the token read
// from its list. Short tokens, their sign flags and the first level's table row come from one
// look-up (TotalCoeff below 16, so within any block's size).
template <int kMaxCoeff, typename Sink>
CAVLC_INLINE int read_block_of_class(CavlcReader& r, uint32_t token_class, Sink& sink) {
    reader_ensure(r, 16);
    const TokenEntry e = cavlc_tables().token_and_signs[token_class][r.cache >> (64 - kTokenTableBits)];
    if (__builtin_expect(e.length == 0, 0)) return read_block_long_token<kMaxCoeff>(r, token_class, sink);
    reader_skip(r, e.length);
    const int tc = e.total_coeff;
    if (tc == 0) return 0;
    return read_block_rest<kMaxCoeff>(r, tc, e.trailing_ones, token_entry_signs(e), token_entry_level_row(e), sink);
}
