// Neighbour derivation without MBAFF (clause 6.4.12.1): every result follows from the static
// NeighbourEntry, so these run once per macroblock when the tables are built.
#include "mb/neighbour_location.h"
#include "mb/neighbour_variants.h"

namespace {

NeighbourLocation luma_location(const StreamMode&, const MbTables& tables, int32_t n, int xN, int yN) {
    return finish_location(tables, pick_frame(tables.mb_neighbours[n], n, xN, yN, 16, 16), xN, 16, 16, true);
}

// Left neighbour of a chroma row. For 4:2:0 rows 8 and 12 lie below the macroblock; they are
// reduced modulo MbHeightC like every other row and never used.
NeighbourLocation chroma_left(const StreamMode& mode, const MbTables& tables, int32_t n, int yN) {
    const NeighbourEntry& e = tables.mb_neighbours[n];
    return finish_location(tables, NeighbourPick{e.avail_a, e.addr_a, yN}, -1, 8, mode.MbHeightC, false);
}

NeighbourLocation chroma_above(const StreamMode& mode, const MbTables& tables, int32_t n, int xN) {
    const NeighbourEntry& e = tables.mb_neighbours[n];
    return finish_location(tables, NeighbourPick{e.avail_b, e.addr_b, -1}, xN, 8, mode.MbHeightC, false);
}

}  // namespace

void derive_luma_abd_frame(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]) {
    derive_luma_abd_with<luma_location>(mode, tables, mb_addr, out);
}

void derive_luma_extra_frame(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]) {
    derive_luma_extra_with<luma_location>(mode, tables, mb_addr, out);
}

void derive_chroma_frame(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[6]) {
    out[0] = chroma_left(mode, tables, mb_addr, 0);
    out[1] = chroma_above(mode, tables, mb_addr, 0);
    out[2] = chroma_above(mode, tables, mb_addr, 4);
    out[3] = chroma_left(mode, tables, mb_addr, 4);
    out[4] = chroma_left(mode, tables, mb_addr, 8);
    out[5] = chroma_left(mode, tables, mb_addr, 12);
}
