// Per-worker record handed to every macroblock-layer operation.
#pragma once
#include <cstdint>

#include "frame/slice_context.h"
#include "mb/mb_tables.h"
#include "tables/stream_modes.h"

struct DecoderInstance;

struct WorkerContext {
    const DecoderInstance* instance;  // read-only while the workers run
    const StreamMode* mode;           // the instance's stream mode
    MbTables* tables;                 // the instance's per-macroblock tables
    SliceContext* slice;              // the slice being decoded
    LevelScaleTables scaling;         // private copy, made when the worker starts
    // coded_block_pattern of the macroblock whose coefficients are in the buffers below: the
    // next macroblock clears only what it selected. 0 when the buffers are all zero.
    int32_t coeff_cbp;
    // Dequantised coefficients of the macroblock being decoded; zero outside what its
    // coded_block_pattern selects.
    // luma: 8x8 block (bx, by) at (2bx + by) * 64, coefficient (x, y) at 8x + y. Each block
    // fills four whole cache lines (the worker's record is 64-byte aligned).
    alignas(64) int32_t luma_coeffs[256];
    // chroma: [2c + bx][4 + by][4x + y]; index 0 of a block holds its scaled DC (dcC).
    alignas(16) int32_t chroma_coeffs[512];
};

inline int32_t* chroma_block_coeffs(WorkerContext* ctx, int comp, int bx, int by) {
    return ctx->chroma_coeffs + ((2 * comp + bx) * 8 + 4 + by) * 16;
}

// Record of the slice's current macroblock.
inline MacroblockRecord* current_mb(const WorkerContext* ctx) {
    return ctx->tables->mb_records + ctx->slice->CurrMbAddr;
}
