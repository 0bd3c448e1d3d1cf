// Neighbour-location cores of H.264 clause 6.4.12, shared by the specialised derivation
// variants and the general derive_neighbour_location.
#pragma once
#include <cstdint>

#include "instance.h"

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
inline NeighbourLocation finish_location(const DecoderInstance* inst, NeighbourPick p, int xN, int maxW,
                                         int maxH, bool luma) {
    NeighbourLocation out{0, 0, 0, 0, 0, 0};
    if (!p.available) return out;
    out.available = 1;
    out.mb_addr = p.mb_addr;
    out.xW = wrap_coordinate(xN, maxW);
    out.yW = wrap_coordinate(p.yM, maxH);
    if (luma) {
        const NeighbourEntry& e = inst->mb_neighbours[p.mb_addr];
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

// The current macroblock and its four neighbouring pairs (clause 6.4.10), with the field/frame
// state of each available pair, read once per derivation.
struct MbaffNeighbourhood {
    int32_t curr;
    bool top;    // mbIsTopMbFlag
    bool frame;  // currMbFrameFlag
    int32_t addr[4];       // top macroblock of pair A, B, C, D
    bool avail[4];
    bool pair_frame[4];    // mbAddrXFrameFlag, meaningful only when available
};

inline MbaffNeighbourhood mbaff_neighbourhood(const DecoderInstance* inst, int32_t n) {
    const NeighbourEntry& e = inst->mb_neighbours[n];
    const MacroblockRecord* rec = inst->mb_records;
    MbaffNeighbourhood h;
    h.curr = n;
    h.top = (n & 1) == 0;
    h.frame = rec[n].mb_field_decoding_flag == 0;
    const uint16_t addrs[4] = {e.addr_a, e.addr_b, e.addr_c, e.addr_d};
    const uint8_t avails[4] = {e.avail_a, e.avail_b, e.avail_c, e.avail_d};
    for (int k = 0; k < 4; ++k) {
        h.avail[k] = avails[k] != 0;
        h.addr[k] = h.avail[k] ? addrs[k] : 0;
        h.pair_frame[k] = !h.avail[k] || rec[h.addr[k]].mb_field_decoding_flag == 0;
    }
    return h;
}

// Clause 6.4.12.2, Table 6-4. The location is relative to the upper-left sample of the
// current macroblock; the current-macroblock case (0 <= xN < maxW, 0 <= yN < maxH) included.
inline NeighbourPick pick_mbaff(const MbaffNeighbourhood& h, int xN, int yN, int maxW, int maxH) {
    if (yN > maxH - 1) return kNotAvailable;
    if (xN >= 0 && xN < maxW) {
        if (yN >= 0) return {1, h.curr, yN};
        if (h.frame) return h.top ? NeighbourPick{h.avail[NB_B], h.addr[NB_B] + 1, yN}
                                  : NeighbourPick{1, h.curr - 1, yN};
        if (!h.top) return {h.avail[NB_B], h.addr[NB_B] + 1, yN};
        if (!h.avail[NB_B]) return kNotAvailable;
        return h.pair_frame[NB_B] ? NeighbourPick{1, h.addr[NB_B] + 1, 2 * yN} : NeighbourPick{1, h.addr[NB_B], yN};
    }
    if (xN >= maxW) {
        if (yN >= 0) return kNotAvailable;
        if (h.frame) return h.top ? NeighbourPick{h.avail[NB_C], h.addr[NB_C] + 1, yN} : kNotAvailable;
        if (!h.top) return {h.avail[NB_C], h.addr[NB_C] + 1, yN};
        if (!h.avail[NB_C]) return kNotAvailable;
        return h.pair_frame[NB_C] ? NeighbourPick{1, h.addr[NB_C] + 1, 2 * yN} : NeighbourPick{1, h.addr[NB_C], yN};
    }
    if (yN < 0) {  // xN < 0, yN < 0
        if (h.frame) {
            if (h.top) return {h.avail[NB_D], h.addr[NB_D] + 1, yN};
            // Bottom frame macroblock: the sample above-left lies in the left pair.
            if (!h.avail[NB_A]) return kNotAvailable;
            return h.pair_frame[NB_A] ? NeighbourPick{1, h.addr[NB_A], yN}
                                      : NeighbourPick{1, h.addr[NB_A] + 1, (yN + maxH) >> 1};
        }
        if (!h.top) return {h.avail[NB_D], h.addr[NB_D] + 1, yN};
        if (!h.avail[NB_D]) return kNotAvailable;
        return h.pair_frame[NB_D] ? NeighbourPick{1, h.addr[NB_D] + 1, 2 * yN} : NeighbourPick{1, h.addr[NB_D], yN};
    }
    // xN < 0, 0 <= yN < maxH
    if (!h.avail[NB_A]) return kNotAvailable;
    const int32_t a = h.addr[NB_A];
    if (h.frame) {
        if (h.pair_frame[NB_A]) return {1, h.top ? a : a + 1, yN};
        // Field pair to the left: rows alternate between its top and bottom field macroblocks.
        return {1, a + (yN & 1), h.top ? yN >> 1 : (yN + maxH) >> 1};
    }
    if (!h.pair_frame[NB_A]) return {1, h.top ? a : a + 1, yN};
    const int32_t parity = h.top ? 0 : 1;
    if (yN < maxH / 2) return {1, a, (yN << 1) + parity};
    return {1, a + 1, (yN << 1) + parity - maxH};
}
