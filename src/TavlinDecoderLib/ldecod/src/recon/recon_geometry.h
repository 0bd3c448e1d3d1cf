// Picture rows of a macroblock's samples: frame macroblocks, and the two field macroblocks
// of an MBAFF pair, which write alternate rows of the pair (H.264 clause 6.4.1 with
// MbaffFrameFlag = 1).
#pragma once
#include <cstdint>

#include "mb/mb_tables.h"

struct MbRows {
    int32_t first;  // picture row of the macroblock's sample row 0
    int32_t step;   // 1 for frame macroblocks, 2 for field macroblocks
};

// `origin` is the record's luma_y or chroma_y, `height` 16 or MbHeightC. A bottom field
// macroblock's origin lies `height` rows below the pair's first row, so its row 0 is the
// pair's second row.
inline MbRows mb_rows(int32_t origin, int32_t height, const MacroblockRecord* mb, int32_t mb_addr) {
    if (!mb->mb_field_decoding_flag) return {origin, 1};
    if (mb_addr & 1) return {origin - height + 1, 2};
    return {origin, 2};
}
