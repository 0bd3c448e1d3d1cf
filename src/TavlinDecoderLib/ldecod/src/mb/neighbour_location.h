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

// Clause 6.4.12.2, Table 6-4, for the location (xN, yN) relative to the upper-left sample of
// macroblock n, the current-macroblock case (0 <= xN < maxW, 0 <= yN < maxH) included. Only the
// one neighbouring pair the location falls in is looked at.
inline NeighbourPick pick_mbaff(const MbTables& tables, int32_t n, int xN, int yN, int maxW, int maxH) {
    if (yN > maxH - 1) return kNotAvailable;
    const NeighbourEntry& e = tables.mb_neighbours[n];
    const bool top = (n & 1) == 0;                                 // mbIsTopMbFlag
    const bool frame = tables.mb_records[n].mb_field_decoding_flag == 0;  // currMbFrameFlag
    if (xN >= 0 && xN < maxW) {
        if (yN >= 0) return {1, n, yN};
        if (frame && !top) return {1, n - 1, yN};  // the top macroblock of the same pair
        const NeighbourPair b = neighbour_pair(tables, e.addr_b, e.avail_b);
        if (!b.available) return kNotAvailable;
        if (frame || !top) return {1, b.addr + 1, yN};
        return b.frame ? NeighbourPick{1, b.addr + 1, 2 * yN} : NeighbourPick{1, b.addr, yN};
    }
    if (xN >= maxW) {
        if (yN >= 0 || (frame && !top)) return kNotAvailable;
        const NeighbourPair c = neighbour_pair(tables, e.addr_c, e.avail_c);
        if (!c.available) return kNotAvailable;
        if (frame || !top) return {1, c.addr + 1, yN};
        return c.frame ? NeighbourPick{1, c.addr + 1, 2 * yN} : NeighbourPick{1, c.addr, yN};
    }
    if (yN < 0 && frame && !top) {
        // Bottom frame macroblock: the sample above-left lies in the left pair.
        const NeighbourPair a = neighbour_pair(tables, e.addr_a, e.avail_a);
        if (!a.available) return kNotAvailable;
        return a.frame ? NeighbourPick{1, a.addr, yN} : NeighbourPick{1, a.addr + 1, (yN + maxH) >> 1};
    }
    if (yN < 0) {
        const NeighbourPair d = neighbour_pair(tables, e.addr_d, e.avail_d);
        if (!d.available) return kNotAvailable;
        if (frame || !top) return {1, d.addr + 1, yN};
        return d.frame ? NeighbourPick{1, d.addr + 1, 2 * yN} : NeighbourPick{1, d.addr, yN};
    }
    // xN < 0, 0 <= yN < maxH
    const NeighbourPair a = neighbour_pair(tables, e.addr_a, e.avail_a);
    if (!a.available) return kNotAvailable;
    if (frame) {
        if (a.frame) return {1, top ? a.addr : a.addr + 1, yN};
        // Field pair to the left: rows alternate between its top and bottom field macroblocks.
        return {1, a.addr + (yN & 1), top ? yN >> 1 : (yN + maxH) >> 1};
    }
    if (!a.frame) return {1, top ? a.addr : a.addr + 1, yN};
    const int32_t parity = top ? 0 : 1;
    if (yN < maxH / 2) return {1, a.addr, (yN << 1) + parity};
    return {1, a.addr + 1, (yN << 1) + parity - maxH};
}
