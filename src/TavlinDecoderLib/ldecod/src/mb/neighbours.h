// Neighbour derivation (H.264 clause 6.4.12) and the per-macroblock tables built on it,
// the IntraModeMap and Intra8x8PredMode derivation (clause 8.3.2.1).
#pragma once
#include <cstdint>

#include "api/instance.h"

// Fills the static parts of the per-macroblock tables, sets every IntraModeMap entry to 2 and
// installs derive_luma_abd, derive_luma_extra, derive_chroma and fill_chroma_neighbours.
void build_mb_tables(DecoderInstance* inst);

// Per macroblock, after its mb_field_decoding_flag is stored and before mb_type is parsed:
// LumaBlockNeighbours, ChromaBlockNeighbours, top_mb and left_mb.
void setup_mb_neighbours(const DecoderInstance* inst, int32_t mb_addr);

// Sets the macroblock's four IntraModeMap entries to 2 (DC).
void reset_intra_modes(const DecoderInstance* inst, int32_t mb_addr);

// Intra8x8PredMode of block b from the parsed value (-1: prev flag set, else rem); written to
// the map and returned.
int32_t predict_intra8x8_mode(const DecoderInstance* inst, int32_t mb_addr, int b, int32_t parsed);

// General neighbour-location derivation for a location (xN, yN) relative to the upper-left
// sample of macroblock mb_addr (clause 6.4.12: 6.4.12.1 without MBAFF, 6.4.12.2 with it),
// for luma (maxW = maxH = 16) or chroma (maxW = 8, maxH = MbHeightC). Reads the current and
// neighbouring mb_field_decoding_flag values from the macroblock records. Luma results carry
// pos_x/pos_y. Locations below the macroblock (yN > maxH - 1) and to its right (xN > maxW - 1,
// yN >= 0) are not available; an unavailable result has every field 0.
NeighbourLocation derive_neighbour_location(const DecoderInstance* inst, int32_t mb_addr, int xN, int yN,
                                            bool luma);
