// ChromaBlockNeighbours: the left and upper neighbouring sample of each 4x4 chroma block.
// Blocks in the macroblock's first column and row use derive_chroma; the others are constant
// entries inside the current macroblock, written by build_mb_tables.
#include "mb/neighbour_variants.h"

namespace {

inline void store_left(ChromaBlockNeighbours& t, int k, const NeighbourLocation& l) {
    t.left_xy[k][0] = static_cast<uint8_t>(l.xW);
    t.left_xy[k][1] = static_cast<uint8_t>(l.yW);
    t.avail[k][0] = static_cast<uint8_t>(l.available);
    t.addr[k][0] = static_cast<uint16_t>(l.mb_addr);
}

inline void store_top(ChromaBlockNeighbours& t, int k, const NeighbourLocation& l) {
    t.top_xy[k][0] = static_cast<uint8_t>(l.xW);
    t.top_xy[k][1] = static_cast<uint8_t>(l.yW);
    t.avail[k][1] = static_cast<uint8_t>(l.available);
    t.addr[k][1] = static_cast<uint16_t>(l.mb_addr);
}

// derive_chroma order: (-1,0), (0,-1), (4,-1), (-1,4), (-1,8), (-1,12).
inline void fill_first_rows(ChromaBlockNeighbours& t, const NeighbourLocation loc[6]) {
    store_left(t, 0, loc[0]);
    store_top(t, 0, loc[1]);
    store_top(t, 1, loc[2]);
    store_left(t, 2, loc[3]);
}

}  // namespace

void store_chroma_edges_420(ChromaBlockNeighbours& t, const NeighbourLocation loc[6]) { fill_first_rows(t, loc); }

void store_chroma_edges_422(ChromaBlockNeighbours& t, const NeighbourLocation loc[6]) {
    fill_first_rows(t, loc);
    store_left(t, 4, loc[4]);
    store_left(t, 6, loc[5]);
}

void fill_chroma_neighbours_420(DeriveChromaFn derive, const StreamMode& mode, MbTables& tables, int32_t mb_addr) {
    NeighbourLocation loc[6];
    derive(mode, tables, mb_addr, loc);
    store_chroma_edges_420(tables.chroma_block_neighbours[mb_addr], loc);
}

void fill_chroma_neighbours_422(DeriveChromaFn derive, const StreamMode& mode, MbTables& tables, int32_t mb_addr) {
    NeighbourLocation loc[6];
    derive(mode, tables, mb_addr, loc);
    store_chroma_edges_422(tables.chroma_block_neighbours[mb_addr], loc);
}
