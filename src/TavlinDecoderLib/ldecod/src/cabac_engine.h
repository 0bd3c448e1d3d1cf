// Arithmetic decoding engine of CABAC (H.264 clause 9.3.1.2, 9.3.3.2).
//
// Bits are taken from the slice's RBSP through a small window: two bytes at a time for
// single-bit reads, four bytes (the two still partly unread and two new ones) when a
// renormalisation needs several bits at once. The bit pointer of the standard's decoder is
// always 8 * read_pos - cabac_window_bits. Bytes at or past cabac_stream_end read as zero,
// so no damaged slice can make the engine leave its buffer.
#pragma once
#include <array>
#include <cstdint>

#include "h264_tables.h"
#include "slice_context.h"

// Number of left shifts that brings an rLPS value (2..240) to 256 or more.
constexpr std::array<uint8_t, 256> make_cabac_renorm_shift() {
    std::array<uint8_t, 256> t{};
    for (int r = 1; r < 256; ++r) {
        int n = 0;
        while ((r << n) < 256) ++n;
        t[r] = static_cast<uint8_t>(n);
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> kCabacRenormShift = make_cabac_renorm_shift();

inline uint32_t cabac_byte_at(const CabacEngine* e, int32_t i) {
    return static_cast<uint32_t>(i) < static_cast<uint32_t>(e->cabac_stream_end) ? e->cabac_stream[i] : 0u;
}

// Loads the two bytes at read_pos (the window is empty).
inline void cabac_load_pair(CabacEngine* e) {
    const int32_t p = *e->cabac_read_pos;
    if (p >= 0 && p + 2 <= e->cabac_stream_end)
        e->cabac_window = (static_cast<uint32_t>(e->cabac_stream[p]) << 8) | e->cabac_stream[p + 1];
    else
        e->cabac_window = (cabac_byte_at(e, p) << 8) | cabac_byte_at(e, p + 1);
    *e->cabac_read_pos = p + 2;
    e->cabac_window_bits = 16;
}

inline uint32_t cabac_next_bit(CabacEngine* e) {
    if (e->cabac_window_bits == 0) cabac_load_pair(e);
    e->cabac_window_bits -= 1;
    return (e->cabac_window >> e->cabac_window_bits) & 1u;
}

// The next n bits (1..7) in one step. When the window holds fewer, it is reloaded with the
// four bytes from read_pos - 2, which keeps the unread low bits of the current pair.
inline uint32_t cabac_next_bits(CabacEngine* e, int n) {
    if (e->cabac_window_bits < n) {
        const int32_t p = *e->cabac_read_pos;
        if (p >= 2 && p + 2 <= e->cabac_stream_end) {
            const uint8_t* s = e->cabac_stream + p - 2;
            e->cabac_window = (static_cast<uint32_t>(s[0]) << 24) | (static_cast<uint32_t>(s[1]) << 16) |
                              (static_cast<uint32_t>(s[2]) << 8) | s[3];
        } else {
            e->cabac_window = (cabac_byte_at(e, p - 2) << 24) | (cabac_byte_at(e, p - 1) << 16) |
                              (cabac_byte_at(e, p) << 8) | cabac_byte_at(e, p + 1);
        }
        *e->cabac_read_pos = p + 2;
        e->cabac_window_bits += 16;
    }
    e->cabac_window_bits -= n;
    return (e->cabac_window >> e->cabac_window_bits) & ((1u << n) - 1u);
}

// DecodeDecision (clause 9.3.3.2.1) with RenormD done in one step.
inline int decode_decision(CabacEngine* e, CabacContextModel* ctx) {
    const uint32_t s = ctx->pStateIdx;
    const uint32_t mps = ctx->valMPS;
    const uint32_t rLPS = kRangeTabLps[s][(e->codIRange >> 6) & 3];
    uint32_t range = e->codIRange - rLPS;
    if (e->codIOffset < range) {
        ctx->pStateIdx = kTransIdxMps[s];
        if (range < 256) {
            range <<= 1;
            e->codIOffset = (e->codIOffset << 1) | cabac_next_bit(e);
        }
        e->codIRange = range;
        return static_cast<int>(mps);
    }
    const uint32_t offset = e->codIOffset - range;
    if (s == 0) ctx->valMPS = static_cast<uint16_t>(1 - mps);
    ctx->pStateIdx = kTransIdxLps[s];
    const int n = kCabacRenormShift[rLPS];
    e->codIRange = rLPS << n;
    e->codIOffset = (offset << n) | cabac_next_bits(e, n);
    return static_cast<int>(1 - mps);
}

// DecodeBypass (clause 9.3.3.2.3).
inline int decode_bypass(CabacEngine* e) {
    e->codIOffset = (e->codIOffset << 1) | cabac_next_bit(e);
    if (e->codIOffset >= e->codIRange) {
        e->codIOffset -= e->codIRange;
        return 1;
    }
    return 0;
}

// DecodeTerminate (clause 9.3.3.2.2.3). A 1 leaves the engine as it is: the slice ends or
// I_PCM samples follow at the current bit pointer.
inline int decode_terminate(CabacEngine* e) {
    e->codIRange -= 2;
    if (e->codIOffset >= e->codIRange) return 1;
    if (e->codIRange < 256) {
        e->codIRange <<= 1;
        e->codIOffset = (e->codIOffset << 1) | cabac_next_bit(e);
    }
    return 0;
}

// Longest Exp-Golomb prefix accepted for the suffix of coeff_abs_level_minus1.
constexpr int kMaxExpGolombPrefix = 15;

// k = 0 Exp-Golomb value decoded from bypass bins (clause 9.3.2.3), or -1 when the prefix
// has more than kMaxExpGolombPrefix one-bins (no such value occurs in a valid stream).
inline int32_t decode_bypass_exp_golomb(CabacEngine* e) {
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
