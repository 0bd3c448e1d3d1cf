// The constant tables of the CABAC engine's DecodeDecision and RenormD (H.264 clause
// 9.3.3.2), derived at compile time from the standard's tables.
#pragma once
#include <array>
#include <cstdint>

#include "tables/h264_tables.h"

// Number of left shifts that brings a range (1..511) to 256 or more.
constexpr std::array<uint8_t, 512> make_cabac_renorm_shift() {
    std::array<uint8_t, 512> t{};
    for (int r = 1; r < 512; ++r) {
        int n = 0;
        while ((r << n) < 256) ++n;
        t[r] = static_cast<uint8_t>(n);
    }
    return t;
}
inline constexpr std::array<uint8_t, 512> kCabacRenormShift = make_cabac_renorm_shift();

// Tables of DecodeDecision indexed by the model byte s = pStateIdx + 128 * valMPS
// (cabac_model_state), in one block so that one base address serves them all.
struct CabacStateTables {
    uint8_t lps_range[8][256];  // rangeTabLPS (Table 9-44) by codIRange >> 6, which is 4..7
                                // for a normalised range, and s: the row offset is
                                // (codIRange & 0x1C0) * 4, one masking and a scaled index
    uint8_t lps_shift[8][256];  // RenormD shift after an LPS: kCabacRenormShift of that rLPS,
                                // so that it is loaded beside rLPS instead of after the bin
    uint8_t next_state[512];    // s after its LPS at 256 + s (transIdxLps, Table 9-45;
                                // valMPS flips in state 0) and after its MPS at
                                // 255 - s = 256 + ~s (transIdxMps)
};
constexpr CabacStateTables make_cabac_state_tables() {
    CabacStateTables t{};
    for (int s = 0; s < 256; ++s) {
        const int p = s & 127, mps = s >> 7;
        if (p > 63) continue;  // no model holds such a state
        for (int q = 0; q < 4; ++q) {
            t.lps_range[4 + q][s] = kRangeTabLps[p][q];
            t.lps_shift[4 + q][s] = kCabacRenormShift[kRangeTabLps[p][q]];
        }
        t.next_state[255 - s] = static_cast<uint8_t>(kTransIdxMps[p] + 128 * mps);
        t.next_state[256 + s] = static_cast<uint8_t>(kTransIdxLps[p] + 128 * (p == 0 ? 1 - mps : mps));
    }
    return t;
}
alignas(64) inline constexpr CabacStateTables kCabacStateTables = make_cabac_state_tables();
