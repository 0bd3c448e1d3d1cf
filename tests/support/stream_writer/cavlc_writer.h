// CAVLC macroblock layer writer (H.264 clauses 7.3.5 and 9.2) for the 4:2:2 stream modes.
#pragma once
#include <cstdint>

#include "bit_writer.h"
#include "macroblock_desc.h"
#include "mb_geometry.h"

// Writes macroblock_layer() of mb_addr, preceded by mb_field_decoding_flag on the top macroblock
// of an MBAFF pair. The macroblock's mb_field_decoding_flag must already be set in `g`; its
// coefficient counts are recorded there for later macroblocks.
void write_cavlc_macroblock(BitWriter& w, MbGeometry& g, int32_t mb_addr, const MacroblockDesc& mb);

// residual_block_cavlc() of one block (clause 7.3.5.3.2) with nC given (-2: 4:2:2 chroma DC).
// Returns TotalCoeff.
int write_cavlc_residual_block(BitWriter& w, const int32_t* levels, int max_num_coeff, int nC);
