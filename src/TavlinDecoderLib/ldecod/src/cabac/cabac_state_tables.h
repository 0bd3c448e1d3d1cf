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
    uint64_t lps_row[256];      // by s: rangeTabLPS for codIRange >> 6 = 4 + q in bits 8q..8q+7
                                // and its RenormD shift in bits 32 + 8q.., so that the pair is
                                // selected by shifts from the range instead of a load after it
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
            t.lps_row[s] |= uint64_t{kRangeTabLps[p][q]} << (8 * q);
            t.lps_row[s] |= uint64_t{kCabacRenormShift[kRangeTabLps[p][q]]} << (32 + 8 * q);
        }
        t.next_state[255 - s] = static_cast<uint8_t>(kTransIdxMps[p] + 128 * mps);
        t.next_state[256 + s] = static_cast<uint8_t>(kTransIdxLps[p] + 128 * (p == 0 ? 1 - mps : mps));
    }
    return t;
}
alignas(64) inline constexpr CabacStateTables kCabacStateTables = make_cabac_state_tables();
