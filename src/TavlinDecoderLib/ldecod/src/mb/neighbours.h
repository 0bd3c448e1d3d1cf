// Neighbour derivation (H.264 clause 6.4.12) and the per-macroblock tables built on it,
// the IntraModeMap and Intra8x8PredMode derivation (clause 8.3.2.1).
#pragma once
#include <cstdint>

#include "mb/mb_tables.h"
#include "tables/stream_modes.h"

// Neighbour derivations (clause 6.4.12), specialised per stream mode and chosen at open.
using DeriveLumaFn = void (*)(const StreamMode& mode, const MbTables& tables, int32_t mb_addr,
                              NeighbourLocation out[3]);
using DeriveChromaFn = void (*)(const StreamMode& mode, const MbTables& tables, int32_t mb_addr,
                                NeighbourLocation out[6]);
// ChromaBlockNeighbours of a macroblock from a chroma derivation.
using FillChromaFn = void (*)(DeriveChromaFn derive, const StreamMode& mode, MbTables& tables, int32_t mb_addr);

// The locations on a macroblock's edges that its tables are built from: luma A(-1,0),
// A(-1,4), A(-1,7), A(-1,8), A(-1,12), B(0,-1), C(16,-1), D(-1,-1), and 4:2:0 chroma (-1,0),
// (-1,4), (0,-1). 4:2:2 chroma (MbHeightC 16) shares the luma results: the same mbAddrN and
// yW, with xW 7 instead of 15 on the left.
enum EdgeLocation {
    EDGE_A0, EDGE_A4, EDGE_A7, EDGE_A8, EDGE_A12, EDGE_B, EDGE_C, EDGE_D,
    EDGE_CHROMA_A0, EDGE_CHROMA_A4, EDGE_CHROMA_B,
    kEdgeLocations
};
// mbAddrN and yW of one location; mb_addr is meaningless when not available.
struct EdgePick {
    uint8_t available;
    uint8_t yW;
    uint16_t mb_addr;
};
struct MbEdges {
    EdgePick at[kEdgeLocations];
};

// MBAFF: the data-dependent tables of one macroblock (LumaBlockNeighbours,
// ChromaBlockNeighbours, top_mb, left_mb), and for 4:2:2 (CAVLC) the edge locations A(-1,0),
// A(-1,4), A(-1,8), A(-1,12) and B(0,-1) for the nC tables; the other entries of `edges` are
// left unset.
using SetupMbaffFn = void (*)(MbTables& tables, int32_t mb_addr, MbEdges& edges);

struct NeighbourDerivations {
    DeriveLumaFn derive_luma_abd;    // A(-1,0), B(0,-1), D(-1,-1)
    DeriveLumaFn derive_luma_extra;  // A(-1,7), C(16,-1), A(-1,8)
    DeriveChromaFn derive_chroma;
    FillChromaFn fill_chroma_neighbours;
    SetupMbaffFn setup_mbaff;  // null without MBAFF
};

// The derivations of a stream mode (MBAFF or not, 4:2:0 or 4:2:2).
NeighbourDerivations select_neighbour_derivations(const StreamMode& mode);

// Fills the static parts of the per-macroblock tables and sets every IntraModeMap entry to 2;
// without MBAFF also every block neighbour, which then depends on the geometry only.
void build_mb_tables(const StreamMode& mode, const NeighbourDerivations& derive, MbTables& tables);

// Per macroblock, after its mb_field_decoding_flag is stored and before mb_type is parsed:
// under MBAFF LumaBlockNeighbours, ChromaBlockNeighbours, top_mb and left_mb (without MBAFF
// build_mb_tables has filled them all).
void setup_mb_neighbours(const StreamMode& mode, const NeighbourDerivations& derive, MbTables& tables,
                         int32_t mb_addr);

// Sets the macroblock's four IntraModeMap entries to 2 (DC).
void reset_intra_modes(MbTables& tables, int32_t mb_addr);

// Intra8x8PredMode of block b from the parsed value (-1: prev flag set, else rem); written to
// the map and returned.
int32_t predict_intra8x8_mode(MbTables& tables, int32_t mb_addr, int b, int32_t parsed);

// The four blocks at once, in order, from their parsed values: the same map entries as
// reset_intra_modes followed by predict_intra8x8_mode for blocks 0 to 3. Neighbours inside the
// macroblock come from the modes just derived instead of the map.
void predict_intra8x8_modes(MbTables& tables, int32_t mb_addr, const int32_t parsed[4]);

// General neighbour-location derivation for a location (xN, yN) relative to the upper-left
// sample of macroblock mb_addr (clause 6.4.12: 6.4.12.1 without MBAFF, 6.4.12.2 with it),
// for luma (maxW = maxH = 16) or chroma (maxW = 8, maxH = MbHeightC). Reads the current and
// neighbouring mb_field_decoding_flag values from the macroblock records. Luma results carry
// pos_x/pos_y. Locations below the macroblock (yN > maxH - 1) and to its right (xN > maxW - 1,
// yN >= 0) are not available; an unavailable result has every field 0.
NeighbourLocation derive_neighbour_location(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, int xN, int yN,
                                            bool luma);
