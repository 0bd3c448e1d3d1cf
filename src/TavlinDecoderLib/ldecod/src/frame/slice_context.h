// Per-slice state: payload buffer and read positions, CABAC engine, CAVLC look-ahead.
#pragma once
#include <cstdint>

#include "cabac/cabac_contexts.h"

// A slice's RBSP and read positions. The records of different slices are written by
// different workers for every macroblock: each has cache lines of its own.
struct alignas(64) SliceBitstream {
    int32_t read_pos;   // CABAC: index of the next byte pair the engine loads
    int32_t code_len;   // = rbsp_len
    int32_t bit_pos;    // next unread bit, MSB first
    int32_t rbsp_len;   // bytes up to and including the last non-zero byte
    uint8_t* rbsp_buffer;  // capacity: rbsp_capacity bytes (coded frame size plus padding)
    int32_t rbsp_capacity;
    int32_t rbsp_dirty_end;  // bytes from here on are known to be zero
};

// Bytes of zero padding kept after the capacity a slice can fill, so that look-ahead reads
// of up to 8 bytes past any position inside the slice stay inside the buffer.
constexpr int32_t kRbspPadding = 32;

// Arithmetic decoding engine (H.264 clause 9.3.1.2, 9.3.3.2).
struct CabacEngine {
    uint64_t cabac_value;  // V - (codIRange << cabac_lookahead_bits), V = codIOffset, then the
                           // next cabac_lookahead_bits bits of the stream (cabac/cabac_engine.h)
    uint32_t codIRange;
    int32_t cabac_lookahead_bits;
    const uint8_t* cabac_stream;
    int32_t* cabac_read_pos;
    int32_t cabac_stream_end;  // bytes at or after this index read as zero
};

// Cache-line aligned (and so padded) for the same reason as SliceBitstream: the ten records
// lie in one array.
struct alignas(64) SliceContext {
    int32_t CurrMbAddr;  // -4711 until the slice is first set up
    int32_t QPY;
    int32_t slice_qp_delta;
    int32_t first_mb_in_slice;
    SliceBitstream* bitstream;
    CabacMbContexts* mb_contexts;              // null in CAVLC modes
    CabacResidualContexts* residual_contexts;  // null in CAVLC modes
    alignas(16) uint16_t chroma_pred_buffer[16][16];
    int32_t chroma_dc_levels[4];        // CABAC: chroma DC levels of the current component
    CabacEngine cabac;
    uint32_t bit_cache;
    int32_t bit_cache_bits;
    int32_t last_mb_qp_delta;
    int32_t nal_ref_idc;
    int32_t slice_coded_size;
    int32_t slice_error;
    int32_t slice_index;
};

constexpr int32_t kSliceNotSetUp = -4711;
