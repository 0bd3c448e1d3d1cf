// Neighbour derivation in MBAFF frames (clause 6.4.12.2, Table 6-4): results depend on the
// field/frame state of the current and neighbouring pairs, so they run per macroblock.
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
// states, through Table 6-4 tabulated per case.
namespace {

struct EdgeSpec {
    int xN, yN, maxW, maxH;
};
constexpr EdgeSpec kEdgeSpecs[kEdgeLocations] = {
    {-1, 0, 16, 16}, {-1, 4, 16, 16}, {-1, 7, 16, 16}, {-1, 8, 16, 16}, {-1, 12, 16, 16}, {0, -1, 16, 16},
    {16, -1, 16, 16}, {-1, -1, 16, 16}, {-1, 0, 8, 8}, {-1, 4, 8, 8}, {0, -1, 8, 8},
};

// A row of Table 6-4 resolved for one location: the pair, the offset from its top macroblock
// and yW (yM reduced modulo maxH).
struct EdgeRule {
    uint8_t source, offset, yW;
};
// [4 currMbFrameFlag + 2 mbIsTopMbFlag + mbAddrXFrameFlag][location]
struct EdgeRules {
    EdgeRule at[8][kEdgeLocations];
};

constexpr EdgeRules make_edge_rules() {
    EdgeRules t{};
    for (int c = 0; c < 8; ++c)
        for (int l = 0; l < kEdgeLocations; ++l) {
            const EdgeSpec& s = kEdgeSpecs[l];
            const MbaffRule r = mbaff_rule((c & 4) != 0, (c & 2) != 0, (c & 1) != 0, s.xN, s.yN, s.maxW, s.maxH);
            t.at[c][l] = {r.source, static_cast<uint8_t>(r.offset), static_cast<uint8_t>((r.yM + s.maxH) % s.maxH)};
        }
    return t;
}
constexpr EdgeRules kEdgeRules = make_edge_rules();

// A pair by source: its top macroblock, availability and mbAddrXFrameFlag (1 when unavailable).
struct PairRef {
    int32_t addr;
    uint8_t available, frame;
};

inline PairRef pair_ref(const MbTables& tables, uint16_t addr, uint8_t avail) {
    if (!avail) return {0, 0, 1};
    return {addr, 1, static_cast<uint8_t>(tables.mb_records[addr].mb_field_decoding_flag == 0)};
}

template <int kLast>
inline void resolve_edges(const MbTables& tables, int32_t n, MbEdges& out) {
    const NeighbourEntry& e = tables.mb_neighbours[n];
    const uint8_t frame = tables.mb_records[n].mb_field_decoding_flag == 0;
    PairRef pairs[6];
    pairs[kSrcNone] = {0, 0, 1};
    pairs[kSrcCurr] = {n & ~1, 1, frame};
    pairs[kSrcA] = pair_ref(tables, e.addr_a, e.avail_a);
    pairs[kSrcB] = pair_ref(tables, e.addr_b, e.avail_b);
    pairs[kSrcC] = pair_ref(tables, e.addr_c, e.avail_c);
    pairs[kSrcD] = pair_ref(tables, e.addr_d, e.avail_d);
    const EdgeRule(*rules)[kEdgeLocations] = kEdgeRules.at + 4 * frame + ((n & 1) == 0 ? 2 : 0);
    for (int l = 0; l < kLast; ++l) {
        const PairRef& p = pairs[rules[0][l].source];
        const EdgeRule& r = rules[p.frame][l];
        out.at[l] = {p.available, r.yW, static_cast<uint16_t>(p.addr + r.offset)};
    }
}

inline NeighbourLocation luma_location(const MbTables& tables, const EdgePick& p, int32_t xW) {
    if (!p.available) return NeighbourLocation{0, 0, 0, 0, 0, 0};
    const NeighbourEntry& e = tables.mb_neighbours[p.mb_addr];
    return {1, p.mb_addr, xW, p.yW, e.luma_x + xW, e.luma_y + p.yW};
}

inline NeighbourLocation chroma_location(const EdgePick& p, int32_t xW) {
    if (!p.available) return NeighbourLocation{0, 0, 0, 0, 0, 0};
    return {1, p.mb_addr, xW, p.yW, 0, 0};
}

inline void store_luma(MbTables& tables, int32_t n, const MbEdges& edges) {
    const EdgePick* at = edges.at;
    const NeighbourLocation abd[3] = {luma_location(tables, at[EDGE_A0], 15), luma_location(tables, at[EDGE_B], 0),
                                      luma_location(tables, at[EDGE_D], 15)};
    const NeighbourLocation extra[3] = {luma_location(tables, at[EDGE_A7], 15), luma_location(tables, at[EDGE_C], 0),
                                        luma_location(tables, at[EDGE_A8], 15)};
    store_luma_neighbours(tables.luma_block_neighbours[n], abd, extra);
    MacroblockRecord& r = tables.mb_records[n];
    r.top_mb = at[EDGE_B].available ? tables.mb_records + at[EDGE_B].mb_addr : nullptr;
    r.left_mb = at[EDGE_A0].available ? tables.mb_records + at[EDGE_A0].mb_addr : nullptr;
}

}  // namespace

void setup_mbaff_420(MbTables& tables, int32_t mb_addr, MbEdges& edges) {
    resolve_edges<kEdgeLocations>(tables, mb_addr, edges);
    store_luma(tables, mb_addr, edges);
    const EdgePick* at = edges.at;
    const NeighbourLocation none{0, 0, 0, 0, 0, 0};
    const NeighbourLocation loc[6] = {chroma_location(at[EDGE_CHROMA_A0], 7), chroma_location(at[EDGE_CHROMA_B], 0),
                                      chroma_location(at[EDGE_CHROMA_B], 4), chroma_location(at[EDGE_CHROMA_A4], 7),
                                      none, none};
    store_chroma_edges_420(tables.chroma_block_neighbours[mb_addr], loc);
}

void setup_mbaff_422(MbTables& tables, int32_t mb_addr, MbEdges& edges) {
    resolve_edges<EDGE_CHROMA_A0>(tables, mb_addr, edges);
    store_luma(tables, mb_addr, edges);
    const EdgePick* at = edges.at;
    const NeighbourLocation loc[6] = {chroma_location(at[EDGE_A0], 7), chroma_location(at[EDGE_B], 0),
                                      chroma_location(at[EDGE_B], 4), chroma_location(at[EDGE_A4], 7),
                                      chroma_location(at[EDGE_A8], 7), chroma_location(at[EDGE_A12], 7)};
    store_chroma_edges_422(tables.chroma_block_neighbours[mb_addr], loc);
}
