// The decoder instance behind a handle, and the variant function references it holds.
#pragma once
#include <cstdint>

#include "mb/mb_tables.h"
#include "recon/picture.h"
#include "frame/slice_context.h"
#include "api/stream_modes.h"
#include "mb/worker_context.h"

struct DecoderInstance;
struct WorkerPool;

// The nine entropy operations, in slot order. Chosen at open from entropy_coding_mode_flag.
struct EntropyOps {
    int (*check_end_of_slice)(int end_allowed, WorkerContext* ctx);  // 1 when the slice ended
    int (*read_mb_field_flag)(WorkerContext* ctx);
    void (*prepare_mb)(WorkerContext* ctx);
    int (*read_mb_type)(WorkerContext* ctx);  // 0 I_NxN, 25 I_PCM, anything else unsupported
    int (*read_transform_flag)(WorkerContext* ctx);
    void (*read_cbp_qp_residual)(WorkerContext* ctx);
    void (*read_pcm_samples)(SliceBitstream* bs, WorkerContext* ctx);
    int (*read_intra_mode)(WorkerContext* ctx);  // -1: use predicted mode, else rem 0..7
    int (*read_chroma_pred_mode)(MacroblockRecord* mb, WorkerContext* ctx);
};

// An entropy coder: its operations and the I_PCM reader used for planar output.
struct EntropyCoder {
    EntropyOps ops;
    void (*read_pcm_samples_planar)(SliceBitstream* bs, WorkerContext* ctx);
};

// Neighbour derivations (H.264 clause 6.4.12), installed by build_mb_tables.
using DeriveLumaFn = void (*)(const DecoderInstance* inst, int32_t mb_addr, NeighbourLocation out[3]);
using DeriveChromaFn = void (*)(const DecoderInstance* inst, int32_t mb_addr, NeighbourLocation out[6]);
using FillChromaFn = void (*)(const DecoderInstance* inst, int32_t mb_addr);

// Reconstruction variants.
// Luma store step: inverse 8x8 transform of the block's coefficients, add the prediction
// (eight rows of eight values), clip, store (and make the 8-bit copy where the path needs it).
using Luma8x8StoreFn = void (*)(int block_x, int block_y, const int16_t* const pred_rows[8],
                                WorkerContext* ctx);
using ChromaReconstructFn = void (*)(SliceContext* slice, WorkerContext* ctx);
struct ChromaBlockReconstruct {
    // One 4x4 block of component comp at block column bx, block row by, predicted by one value.
    void (*from_dc)(WorkerContext* ctx, int comp, int bx, int by, int pred);
    // Same, predicted by block `pred_block` of the slice's chroma_pred_buffer.
    void (*from_pred)(WorkerContext* ctx, int comp, int bx, int by, int pred_block);
};
// Band writer: converts picture rows [first_row, end_row) into the output buffer.
using WriteBandFn = void (*)(const DecoderInstance* inst, int first_row, int end_row);

struct DecoderInstance {
    NeighbourEntry* mb_neighbours;
    LumaBlockNeighbours* luma_block_neighbours;
    ChromaBlockNeighbours* chroma_block_neighbours;
    int32_t* nc_neighbours[2];  // CAVLC only: 36 int32 per macroblock, luma then chroma
    PicturePlanes* picture;
    EntropyCoder entropy;  // entropy.ops.read_pcm_samples is swapped for planar output
    DeriveChromaFn derive_chroma;
    DeriveLumaFn derive_luma_abd;
    DeriveLumaFn derive_luma_extra;
    FillChromaFn fill_chroma_neighbours;
    ChromaReconstructFn chroma_reconstruct;
    WriteBandFn write_band;
    Luma8x8StoreFn luma8x8_reconstruct;
    ChromaBlockReconstruct chroma_block_reconstruct;

    // Stream-mode fields.
    int32_t entropy_coding_mode_flag;
    int32_t luma_max, chroma_max;
    int32_t PicWidthInMbs, mbs_per_row_unit, FrameHeightInMbs, PicSizeInMbs, MbsPerSlice;
    int32_t chroma_format_idc;
    int32_t luma_width, luma_height, output_width, output_height, chroma_width, chroma_height;
    int32_t chroma_blk8x8_count, chroma_dc_count, MbHeightC;
    int32_t MbaffFrameFlag, mb_adaptive_frame_field_flag;
    int32_t log2_max_frame_num_minus4;
    int32_t chroma_qp_index_offset, second_chroma_qp_index_offset;
    int32_t frame_mbs_only_flag, log2_max_pic_order_cnt_lsb_minus4;
    int32_t slice_scan_start;
    LevelScaleTables scaling;
    int32_t progressive;

    uint8_t* total_coeff_map;  // CAVLC only: 128 bytes per macroblock
    MacroblockRecord* mb_records;
    int32_t* intra_mode_map;   // (2 PicWidthInMbs) x (2 FrameHeightInMbs), column-major
    uint8_t* output_buffer;
    WorkerPool* pool;
    int32_t coded_frame_size;
    int32_t thread_count;
    int32_t compression_type;
    int32_t version_major, version_minor;
    int32_t error_code;
    int32_t output_format;
    int32_t has_sse3;
    uint32_t cpu_flags;  // CPU_* bits, detected at open
};

// Size of the IntraModeMap in entries.
inline int32_t intra_mode_map_size(const DecoderInstance* inst) {
    return 4 * inst->PicWidthInMbs * inst->FrameHeightInMbs;
}
inline int32_t intra_mode_index(const DecoderInstance* inst, int x8, int y8) {
    return x8 * (2 * inst->FrameHeightInMbs) + y8;
}

// Open/close building blocks.
DecoderInstance* open_decoder_instance(int32_t type, int32_t threads, uint32_t cpu_flags);
void close_decoder_instance(DecoderInstance* inst);
int alloc_frame_tables(DecoderInstance* inst);  // 1 on success, 0 on failure
void free_frame_tables(DecoderInstance* inst);
void install_entropy_functions(DecoderInstance* inst);
