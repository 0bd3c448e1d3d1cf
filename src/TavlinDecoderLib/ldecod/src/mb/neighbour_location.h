// Neighbour-location cores of H.264 clause 6.4.12, shared by the specialised derivation
// variants and the general derive_neighbour_location.
#pragma once
#include <cstdint>

#include "mb/mb_tables.h"
#include "tables/stream_modes.h"

// Choice of mbAddrN for one location: its availability, its address and yM (clause 6.4.12).
struct NeighbourPick {
    int32_t available;
    int32_t mb_addr;
    int32_t yM;
};

constexpr NeighbourPick kNotAvailable{0, 0, 0};

// Positive remainder, so locations outside the documented range stay defined.
inline int32_t wrap_coordinate(int32_t v, int32_t m) {
    const int32_t r = v % m;
    return r < 0 ? r + m : r;
}

// Turns a pick into a NeighbourLocation: xW, yW of clause 6.4.12 and, for luma, the
// neighbouring sample's position in MB-address space. Unavailable results are all zero.
inline NeighbourLocation finish_location(const MbTables& tables, NeighbourPick p, int xN, int maxW,
                                         int maxH, bool luma) {
    NeighbourLocation out{0, 0, 0, 0, 0, 0};
    if (!p.available) return out;
    out.available = 1;
    out.mb_addr = p.mb_addr;
    out.xW = wrap_coordinate(xN, maxW);
    out.yW = wrap_coordinate(p.yM, maxH);
    if (luma) {
        const NeighbourEntry& e = tables.mb_neighbours[p.mb_addr];
        out.pos_x = e.luma_x + out.xW;
        out.pos_y = e.luma_y + out.yW;
    }
    return out;
}

// Clause 6.4.12.1: mbAddrA/B/C/D of clause 6.4.9 from the static NeighbourEntry.
inline NeighbourPick pick_frame(const NeighbourEntry& e, int32_t curr, int xN, int yN, int maxW, int maxH) {
    if (yN > maxH - 1) return kNotAvailable;
    if (xN < 0) {
        if (yN < 0) return {e.avail_d, e.addr_d, yN};
        return {e.avail_a, e.addr_a, yN};
    }
    if (xN < maxW) {
        if (yN < 0) return {e.avail_b, e.addr_b, yN};
        return {1, curr, yN};
    }
    if (yN < 0) return {e.avail_c, e.addr_c, yN};
    return kNotAvailable;
}

// A neighbouring pair (clause 6.4.10): its top macroblock, availability and field/frame state
// (mbAddrXFrameFlag), the latter read only when the pair is available.
struct NeighbourPair {
    int32_t addr;
    bool available;
    bool frame;
};

inline NeighbourPair neighbour_pair(const MbTables& tables, uint16_t addr, uint8_t avail) {
    if (!avail) return {0, false, true};
    return {addr, true, tables.mb_records[addr].mb_field_decoding_flag == 0};
}

// Where a location of Table 6-4 (clause 6.4.12.2) falls: nowhere, the current pair, or one of
// the neighbouring pairs A, B, C, D of clause 6.4.10.
enum MbaffSource : uint8_t { kSrcNone = 0, kSrcCurr = 1, kSrcA = 2, kSrcB = 3, kSrcC = 4, kSrcD = 5 };

// One row of Table 6-4: mbAddrN is the top macroblock of pair `source` plus `offset`, and yM.
// The source follows from the region of (xN, yN), currMbFrameFlag and mbIsTopMbFlag alone;
// offset and yM also depend on mbAddrXFrameFlag (x_frame) of that pair.
struct MbaffRule {
    uint8_t source;
    int8_t offset;
    int8_t yM;
};

constexpr MbaffRule mbaff_rule(bool frame, bool top, bool x_frame, int xN, int yN, int maxW, int maxH) {
    constexpr MbaffRule none{kSrcNone, 0, 0};
    const auto at = [](uint8_t source, int offset, int yM) {
        return MbaffRule{source, static_cast<int8_t>(offset), static_cast<int8_t>(yM)};
    };
    const int self = top ? 0 : 1;
    if (yN > maxH - 1) return none;
    if (xN >= 0 && xN < maxW) {
        if (yN >= 0) return at(kSrcCurr, self, yN);
        if (frame && !top) return at(kSrcCurr, 0, yN);  // the top macroblock of the same pair
        if (frame || !top) return at(kSrcB, 1, yN);
        return x_frame ? at(kSrcB, 1, 2 * yN) : at(kSrcB, 0, yN);
    }
    if (xN >= maxW) {
        if (yN >= 0 || (frame && !top)) return none;
        if (frame || !top) return at(kSrcC, 1, yN);
        return x_frame ? at(kSrcC, 1, 2 * yN) : at(kSrcC, 0, yN);
    }
    if (yN < 0 && frame && !top) {
        // Bottom frame macroblock: the sample above-left lies in the left pair.
        return x_frame ? at(kSrcA, 0, yN) : at(kSrcA, 1, (yN + maxH) >> 1);
    }
    if (yN < 0) {
        if (frame || !top) return at(kSrcD, 1, yN);
        return x_frame ? at(kSrcD, 1, 2 * yN) : at(kSrcD, 0, yN);
    }
    // xN < 0, 0 <= yN < maxH
    if (frame) {
        if (x_frame) return at(kSrcA, self, yN);
        // Field pair to the left: rows alternate between its top and bottom field macroblocks.
        return at(kSrcA, yN & 1, top ? yN >> 1 : (yN + maxH) >> 1);
    }
    if (!x_frame) return at(kSrcA, self, yN);
    if (yN < maxH / 2) return at(kSrcA, 0, (yN << 1) + self);
    return at(kSrcA, 1, (yN << 1) + self - maxH);
}

// Clause 6.4.12.2, Table 6-4, for the location (xN, yN) relative to the upper-left sample of
// macroblock n, the current-macroblock case (0 <= xN < maxW, 0 <= yN < maxH) included. Only the
// one neighbouring pair the location falls in is looked at.
inline NeighbourPick pick_mbaff(const MbTables& tables, int32_t n, int xN, int yN, int maxW, int maxH) {
    const bool top = (n & 1) == 0;                                        // mbIsTopMbFlag
    const bool frame = tables.mb_records[n].mb_field_decoding_flag == 0;  // currMbFrameFlag
    const MbaffRule where = mbaff_rule(frame, top, true, xN, yN, maxW, maxH);
    if (where.source == kSrcNone) return kNotAvailable;
    if (where.source == kSrcCurr) return {1, (n & ~1) + where.offset, where.yM};
    const NeighbourEntry& e = tables.mb_neighbours[n];
    NeighbourPair p{0, false, true};
    switch (where.source) {
        case kSrcA: p = neighbour_pair(tables, e.addr_a, e.avail_a); break;
        case kSrcB: p = neighbour_pair(tables, e.addr_b, e.avail_b); break;
        case kSrcC: p = neighbour_pair(tables, e.addr_c, e.avail_c); break;
        default: p = neighbour_pair(tables, e.addr_d, e.avail_d); break;
    }
    if (!p.available) return kNotAvailable;
    const MbaffRule r = mbaff_rule(frame, top, p.frame, xN, yN, maxW, maxH);
    return {1, p.addr + r.offset, r.yM};
}
