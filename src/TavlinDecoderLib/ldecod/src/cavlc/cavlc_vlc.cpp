/*
 * Expands the CAVLC code lists into lookup tables, so that a decoder can go from a window of
 * stream bits to a value and a code length without searching. build_tables fills one
 * zero-initialised CavlcTables and returns it for kCavlcTables; a slot that no code reaches keeps
 * length 0. Order matters inside it: total_zeros_direct is derived from total_zeros, and
 * run_before_pair from run_before_short, so the source tables come first. Because the result is a
 * namespace-scope object built by a function call, initialisers in other source files must not
 * count on it being ready.
 */
#include "cavlc/cavlc_vlc.h"

#include "tables/h264_tables.h"

namespace {

// Enters `value` for the code `code` of `length` bits into a leading-zero indexed table.
void add_code(VlcTable& t, uint32_t code, int length, uint8_t value) {
    const VlcEntry e{value, static_cast<uint8_t>(length)};
    if (code == 0) {  // zeros only: any window with at least `length` leading zeros
        // The bits after an all-zero code belong to the next syntax element and may be zeros too,
        // so the code claims its own leading-zero row and each longer one, with all eight slots of
        // each. In a prefix-free list no other code can start with that many zeros, so nothing is
        // overwritten.
        for (int lz = length; lz <= kVlcMaxLeadingZeros; ++lz)
            for (int i = 0; i < 8; ++i) t.entries[lz * 8 + i] = e;
        return;
    }
    // A row is chosen by the zeros before the first 1 bit, a slot by the three bits after it. Code
    // 00101 (length 5) has bits = 3, lz = 2 and after = 01 with one free bit, so it fills slots 2
    // and 3 of row 2, entries 18 and 19.
    const int bits = 32 - __builtin_clz(code);
    const int lz = length - bits;
    const int after_bits = bits - 1;  // at most 3 in every list of clause 9.2
    const uint32_t after = code & ((1u << after_bits) - 1u);
    const int free_bits = 3 - after_bits;
    for (uint32_t i = 0; i < (1u << free_bits); ++i) t.entries[lz * 8 + ((after << free_bits) | i)] = e;
}

// Packs both counts into one byte with trailing_ones in the low two bits: 5 coefficients with 3
// trailing ones become 23.
template <int N>
void build_coeff_token(VlcTable& t, const CoeffTokenCode (&codes)[N]) {
    for (const CoeffTokenCode& c : codes)
        add_code(t, c.code, c.length, static_cast<uint8_t>((c.total_coeff << 2) | c.trailing_ones));
}

template <int N>
void build_run_code(VlcTable& t, const RunCode (&codes)[N]) {
    for (const RunCode& c : codes) add_code(t, c.code, c.length, c.value);
}

// A code list of at most 3-bit codes indexed by the next 3 bits.
template <int N>
void build_short_run_code(VlcEntry (&t)[8], const RunCode (&codes)[N]) {
    for (const RunCode& c : codes) {
        // Short codes repeat over the bits they leave undecided: code 01 of length 2 fills slots 2
        // and 3. A code longer than 3 bits would make the shift count negative.
        const int free_bits = 3 - c.length;
        for (uint32_t i = 0; i < (1u << free_bits); ++i)
            t[(c.code << free_bits) | i] = VlcEntry{c.value, static_cast<uint8_t>(c.length)};
    }
}

// Tokens of `codes` whose code and sign flags fit in kTokenTableBits bits.
template <int N>
void build_token_and_signs(TokenEntry (&t)[1 << kTokenTableBits], const CoeffTokenCode (&codes)[N]) {
    for (const CoeffTokenCode& c : codes) {
        // TotalCoeff 16 is left to the VlcTable path, which checks it against the block size
        // before reading the sign flags.
        const int len = c.length + c.trailing_ones;
        // The sign flags count towards the limit, so a code that fits by itself can still be
        // skipped. Skipped windows keep length 0, which no filled entry has.
        if (len > kTokenTableBits || c.total_coeff == 16) continue;
        const int free_bits = kTokenTableBits - c.length;
        for (uint32_t i = 0; i < (1u << free_bits); ++i) {
            const uint32_t w = (static_cast<uint32_t>(c.code) << free_bits) | i;
            // The flags follow the code directly in the window. They are stored left-aligned in
            // three bits, so the first flag is at bit 2 whatever the count: flags 10 for two
            // trailing ones are stored as 100. The level row sits above them from bit 4.
            const uint32_t flags = (w >> (kTokenTableBits - len)) & ((1u << c.trailing_ones) - 1u);
            const int row = first_level_row(c.total_coeff, c.trailing_ones);
            t[w] = TokenEntry{static_cast<uint8_t>(len),
                              static_cast<uint8_t>(c.total_coeff),
                              static_cast<uint8_t>(c.trailing_ones),
                              static_cast<uint8_t>((flags << (3 - c.trailing_ones)) | (row << 4))};
        }
    }
}

// One row of the level table: levels of at most kLevelTableBits bits with suffixLength
// suffix_length; `bump` is 2 for the first level after fewer than three trailing ones (its
// levelCode is raised by 2).
void build_level_row(uint32_t* t, int suffix_length, int bump) {
    for (uint32_t w = 0; w < (1u << kLevelTableBits); ++w) {
        t[w] = 0;
        // __builtin_clz is undefined for 0, and a window without a 1 bit does not contain the end
        // of the prefix anyway. Its entry stays 0, as do those of levels too long for the table.
        if (w == 0) continue;
        const int level_prefix = __builtin_clz(w) - (32 - kLevelTableBits);
        const int len = level_prefix + 1 + suffix_length;
        if (len > kLevelTableBits) continue;
        const uint32_t suffix = (w >> (kLevelTableBits - len)) & ((1u << suffix_length) - 1u);
        // Even codes are positive and odd ones negative. With suffix_length 1 and bump 0, bits
        // 0011 give prefix 2, suffix 1, level_code 5, magnitude 3 and level -3. With bump 2 the
        // smallest magnitude is 2, since a first level of 1 or -1 would have been a further
        // trailing one.
        const int32_t level_code = (level_prefix << suffix_length) + static_cast<int32_t>(suffix) + bump;
        const int32_t magnitude = (level_code + 2) >> 1;
        // suffixLength 0 moves to 1 before the threshold test, so one large level can take it from
        // 0 straight to 2.
        int next = suffix_length ? suffix_length : 1;
        next += magnitude > kSuffixLengthThreshold[next];
        const int32_t level = level_code & 1 ? -magnitude : magnitude;
        // The level occupies the upper 16 bits in two's complement, the next suffixLength bits 8
        // to 15, and the bits to consume the low byte.
        t[w] = (static_cast<uint32_t>(level) << 16) | (static_cast<uint32_t>(next) << 8) | static_cast<uint32_t>(len);
    }
}

CavlcTables build_tables() {
    CavlcTables t{};
    build_coeff_token(t.coeff_token[0], kCoeffTokenNc0);
    build_coeff_token(t.coeff_token[1], kCoeffTokenNc2);
    build_coeff_token(t.coeff_token[2], kCoeffTokenNc4);
    // These codes all have 6 bits, so the code itself is the index.
    for (const CoeffTokenCode& c : kCoeffTokenNc8)
        t.coeff_token_flc[c.code] = VlcEntry{static_cast<uint8_t>((c.total_coeff << 2) | c.trailing_ones), 6};
    build_coeff_token(t.coeff_token_chroma_dc, kCoeffTokenChromaDc422);

    build_run_code(t.total_zeros[0], kTotalZeros4x4_1);
    build_run_code(t.total_zeros[1], kTotalZeros4x4_2);
    build_run_code(t.total_zeros[2], kTotalZeros4x4_3);
    build_run_code(t.total_zeros[3], kTotalZeros4x4_4);
    build_run_code(t.total_zeros[4], kTotalZeros4x4_5);
    build_run_code(t.total_zeros[5], kTotalZeros4x4_6);
    build_run_code(t.total_zeros[6], kTotalZeros4x4_7);
    build_run_code(t.total_zeros[7], kTotalZeros4x4_8);
    build_run_code(t.total_zeros[8], kTotalZeros4x4_9);
    build_run_code(t.total_zeros[9], kTotalZeros4x4_10);
    build_run_code(t.total_zeros[10], kTotalZeros4x4_11);
    build_run_code(t.total_zeros[11], kTotalZeros4x4_12);
    build_run_code(t.total_zeros[12], kTotalZeros4x4_13);
    build_run_code(t.total_zeros[13], kTotalZeros4x4_14);
    build_run_code(t.total_zeros[14], kTotalZeros4x4_15);

    for (int tc = 1; tc <= 15; ++tc) {
        // TotalCoeff 1 needs 9-bit windows and takes entries 0 to 511; the others need 6 bits and
        // follow in blocks of 64, so TotalCoeff 2 starts at 512 and 15 at 1344. The window is
        // moved to the top of 32 bits, where vlc_lookup gets it.
        const int bits = tc == 1 ? 9 : 6;
        const int base = tc == 1 ? 0 : 384 + 64 * tc;
        for (uint32_t w = 0; w < (1u << bits); ++w)
            t.total_zeros_direct[base + w] = vlc_lookup(t.total_zeros[tc - 1], w << (32 - bits));
    }

    build_run_code(t.total_zeros_chroma_dc[0], kTotalZerosChromaDc422_1);
    build_run_code(t.total_zeros_chroma_dc[1], kTotalZerosChromaDc422_2);
    build_run_code(t.total_zeros_chroma_dc[2], kTotalZerosChromaDc422_3);
    build_run_code(t.total_zeros_chroma_dc[3], kTotalZerosChromaDc422_4);
    build_run_code(t.total_zeros_chroma_dc[4], kTotalZerosChromaDc422_5);
    build_run_code(t.total_zeros_chroma_dc[5], kTotalZerosChromaDc422_6);
    build_run_code(t.total_zeros_chroma_dc[6], kTotalZerosChromaDc422_7);

    build_run_code(t.run_before[0], kRunBefore_1);
    build_run_code(t.run_before[1], kRunBefore_2);
    build_run_code(t.run_before[2], kRunBefore_3);
    build_run_code(t.run_before[3], kRunBefore_4);
    build_run_code(t.run_before[4], kRunBefore_5);
    build_run_code(t.run_before[5], kRunBefore_6);
    build_run_code(t.run_before[6], kRunBefore_7);
    // Indexed by zeros_left itself, whereas run_before is indexed by zeros_left - 1. Slot 0 stays
    // zero on purpose of the pair loop below: with no zeros left, a run is 0 and uses no bits.
    build_short_run_code(t.run_before_short[1], kRunBefore_1);
    build_short_run_code(t.run_before_short[2], kRunBefore_2);
    build_short_run_code(t.run_before_short[3], kRunBefore_3);
    build_short_run_code(t.run_before_short[4], kRunBefore_4);
    build_short_run_code(t.run_before_short[5], kRunBefore_5);
    build_short_run_code(t.run_before_short[6], kRunBefore_6);

    for (int zeros_left = 0; zeros_left <= 6; ++zeros_left)
        for (uint32_t w = 0; w < 64; ++w) {
            const VlcEntry first = t.run_before_short[zeros_left][w >> 3];
            // The second code is looked up with the zeros the first one left over, in the three
            // bits that follow it. If zeros_left is 3 and the first code has 2 bits and run 1, the
            // second uses table 2 and window bits 3 to 5 counted from the left.
            const VlcEntry second = t.run_before_short[zeros_left - first.value][((w << first.length) >> 3) & 7];
            // Variant 0 consumes one run code, variant 1 two. Each step is 1 + run because moving
            // to the next coefficient passes the zeros and the coefficient position itself.
            t.run_before_pair[0][zeros_left][w] =
                RunPair{static_cast<uint8_t>(1 + first.value), 0, first.value, first.length};
            t.run_before_pair[1][zeros_left][w] =
                RunPair{static_cast<uint8_t>(1 + first.value), static_cast<uint8_t>(1 + second.value),
                        static_cast<uint8_t>(first.value + second.value),
                        static_cast<uint8_t>(first.length + second.length)};
        }

    build_token_and_signs(t.token_and_signs[kTokenNc0], kCoeffTokenNc0);
    build_token_and_signs(t.token_and_signs[kTokenNc2], kCoeffTokenNc2);
    build_token_and_signs(t.token_and_signs[kTokenNc4], kCoeffTokenNc4);
    build_token_and_signs(t.token_and_signs[kTokenNc8], kCoeffTokenNc8);
    build_token_and_signs(t.token_and_signs[kTokenChromaDc], kCoeffTokenChromaDc422);

    for (int sl = 0; sl < 7; ++sl) build_level_row(t.level + (sl << kLevelTableBits), sl, 0);
    // Only a block's first level gets the bump, and its suffixLength starts at 0 or 1, so two
    // extra rows are enough.
    for (int sl = 0; sl < 2; ++sl)
        build_level_row(t.level + ((kFirstLevelRow + sl) << kLevelTableBits), sl, 2);
    return t;
}

}  // namespace

// Built at load; the code lists it is built from are constant-initialised.
const CavlcTables kCavlcTables = build_tables();
