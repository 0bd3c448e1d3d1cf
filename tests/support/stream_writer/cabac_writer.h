// CABAC arithmetic encoder (H.264 clause 9.3.4) and the CABAC macroblock layer writer for the
// 4:2:0 stream modes, with the context selection of clause 9.3.3.1.
#pragma once
#include <cstdint>

#include "bit_writer.h"
#include "macroblock_desc.h"
#include "mb_geometry.h"

struct StreamCabacContext {
    uint8_t pStateIdx;
    uint8_t valMPS;
};

// Everything a slice's CABAC writing carries from one macroblock to the next; copyable, so a
// slice can go back to an earlier macroblock.
struct StreamCabacEncoder {
    uint32_t codILow = 0, codIRange = 510;
    int firstBitFlag = 1;
    int64_t bitsOutstanding = 0;
    int last_mb_qp_delta = 0;     // of the previous macroblock in decoding order
    StreamCabacContext ctx[1024] = {};  // indexed by ctxIdx
};

// Clause 9.3.1.1 for I slices, with SliceQPY.
void cabac_init_contexts(StreamCabacEncoder& e, int slice_qp);
// Clause 9.3.4.1.
void cabac_init_encoder(StreamCabacEncoder& e);
void cabac_encode_decision(StreamCabacEncoder& e, BitWriter& w, int ctx_idx, int bin);
void cabac_encode_bypass(StreamCabacEncoder& e, BitWriter& w, int bin);
// Clause 9.3.4.5, with EncodeFlush when bin is 1.
void cabac_encode_terminate(StreamCabacEncoder& e, BitWriter& w, int bin);
// Bits the encoder has produced or will produce for what it has coded so far.
int64_t cabac_pending_bits(const StreamCabacEncoder& e, const BitWriter& w);

// Writes macroblock_layer() of mb_addr (with mb_field_decoding_flag on MBAFF top macroblocks);
// end_of_slice_flag is the caller's. The macroblock's mb_field_decoding_flag must already be
// set in `g`; what later context selection needs is recorded there.
void write_cabac_macroblock(StreamCabacEncoder& e, BitWriter& w, MbGeometry& g, int32_t mb_addr,
                            const MacroblockDesc& mb);
