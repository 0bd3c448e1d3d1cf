// Neighbour derivation in MBAFF frames (clause 6.4.12.2, Table 6-4): results depend on the
// field/frame state of the current and neighbouring pairs, so they run per macroblock. The
// derive_* functions take one location at a time; decoding uses setup_mbaff_420/422 below,
// which produce the same results for all edge locations at once.
#include "mb/neighbour_location.h"
#include "mb/neighbour_variants.h"

namespace {

inline NeighbourLocation luma_location(const StreamMode&, const MbTables& tables, int32_t n, int xN, int yN) {
    return finish_location(tables, pick_mbaff(tables, n, xN, yN, 16, 16), xN, 16, 16, true);
}

template <int kMaxH>
inline NeighbourLocation chroma_location(const MbTables& tables, int32_t n, int xN, int yN) {
    return finish_location(tables, pick_mbaff(tables, n, xN, yN, 8, kMaxH), xN, 8, kMaxH, false);
}

template <int kMaxH>
void derive_chroma_mbaff(const MbTables& tables, int32_t mb_addr, NeighbourLocation out[6]) {
    out[0] = chroma_location<kMaxH>(tables, mb_addr, -1, 0);
    out[1] = chroma_location<kMaxH>(tables, mb_addr, 0, -1);
    out[2] = chroma_location<kMaxH>(tables, mb_addr, 4, -1);
    out[3] = chroma_location<kMaxH>(tables, mb_addr, -1, 4);
    if (kMaxH > 8) {
        out[4] = chroma_location<kMaxH>(tables, mb_addr, -1, 8);
        out[5] = chroma_location<kMaxH>(tables, mb_addr, -1, 12);
    } else {
        // Rows 8 and 12 lie below a 4:2:0 macroblock: not computed, left unavailable.
        out[4] = out[5] = NeighbourLocation{0, 0, 0, 0, 0, 0};
    }
}

}  // namespace

void derive_luma_abd_mbaff(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]) {
    derive_luma_abd_with<luma_location>(mode, tables, mb_addr, out);
}

void derive_luma_extra_mbaff(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]) {
    derive_luma_extra_with<luma_location>(mode, tables, mb_addr, out);
}

void derive_chroma_mbaff_420(const StreamMode&, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[6]) {
    derive_chroma_mbaff<8>(tables, mb_addr, out);
}

void derive_chroma_mbaff_422(const StreamMode&, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[6]) {
    derive_chroma_mbaff<16>(tables, mb_addr, out);
}

// The per-macroblock path: every edge location of a macroblock from one look at the pair
// states. Table 6-4 is evaluated at compile time for each case of the current macroblock
// (frame or field, top or bottom) and location; only mbAddrXFrameFlag of the one pair a location
// falls in is left to select between two precomputed results.
namespace {

struct EdgeSpec {
    int xN, yN, maxW, maxH;
};
constexpr EdgeSpec kEdgeSpecs[kEdgeLocations] = {
    {-1, 0, 16, 16}, {-1, 4, 16, 16}, {-1, 7, 16, 16}, {-1, 8, 16, 16}, {-1, 12, 16, 16}, {0, -1, 16, 16},
    {16, -1, 16, 16}, {-1, -1, 16, 16}, {-1, 0, 8, 8}, {-1, 4, 8, 8}, {0, -1, 8, 8},
};

// One location for one case of the current macroblock, [mbAddrXFrameFlag]: the pair, the
// offset from its top macroblock, yW, and the row of the sample in MB-address space relative
// to the current pair's top row (pairs B, C, D lie one pair row, 32 rows, higher).
struct EdgeRule {
    uint8_t source;
    uint8_t offset[2];
    uint8_t yW[2];
    int8_t row[2];
};

constexpr EdgeRule edge_rule(bool frame, bool top, int loc) {
    const EdgeSpec& s = kEdgeSpecs[loc];
    EdgeRule out{};
    for (int x_frame = 0; x_frame < 2; ++x_frame) {
        const MbaffRule r = mbaff_rule(frame, top, x_frame != 0, s.xN, s.yN, s.maxW, s.maxH);
        const int yW = (r.yM + s.maxH) % s.maxH;
        const int above = r.source == kSrcB || r.source == kSrcC || r.source == kSrcD ? 32 : 0;
        out.source = r.source;
        out.offset[x_frame] = static_cast<uint8_t>(r.offset);
        out.yW[x_frame] = static_cast<uint8_t>(yW);
        out.row[x_frame] = static_cast<int8_t>(16 * r.offset + yW - above);
    }
    return out;
}

// A neighbouring pair: its top macroblock, availability and mbAddrXFrameFlag (read only when
// the pair is available).
struct PairRef {
    int32_t addr;
    bool available, frame;
};

inline PairRef pair_ref(const MbTables& tables, uint16_t addr, uint8_t avail) {
    if (!avail) return {0, false, true};
    return {addr, true, tables.mb_records[addr].mb_field_decoding_flag == 0};
}

struct Pairs {
    PairRef none, curr, a, b, c, d;
};

// A resolved location: EdgePick plus the luma row in MB-address space.
struct Resolved {
    EdgePick pick;
    int32_t row;
};

template <bool kFrame, bool kTop, int kLoc>
inline Resolved resolve(const Pairs& pairs, int32_t pair_row) {
    constexpr EdgeRule r = edge_rule(kFrame, kTop, kLoc);
    const PairRef& p = r.source == kSrcNone   ? pairs.none
                       : r.source == kSrcCurr ? pairs.curr
                       : r.source == kSrcA  ? pairs.a
                       : r.source == kSrcB  ? pairs.b
                       : r.source == kSrcC  ? pairs.c
                                            : pairs.d;
    // Selects between two constants (one when both agree), not an indexed load.
    constexpr int off_field = r.offset[0], off_frame = r.offset[1];
    constexpr int yw_field = r.yW[0], yw_frame = r.yW[1];
    constexpr int row_field = r.row[0], row_frame = r.row[1];
    const int off = p.frame ? off_frame : off_field;
    const int yw = p.frame ? yw_frame : yw_field;
    const int row = p.frame ? row_frame : row_field;
    return {{static_cast<uint8_t>(p.available), static_cast<uint8_t>(yw), static_cast<uint16_t>(p.addr + off)},
            pair_row + row};
}

inline void set_pos(uint16_t (&dst)[2], int32_t x, int32_t y) {
    dst[0] = static_cast<uint16_t>(x);
    dst[1] = static_cast<uint16_t>(y);
}

inline void set_chroma(uint8_t (&xy)[2], uint8_t& avail, uint16_t& addr, int x, const EdgePick& p) {
    xy[0] = static_cast<uint8_t>(x);
    xy[1] = p.yW;
    avail = p.available;
    addr = p.mb_addr;
}

// The tables of macroblock n in one case. Entries of unavailable neighbours other than their
// availability are left unspecified. The edge locations are returned for 4:2:2 (CAVLC: A(-1,0),
// A(-1,4), A(-1,8), A(-1,12), B(0,-1)); 4:2:0 streams (CABAC) need none of them.
template <bool kFrame, bool kTop, bool k422>
void setup_case(MbTables& tables, int32_t n, MbEdges& edges) {
    const NeighbourEntry& e = tables.mb_neighbours[n];
    const Pairs pairs{{0, false, true},
                      {n & ~1, true, kFrame},
                      pair_ref(tables, e.addr_a, e.avail_a),
                      pair_ref(tables, e.addr_b, e.avail_b),
                      pair_ref(tables, e.addr_c, e.avail_c),
                      pair_ref(tables, e.addr_d, e.avail_d)};
    const int32_t x = e.luma_x;
    const int32_t pair_row = e.luma_y - (kTop ? 0 : 16);
    const Resolved a0 = resolve<kFrame, kTop, EDGE_A0>(pairs, pair_row);
    const Resolved a4 = resolve<kFrame, kTop, EDGE_A4>(pairs, pair_row);
    const Resolved a7 = resolve<kFrame, kTop, EDGE_A7>(pairs, pair_row);
    const Resolved a8 = resolve<kFrame, kTop, EDGE_A8>(pairs, pair_row);
    const Resolved a12 = resolve<kFrame, kTop, EDGE_A12>(pairs, pair_row);
    const Resolved b = resolve<kFrame, kTop, EDGE_B>(pairs, pair_row);
    const Resolved c = resolve<kFrame, kTop, EDGE_C>(pairs, pair_row);
    const Resolved d = resolve<kFrame, kTop, EDGE_D>(pairs, pair_row);
    if constexpr (k422) {  // for the CAVLC nC tables
        edges.at[EDGE_A0] = a0.pick;
        edges.at[EDGE_A4] = a4.pick;
        edges.at[EDGE_A8] = a8.pick;
        edges.at[EDGE_A12] = a12.pick;
        edges.at[EDGE_B] = b.pick;
    }

    // LumaBlockNeighbours: the neighbouring samples of each 8x8 block's upper-left corner
    // (A, B, D) and of the sample right of its upper-right corner (C).
    LumaBlockNeighbours& t = tables.luma_block_neighbours[n];
    t.avail[NB_A][0] = a0.pick.available;
    t.addr[NB_A][0] = a0.pick.mb_addr;
    set_pos(t.pos[NB_A][0], x - 1, a0.row);
    t.avail[NB_A][2] = a8.pick.available;
    t.addr[NB_A][2] = a8.pick.mb_addr;
    set_pos(t.pos[NB_A][2], x - 1, a8.row);
    t.avail[NB_B][0] = t.avail[NB_B][1] = b.pick.available;
    t.addr[NB_B][0] = t.addr[NB_B][1] = b.pick.mb_addr;
    set_pos(t.pos[NB_B][0], x, b.row);
    set_pos(t.pos[NB_B][1], x + 8, b.row);
    t.avail[NB_C][0] = b.pick.available;
    set_pos(t.pos[NB_C][0], x + 8, b.row);
    t.avail[NB_C][1] = c.pick.available;
    set_pos(t.pos[NB_C][1], x + 16, c.row);
    t.avail[NB_D][0] = d.pick.available;
    set_pos(t.pos[NB_D][0], x - 1, d.row);
    t.avail[NB_D][1] = b.pick.available;
    set_pos(t.pos[NB_D][1], x + 7, b.row);
    t.avail[NB_D][2] = a0.pick.available;
    set_pos(t.pos[NB_D][2], x - 1, a7.row);

    MacroblockRecord& rec = tables.mb_records[n];
    rec.top_mb = b.pick.available ? tables.mb_records + b.pick.mb_addr : nullptr;
    rec.left_mb = a0.pick.available ? tables.mb_records + a0.pick.mb_addr : nullptr;

    // ChromaBlockNeighbours of the first column and row. 4:2:2 chroma shares the luma rules.
    ChromaBlockNeighbours& ch = tables.chroma_block_neighbours[n];
    if constexpr (k422) {
        const EdgePick* left[4] = {&a0.pick, &a4.pick, &a8.pick, &a12.pick};
        for (int i = 0; i < 4; ++i) set_chroma(ch.left_xy[2 * i], ch.avail[2 * i][0], ch.addr[2 * i][0], 7, *left[i]);
        set_chroma(ch.top_xy[0], ch.avail[0][1], ch.addr[0][1], 0, b.pick);
        set_chroma(ch.top_xy[1], ch.avail[1][1], ch.addr[1][1], 4, b.pick);
    } else {
        const EdgePick ca0 = resolve<kFrame, kTop, EDGE_CHROMA_A0>(pairs, pair_row).pick;
        const EdgePick ca4 = resolve<kFrame, kTop, EDGE_CHROMA_A4>(pairs, pair_row).pick;
        const EdgePick cb = resolve<kFrame, kTop, EDGE_CHROMA_B>(pairs, pair_row).pick;
        set_chroma(ch.left_xy[0], ch.avail[0][0], ch.addr[0][0], 7, ca0);
        set_chroma(ch.left_xy[2], ch.avail[2][0], ch.addr[2][0], 7, ca4);
        set_chroma(ch.top_xy[0], ch.avail[0][1], ch.addr[0][1], 0, cb);
        set_chroma(ch.top_xy[1], ch.avail[1][1], ch.addr[1][1], 4, cb);
    }
}

template <bool k422>
void setup_mbaff(MbTables& tables, int32_t n, MbEdges& edges) {
    const bool frame = tables.mb_records[n].mb_field_decoding_flag == 0;
    const bool top = (n & 1) == 0;
    if (frame) {
        if (top) setup_case<true, true, k422>(tables, n, edges);
        else setup_case<true, false, k422>(tables, n, edges);
    } else {
        if (top) setup_case<false, true, k422>(tables, n, edges);
        else setup_case<false, false, k422>(tables, n, edges);
    }
}

}  // namespace

void setup_mbaff_420(MbTables& tables, int32_t mb_addr, MbEdges& edges) { setup_mbaff<false>(tables, mb_addr, edges); }

void setup_mbaff_422(MbTables& tables, int32_t mb_addr, MbEdges& edges) { setup_mbaff<true>(tables, mb_addr, edges); }
