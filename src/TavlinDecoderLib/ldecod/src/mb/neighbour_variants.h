// The specialised neighbour derivations, chosen per stream mode by select_neighbour_derivations.
#pragma once
#include <cstdint>

#include "mb/neighbours.h"

// Without MBAFF (clause 6.4.12.1); chroma for any chroma format.
void derive_luma_abd_frame(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]);
void derive_luma_extra_frame(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]);
void derive_chroma_frame(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[6]);

// With MBAFF (clause 6.4.12.2).
void derive_luma_abd_mbaff(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]);
void derive_luma_extra_mbaff(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]);
void derive_chroma_mbaff_420(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[6]);
void derive_chroma_mbaff_422(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[6]);

// MBAFF: the tables of one macroblock from its edge locations, read from the pair states once.
void setup_mbaff_420(MbTables& tables, int32_t mb_addr, MbEdges& edges);
void setup_mbaff_422(MbTables& tables, int32_t mb_addr, MbEdges& edges);

// LumaBlockNeighbours entries from outside the macroblock, from A(-1,0), B(0,-1), D(-1,-1)
// and A(-1,7), C(16,-1), A(-1,8).
void store_luma_neighbours(LumaBlockNeighbours& t, const NeighbourLocation abd[3], const NeighbourLocation extra[3]);

// ChromaBlockNeighbours entries of the first column and row, from the derive_chroma order
// (-1,0), (0,-1), (4,-1), (-1,4), (-1,8), (-1,12); 4:2:0 uses the first four.
void store_chroma_edges_420(ChromaBlockNeighbours& t, const NeighbourLocation loc[6]);
void store_chroma_edges_422(ChromaBlockNeighbours& t, const NeighbourLocation loc[6]);

// ChromaBlockNeighbours of the macroblock from derive_chroma (4:2:0: blocks 0..3; 4:2:2: 0..7).
void fill_chroma_neighbours_420(DeriveChromaFn derive, const StreamMode& mode, MbTables& tables, int32_t mb_addr);
void fill_chroma_neighbours_422(DeriveChromaFn derive, const StreamMode& mode, MbTables& tables, int32_t mb_addr);

// The luma locations every macroblock asks for, from a variant's single-location derivation:
// A(-1,0), B(0,-1), D(-1,-1), and A(-1,7), C(16,-1), A(-1,8).
using LumaLocator = NeighbourLocation (*)(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, int xN, int yN);

template <LumaLocator locate>
inline void derive_luma_abd_with(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]) {
    out[0] = locate(mode, tables, mb_addr, -1, 0);
    out[1] = locate(mode, tables, mb_addr, 0, -1);
    out[2] = locate(mode, tables, mb_addr, -1, -1);
}

template <LumaLocator locate>
inline void derive_luma_extra_with(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]) {
    out[0] = locate(mode, tables, mb_addr, -1, 7);
    out[1] = locate(mode, tables, mb_addr, 16, -1);
    out[2] = locate(mode, tables, mb_addr, -1, 8);
}
