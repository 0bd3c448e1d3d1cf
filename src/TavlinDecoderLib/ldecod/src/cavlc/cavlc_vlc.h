// Decoding tables for the CAVLC variable-length codes of H.264 clause 9.2, built once from
// the code lists of h264_tables, and the look-ups that decode a code from a 32-bit window.
#pragma once
#include <cstdint>

// One decoded codeword: the value and the code length in bits (0: no codeword matches).
// coeff_token values are (TotalCoeff << 2) | TrailingOnes.
struct VlcEntry {
    uint8_t value;
    uint8_t length;
};

// A code indexed by its leading-zero count (capped at kVlcMaxLeadingZeros) and the three bits
// after the first 1 bit. Every code list of clause 9.2 except the fixed-length coeff_token of
// 8 <= nC has at most three bits after its leading 1; a code made of zeros only fills its
// row and all the rows below. No code has more than 14 leading zeros, so row 15 (15 zeros
// and more) holds only the codes of zeros and no-codeword entries; a table is 256 bytes.
constexpr int kVlcMaxLeadingZeros = 15;
struct VlcTable {
    VlcEntry entries[(kVlcMaxLeadingZeros + 1) * 8];
};

// Two consecutive run_before values for zerosLeft 0..6, the second one for the zerosLeft the
// first leaves; both codes lie in 6 bits, as each has at most 3. An entry gives what the reader
// applies directly: the steps down the scan from one coefficient to the next (1 + run), the
// zeros and the bits both runs take. The entries of a half pair (a block's last run, with no
// second coefficient to place after it) hold the first run alone, step2 0.
struct RunPair {
    uint8_t step1;   // 1 + the first run
    uint8_t step2;   // 1 + the second run; 0 in a half pair
    uint8_t runs;    // zeros the runs take
    uint8_t length;  // bits of the codes
};

// Levels (clause 9.2.2.1) whose level_prefix, its 1 bit and level_suffix fit in the next
// kLevelTableBits bits, in one table of kLevelRows rows of 1 << kLevelTableBits entries: rows
// 0..6 by the suffixLength in use, rows 7 and 8 for the first level after fewer than three
// trailing ones (its levelCode raised by 2) with suffixLength 0 and 1. An entry packs the code
// length in bits 0..7 (0: the code is longer, decode it bit-wise), the offset of the row for the
// next level (row * 256) in bits 8..15 and the level in bits 16..31, so that the next look-up
// index is (entry & 0xff00) | the next 8 bits.
constexpr int kLevelTableBits = 8;
constexpr int kLevelRows = 9;
constexpr int kFirstLevelRow = 7;
inline int32_t level_entry_length(uint32_t e) { return static_cast<int32_t>(e & 0xffu); }
inline uint32_t level_entry_next_row(uint32_t e) { return e & 0xff00u; }
inline int32_t level_entry_level(uint32_t e) { return static_cast<int32_t>(e) >> 16; }

// suffixLength grows by one when a level's magnitude exceeds its threshold (clause 9.2.2.1);
// indexed by the suffixLength in use after a level (at least 1).
inline constexpr int32_t kSuffixLengthThreshold[7] = {0, 3, 6, 12, 24, 48, 0x7fffffff};

// A coeff_token whose code and trailing_ones_sign_flags together fit in the next
// kTokenTableBits bits (nine: the 6-bit codes of 8 <= nC with three flags): the bits of both
// (0: not held, decode the token from its VlcTable), TotalCoeff, TrailingOnes, and in the last
// byte the sign flags as a row of kTrailingOneLevels (first flag in bit 2) and in bits 4..7 the
// level table row of the block's first level. Four bytes, so that a table of 512 entries per
// class takes what one of 256 eight-byte entries did.
constexpr int kTokenTableBits = 9;
struct TokenEntry {
    uint8_t length;
    uint8_t total_coeff;
    uint8_t trailing_ones;
    uint8_t signs_and_row;
};
inline uint32_t token_entry_signs(TokenEntry e) { return e.signs_and_row & 7u; }
// first_level_row << kLevelTableBits
inline uint32_t token_entry_level_row(TokenEntry e) {
    return static_cast<uint32_t>(e.signs_and_row >> 4) << kLevelTableBits;
}
// Level table row of the first level after the trailing ones of a block with TotalCoeff tc and
// TrailingOnes t1 (clause 9.2.2.1: suffixLength 1 when tc > 10 and t1 < 3, levelCode + 2 when
// t1 < 3).
constexpr int first_level_row(int tc, int t1) { return t1 < 3 ? kFirstLevelRow + (tc > 10) : 0; }

// Rows of CavlcTables::token_and_signs.
enum TokenClass : int { kTokenNc0, kTokenNc2, kTokenNc4, kTokenNc8, kTokenChromaDc, kTokenClasses };

struct CavlcTables {
    VlcTable coeff_token[3];          // Table 9-5: 0 <= nC < 2, 2 <= nC < 4, 4 <= nC < 8
    VlcEntry coeff_token_flc[64];     // Table 9-5: 8 <= nC, by the 6 bits of the code
    VlcTable coeff_token_chroma_dc;   // Table 9-5: nC = -2 (4:2:2 chroma DC)
    VlcTable total_zeros[15];         // Tables 9-7, 9-8 by tzVlcIndex - 1
    // Tables 9-7, 9-8 indexed directly by the next bits: 9 for tzVlcIndex 1 (entries 0..511),
    // 6 for tzVlcIndex 2..15 (64 entries each from 512), the longest codes of those lists.
    VlcEntry total_zeros_direct[512 + 14 * 64];
    VlcTable total_zeros_chroma_dc[7];  // Table 9-9(b) by tzVlcIndex - 1
    VlcTable run_before[7];           // Table 9-10 by min(zerosLeft, 7) - 1
    // Table 9-10 for zerosLeft 1..6 by the next 3 bits; row 0 (no zeros left): run 0, no bits.
    VlcEntry run_before_short[7][8];
    // Two run_before ([1]), or the first alone ([0]), of zerosLeft 0..6 by the next 6 bits; the
    // rows padded to eight, so that the choice of the half or full pairs is one shift of the
    // index (row 7 is never read).
    RunPair run_before_pair[2][8][64];
    uint32_t level[kLevelRows << kLevelTableBits];  // see kLevelRows
    TokenEntry token_and_signs[kTokenClasses][1 << kTokenTableBits];  // by TokenClass
};

// Read-only after load.
extern const CavlcTables kCavlcTables;
inline const CavlcTables& cavlc_tables() { return kCavlcTables; }

// Decodes the code at the top of `window` (first bit in the most significant position).
inline VlcEntry vlc_lookup(const VlcTable& table, uint32_t window) {
    const int lz = __builtin_clz(window | (1u << (31 - kVlcMaxLeadingZeros)));
    const uint32_t after = (window << lz) << 1;
    return table.entries[lz * 8 + (after >> 29)];
}

// total_zeros of a 4x4 block with TotalCoeff tc (1..15) at the top of a 64-bit cache.
inline VlcEntry total_zeros_lookup(const CavlcTables& t, int tc, uint64_t cache) {
    const uint32_t index = tc == 1 ? static_cast<uint32_t>(cache >> 55)
                                   : static_cast<uint32_t>(384 + 64 * tc) + static_cast<uint32_t>(cache >> 58);
    return t.total_zeros_direct[index];
}

inline VlcEntry flc_lookup(const VlcEntry (&table)[64], uint32_t window) { return table[window >> 26]; }
