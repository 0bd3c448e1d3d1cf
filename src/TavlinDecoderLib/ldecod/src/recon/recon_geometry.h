// Picture rows of a macroblock's samples: frame macroblocks, and the two field macroblocks
// of an MBAFF pair, which write alternate rows of the pair (H.264 clause 6.4.1 with
// MbaffFrameFlag = 1); and the 8-bit row each picture row is copied to.
#pragma once
#include <cstddef>
#include <cstdint>

#include "mb/mb_tables.h"
#include "recon/recon_kernels.h"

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

// Picture rows at or beyond these are not copied into a planar output buffer: 1080 luma rows
// and 540 chroma rows, which a 4:2:2 picture fills from its chroma rows 0..1079.
constexpr int32_t kPlanarLumaRows = 1080;
constexpr int32_t kPlanarChromaRows420 = 540;
constexpr int32_t kPlanarChromaRows422 = 1080;

// 8-bit destination of picture luma row `row` at column x, or null when the output path
// copies none.
template <LumaOutput kOutput>
inline uint8_t* luma_row_8bit(uint8_t* plane8, int32_t row, ptrdiff_t lw, int32_t x) {
    if (kOutput == LumaOutput::k10bit) return nullptr;
    if (kOutput == LumaOutput::kPlanar && row >= kPlanarLumaRows) return nullptr;
    return plane8 + row * lw + x;
}

// 8-bit destination of picture chroma row `row` at column x, or null when the output path
// copies none. 4:2:2 to planar 4:2:0 keeps the odd picture rows: output row row / 2. A frame
// macroblock writes the odd row right after the even one, so only the odd row is written; a
// field macroblock writes every row (the bottom field, decoded after the top one, replaces
// its values).
template <ChromaOutput kOutput>
inline uint8_t* chroma_row_8bit(uint8_t* plane8, int32_t row, ptrdiff_t cw, int32_t x, bool field) {
    switch (kOutput) {
        case ChromaOutput::k10bit: return nullptr;
        case ChromaOutput::k8bit: return plane8 + row * cw + x;
        case ChromaOutput::kPlanar420: return row < kPlanarChromaRows420 ? plane8 + row * cw + x : nullptr;
        case ChromaOutput::kPlanar422: break;
    }
    if (row >= kPlanarChromaRows422 || (!field && !(row & 1))) return nullptr;
    return plane8 + (row >> 1) * cw + x;
}
