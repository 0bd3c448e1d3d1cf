// Neighbouring 4x4 blocks for the nC prediction of coeff_token (H.264 clauses 9.2.1,
// 6.4.11.4, 6.4.11.5) and the per-macroblock TotalCoeff counts they read.
#pragma once
#include <cstdint>

#include "mb/mb_tables.h"
#include "mb/worker_context.h"
#include "tables/stream_modes.h"

// total_coeff_map: 128 bytes per macroblock; bytes 0..15 luma by luma4x4BlkIdx, bytes 16..23
// Cb AC and 24..31 Cr AC by chroma4x4BlkIdx (2 blocks per row, 4 rows).
constexpr int kCountsPerMb = 128;
constexpr int kChromaCountOffset = 16;

// nc_neighbours: per macroblock 36 int32. Entry 0: bit b = top neighbour of block b available,
// bit 16 + b = left neighbour available. Entries 1 + 2b, 2 + 2b: total_coeff_map byte positions
// of the top and left neighbour (chroma tables: relative to byte 16, blocks 0..7 Cb, 8..15 Cr).
constexpr int kNcEntriesPerMb = 36;

// Entropy slot 2 of the CAVLC coder: setup_mb_neighbours, then (MBAFF) both nc_neighbours
// tables of the macroblock.
void cavlc_prepare_mb(WorkerContext* ctx);

// Without MBAFF the nc_neighbours tables depend on the picture geometry only: they are built
// once for every macroblock when the tables are allocated.
void cavlc_build_nc_tables(const StreamMode& mode, MbTables& tables);

// nC of block b (clause 9.2.1): the rounded mean of the available neighbours' counts.
inline int nc_of_block(const int32_t* nc, const uint8_t* map, int b) {
    const uint32_t mask = static_cast<uint32_t>(nc[0]);
    const bool top = (mask >> b) & 1;
    const bool left = (mask >> (16 + b)) & 1;
    const int nB = top ? map[nc[1 + 2 * b]] : 0;
    const int nA = left ? map[nc[2 + 2 * b]] : 0;
    return (top && left) ? (nA + nB + 1) >> 1 : nA + nB;
}

// luma4x4BlkIdx of the 4x4 block at column x4, row y4 of a macroblock (clause 6.4.3).
constexpr int luma4x4_blk_idx(int x4, int y4) { return 8 * (y4 >> 1) + 4 * (x4 >> 1) + 2 * (y4 & 1) + (x4 & 1); }

// The TotalCoeff counts one macroblock's coeff_token reads predict from, on a grid with a row
// above and a column left of the macroblock's blocks: the upper and left neighbours of every
// block are then at fixed offsets (-kNcGridStride and -1), and nC needs no table lookup.
// Luma block (x4, y4) is cell (y4 + 1) * 8 + x4 + 1; 4:2:2 chroma block (bx, by) of
// component c is cell kNcGridChroma[c] + (by + 1) * 8 + bx + 1. Edge cells of neighbours that
// are not available hold kNcUnavailable.
constexpr int kNcGridStride = 8;
constexpr int kNcGridChroma[2] = {40, 80};
constexpr int kNcGridSize = 120;
constexpr uint8_t kNcUnavailable = 64;

struct NcGrid {
    alignas(16) uint8_t cell[kNcGridSize];
};

// Grid cell of luma4x4BlkIdx b.
struct NcLumaCells {
    uint8_t of[16];
};
constexpr NcLumaCells make_nc_luma_cells() {
    NcLumaCells t{};
    for (int y4 = 0; y4 < 4; ++y4)
        for (int x4 = 0; x4 < 4; ++x4) t.of[luma4x4_blk_idx(x4, y4)] = static_cast<uint8_t>((y4 + 1) * kNcGridStride + x4 + 1);
    return t;
}
inline constexpr NcLumaCells kNcLumaCells = make_nc_luma_cells();
inline constexpr const uint8_t (&kNcLumaCell)[16] = kNcLumaCells.of;

// Grid cell of chroma block blk (2 blocks per row) of component c.
constexpr int nc_chroma_cell(int c, int blk) { return kNcGridChroma[c] + ((blk >> 1) + 1) * kNcGridStride + (blk & 1) + 1; }

// Fills the edge cells (the row above and the column left of the macroblock's blocks) from
// the counts of the neighbouring macroblocks: luma when `luma`, chroma when `chroma`.
void fill_nc_grid_edges(const StreamMode& mode, const MbTables& tables, int32_t addr, bool luma, bool chroma,
                        NcGrid& grid);

// The sum of the counts above and left of `cell`: 0 .. 2 * kNcUnavailable. Unsigned and
// pointer-sized types, so that the cell's neighbours and the sum index without an extension.
inline uint32_t nc_sum_of_cell(const NcGrid& grid, intptr_t cell) {
    return static_cast<uint32_t>(grid.cell[cell - 1]) + grid.cell[cell - kNcGridStride];
}
constexpr int nc_of_sum(int sum) { return (sum < kNcUnavailable ? (sum + 1) >> 1 : sum) & 31; }

// nC of the block in `cell` (clause 9.2.1): the rounded mean of the available neighbours'
// counts, the one count when only one is available, 0 when none is. Counts are at most 16,
// so the sum tells which are available.
inline int nc_of_cell(const NcGrid& grid, intptr_t cell) { return nc_of_sum(static_cast<int>(nc_sum_of_cell(grid, cell))); }
