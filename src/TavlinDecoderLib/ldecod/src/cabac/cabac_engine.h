// Arithmetic decoding engine of CABAC (H.264 clause 9.3.1.2, 9.3.3.2).
//
// codIOffset is kept scaled and less the scaled range: with V = codIOffset followed by the
// next cabac_lookahead_bits bits of the stream, cabac_value holds V - (codIRange <<
// cabac_lookahead_bits) (modulo 2^64; negative as a signed number in a conforming stream).
// Comparing codIOffset with a part r of the range is then the sign of cabac_value + ((codIRange
// - r) << cabac_lookahead_bits), one shift of a loaded value and one addition after the table
// lookup, and whichever part the bin leaves as the new range, the held difference is either
// kept or replaced by that sum: RenormD by n bits keeps it (the range grows by the factor the
// scale loses), so RenormD only lowers cabac_lookahead_bits. Six bytes are loaded at once when
// fewer than kCabacMinLookahead bits are left, which holds between any two decoding
// operations; as the low bits of the shifted value are zero, a load adds them as it would to
// V. The bit pointer of the standard's decoder is 8 * read_pos - cabac_lookahead_bits. Bytes
// at or past cabac_stream_end read as zero, so no damaged slice can make the engine leave its
// buffer.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "cabac/cabac_state_tables.h"
#include "frame/bit_reader.h"
#include "frame/slice_context.h"
#include "tables/h264_tables.h"

// Largest RenormD shift (rLPS = 2): enough bits for any single decoding operation.
constexpr int kCabacMinLookahead = 7;
constexpr int kCabacRefillBytes = 6;

inline uint32_t cabac_byte_at(const CabacEngine* e, int32_t i) {
    return load_byte_bounded(e->cabac_stream, e->cabac_stream_end, static_cast<uint32_t>(i));
}

// The six bytes at p, first byte most significant.
inline uint64_t cabac_load_bytes(const CabacEngine* e, int32_t p) {
    return load_be_bounded<kCabacRefillBytes>(e->cabac_stream, e->cabac_stream_end, p);
}

// Appends six bytes to the lookahead (called with fewer than kCabacMinLookahead bits left, so
// V < 2^16 before the shift; the shifted value's low 48 bits are zero).
inline void cabac_refill(CabacEngine* e) {
    const int32_t p = *e->cabac_read_pos;
    e->cabac_value = (e->cabac_value << (8 * kCabacRefillBytes)) | cabac_load_bytes(e, p);
    *e->cabac_read_pos = p + kCabacRefillBytes;
    e->cabac_lookahead_bits += 8 * kCabacRefillBytes;
}

// The next six bytes of e's stream; advances its read position.
inline uint64_t cabac_fetch_bytes(const CabacEngine* e) {
    const int32_t p = *e->cabac_read_pos;
    *e->cabac_read_pos = p + kCabacRefillBytes;
    return cabac_load_bytes(e, p);
}

// Decoding state of an engine held in registers by a residual loop: only the three fields
// that change per bin; the stream fields stay in `src`. Written back with cabac_core_store.
struct CabacCore {
    uint64_t cabac_value;
    uint32_t codIRange;
    int32_t cabac_lookahead_bits;
    const CabacEngine* src;
};

inline CabacCore cabac_core_load(const CabacEngine* e) {
    return {e->cabac_value, e->codIRange, e->cabac_lookahead_bits, e};
}
inline void cabac_core_store(const CabacCore& c, CabacEngine* e) {
    e->cabac_value = c.cabac_value;
    e->codIRange = c.codIRange;
    e->cabac_lookahead_bits = c.cabac_lookahead_bits;
}

inline void cabac_refill(CabacCore* e) {
    e->cabac_value = (e->cabac_value << (8 * kCabacRefillBytes)) | cabac_fetch_bytes(e->src);
    e->cabac_lookahead_bits += 8 * kCabacRefillBytes;
}

// RenormD (clause 9.3.3.2.2) by n bits in one step.
template <class E>
inline void cabac_renorm(E* e, uint32_t range) {
    const int n = kCabacRenormShift[range];
    e->codIRange = range << n;
    e->cabac_lookahead_bits -= n;
    if (e->cabac_lookahead_bits < kCabacMinLookahead) cabac_refill(e);
}

// V (codIOffset followed by the lookahead bits), and setting the engine to a given V at its
// current range and lookahead.
inline uint64_t cabac_value_bits(const CabacEngine* e) {
    return e->cabac_value + (static_cast<uint64_t>(e->codIRange) << e->cabac_lookahead_bits);
}
inline void cabac_set_value_bits(CabacEngine* e, uint64_t v) {
    e->cabac_value = v - (static_cast<uint64_t>(e->codIRange) << e->cabac_lookahead_bits);
}
inline uint32_t cabac_offset(const CabacEngine* e) {
    return static_cast<uint32_t>(cabac_value_bits(e) >> e->cabac_lookahead_bits);
}

// rLPS and its RenormD shift for the model byte s and a normalised range: the model's row of
// four pairs is loaded as soon as s is known, and the range only selects a pair by shifts
// ((codIRange >> 6) & 3 is the byte, (range >> 3) & 0x18 its bit offset), so that no load
// stands between one bin's range and the next bin's comparison. Arithmetic on the 64-bit row
// alone: the same on any byte order.
inline void cabac_lps_lookup(uint32_t s, uint32_t range, uint32_t& rLPS, uint32_t& nLPS) {
    const uint64_t t = kCabacStateTables.lps_row[s] >> ((range >> 3) & 0x18);
    rLPS = static_cast<uint32_t>(t) & 0xFF;
    nLPS = static_cast<uint32_t>(t >> 32) & 0xFF;
}

// The LPS test of DecodeDecision: codIOffset >= rMPS, where `value` is the engine's held
// difference, `shift` = cabac_lookahead_bits, `range` holds rMPS and `n` its RenormD shift:
// the test is the sign of value + (rLPS << shift). For an MPS, value becomes that sum; for an
// LPS, value stays, range becomes rLPS and n nLPS. Returns a mask of all ones for an MPS and
// 0 for an LPS. Plain form: V and the scaled ranges stay below 2^63, so the sign of the sum
// is the comparison.
inline int64_t cabac_select_lps_c(uint64_t& value, uint32_t& range, uint32_t& n, int32_t shift, uint32_t rLPS,
                                  uint32_t nLPS) {
    const uint64_t sum = value + (static_cast<uint64_t>(rLPS) << shift);
    const int64_t mps_mask = static_cast<int64_t>(sum) >> 63;
    value ^= (value ^ sum) & static_cast<uint64_t>(mps_mask);
    range ^= (range ^ rLPS) & ~static_cast<uint32_t>(mps_mask);
    n ^= (n ^ nLPS) & ~static_cast<uint32_t>(mps_mask);
    return mps_mask;
}

// The comparison of DecodeBypass: codIOffset (one bit longer, `shift` already lowered) >=
// codIRange, the sign of value + (range << shift); value becomes that sum for a 0 and stays
// for a 1. Returns a mask of all ones for a 0 bin.
inline int64_t cabac_bypass_select_c(uint64_t& value, uint32_t range, int32_t shift) {
    const uint64_t sum = value + (static_cast<uint64_t>(range) << shift);
    const int64_t zero_mask = static_cast<int64_t>(sum) >> 63;
    value ^= (value ^ sum) & static_cast<uint64_t>(zero_mask);
    return zero_mask;
}

// The forms the engine uses: on x86-64 with conditional moves (x86/cabac_engine_x86.h),
// which the compiler would otherwise turn into a branch that the bins' randomness defeats
// (tests check them against the plain forms); elsewhere, and in a build of plain forms, the
// plain ones.
#if defined(TAVLIN_SIMD_X86) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include "x86/cabac_engine_x86.h"
#else
inline int64_t cabac_select_lps(uint64_t& value, uint32_t& range, uint32_t& n, int32_t shift, uint32_t rLPS,
                                uint32_t nLPS) {
    return cabac_select_lps_c(value, range, n, shift, rLPS, nLPS);
}
inline int64_t cabac_bypass_select(uint64_t& value, uint32_t range, int32_t shift) {
    return cabac_bypass_select_c(value, range, shift);
}
#endif

// DecodeDecision (clause 9.3.3.2.1), free of branches on the bin: the LPS case is selected
// by cabac_select_lps, and the only branch left is the (rare, well predicted) reload. RenormD
// needs no lookup after the bin: rMPS = codIRange - rLPS lies in 128..504 (Table 9-44), so
// its shift is 1 - (rMPS >> 8), and the shift of rLPS comes from the row beside rLPS. With m
// the MPS mask, s ^ m is ~s for an MPS and s for an LPS, which indexes the state transition
// and has the complement of the bin in bit 7.
template <class E>
inline int decode_decision(E* e, CabacContextModel* ctx) {
    const CabacStateTables& t = kCabacStateTables;
    const uint32_t s = cabac_model_state(ctx);
    const uint32_t range = e->codIRange;
    const int32_t shift = e->cabac_lookahead_bits;
    uint32_t rLPS, nLPS;
    cabac_lps_lookup(s, range, rLPS, nLPS);
    uint32_t rmps = range - rLPS;
    uint32_t n = (rmps >> 8) ^ 1u;
    const int64_t sm = static_cast<int64_t>(s) ^ cabac_select_lps(e->cabac_value, rmps, n, shift, rLPS, nLPS);
    e->codIRange = rmps << n;
    e->cabac_lookahead_bits = shift - static_cast<int32_t>(n);
    cabac_set_model_state(ctx, t.next_state[256 + sm]);
    if (e->cabac_lookahead_bits < kCabacMinLookahead) cabac_refill(e);
    return static_cast<int>((~sm >> 7) & 1);
}

// DecodeBypass (clause 9.3.3.2.3), branch-free on the bin: codIOffset (one bit longer) is
// compared with codIRange scaled like it.
template <class E>
inline int decode_bypass(E* e) {
    e->cabac_lookahead_bits -= 1;
    const int64_t zero_mask = cabac_bypass_select(e->cabac_value, e->codIRange, e->cabac_lookahead_bits);
    if (e->cabac_lookahead_bits < kCabacMinLookahead) cabac_refill(e);
    return static_cast<int>(zero_mask + 1);
}

// DecodeTerminate (clause 9.3.3.2.2.3). A 1 leaves the engine as it is: the slice ends or
// I_PCM samples follow at the current bit pointer.
inline int decode_terminate(CabacEngine* e) {
    e->codIRange -= 2;
    e->cabac_value += uint64_t{2} << e->cabac_lookahead_bits;
    if (static_cast<int64_t>(e->cabac_value) >= 0) return 1;
    if (e->codIRange < 256) cabac_renorm(e, e->codIRange);
    return 0;
}

// Longest Exp-Golomb prefix accepted for the suffix of coeff_abs_level_minus1.
constexpr int kMaxExpGolombPrefix = 15;

// k = 0 Exp-Golomb value decoded from bypass bins (clause 9.3.2.3), or -1 when the prefix
// has more than kMaxExpGolombPrefix one-bins (no such value occurs in a valid stream).
template <class E>
inline int32_t decode_bypass_exp_golomb(E* e) {
    int k = 0;
    while (decode_bypass(e)) {
        if (++k > kMaxExpGolombPrefix) return -1;
    }
    int32_t value = (1 << k) - 1;
    while (k > 0) {
        --k;
        value += decode_bypass(e) << k;
    }
    return value;
}

// Engine set-up at byte `first_byte` of `stream` (clause 9.3.1.2). `read_pos` receives the
// byte index of the next load; bytes at or past `stream_end` read as zero.
void cabac_start_engine(CabacEngine* e, const uint8_t* stream, int32_t stream_end, int32_t* read_pos,
                        int32_t first_byte);
// n raw bits at the bit pointer, most significant first; with `align`, the bit pointer first
// moves forward to the next byte boundary (pcm_alignment_zero_bit values are not checked).
uint32_t cabac_read_raw_bits(CabacEngine* e, int n, bool align);
// Restarts the engine at the next byte boundary after I_PCM samples; contexts stay.
void cabac_restart(CabacEngine* e);
