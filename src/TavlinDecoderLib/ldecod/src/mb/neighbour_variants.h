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
