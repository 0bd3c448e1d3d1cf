#include "mb/macroblock.h"

#include <cstddef>

#include "api/decoder_instance.h"
#include "common/error_codes.h"
#include "mb/mb_type_values.h"
#include "mb/neighbours.h"
#include "recon/luma_intra.h"
#include "recon/pcm.h"

namespace {

// Zeroes kBytes (a multiple of 16) at a 16-byte aligned address with straight-line 16-byte
// stores: for a few hundred bytes a string store costs more to start than these stores take.
template <int kBytes>
inline void zero_aligned(int32_t* p) {
    using Vec = int32_t __attribute__((vector_size(16)));
    Vec* v = reinterpret_cast<Vec*>(__builtin_assume_aligned(p, 16));
#pragma GCC unroll 64
    for (int i = 0; i < kBytes / 16; ++i) v[i] = Vec{};
}

// Clears the chroma blocks a macroblock can use: for each component and block column, the
// kBlocks = MbHeightC / 4 blocks from chroma_block_coeffs(ctx, comp, bx, 0) on. No decoding
// step reads or writes the other entries of chroma_coeffs.
template <int kBlocks>
void clear_chroma_blocks(WorkerContext* ctx) {
    for (int comp = 0; comp < 2; ++comp)
        for (int bx = 0; bx < 2; ++bx) zero_aligned<kBlocks * 16 * sizeof(int32_t)>(chroma_block_coeffs(ctx, comp, bx, 0));
}

// Clears the DC entry (index 0) of the same blocks.
template <int kBlocks>
void clear_chroma_dc(WorkerContext* ctx) {
    for (int comp = 0; comp < 2; ++comp)
        for (int bx = 0; bx < 2; ++bx)
            for (int by = 0; by < kBlocks; ++by) chroma_block_coeffs(ctx, comp, bx, by)[0] = 0;
}

// Returns the coefficient buffers to zero after a macroblock whose coded_block_pattern was
// `cbp`. The residual readers write only what the pattern selects (H.264 clause 7.3.5.3):
// luma 8x8 block b when bit b is set, the chroma DC entries when the chroma pattern is 1, and
// whole chroma blocks when it is 2; a negative pattern (I_PCM) clears everything.
template <int kBlocks>
void clear_written_coeffs(WorkerContext* ctx, int32_t cbp) {
    const int32_t luma = cbp < 0 ? 15 : cbp & 15;
    for (int b8 = 0; b8 < 4; ++b8)
        if ((luma >> b8) & 1) zero_aligned<64 * sizeof(int32_t)>(ctx->luma_coeffs + ((b8 & 1) * 2 + (b8 >> 1)) * 64);
    const int32_t chroma = cbp < 0 ? 2 : cbp >> 4;
    if (chroma == 1) clear_chroma_dc<kBlocks>(ctx);
    else if (chroma >= 2) clear_chroma_blocks<kBlocks>(ctx);
}

// Reads the macroblock's syntax (everything before reconstruction). 1 success, 0 failure.
int read_macroblock_syntax(WorkerContext* ctx);

// Both cache lines an entry of up to 128 bytes can touch. The prefetch helpers are forced
// inline: GCC's pure-function analysis sees no side effect in a function made only of
// prefetches and drops the calls to it.
template <typename T>
inline __attribute__((always_inline)) void prefetch_entry(const T* entry) {
    static_assert(sizeof(T) <= 128);
    __builtin_prefetch(entry);
    __builtin_prefetch(reinterpret_cast<const char*>(entry) + sizeof(T) - 1);
}

// The per-macroblock tables are read once per macroblock, a few hundred bytes in several
// arrays: too sparse a stream for the hardware prefetchers, so each entry would come from
// memory when its macroblock starts. They are requested kPrefetchAhead macroblocks early, one
// macroblock before prefetch_mb_samples reads the record's origin.
constexpr int32_t kSamplesAhead = 2;
constexpr int32_t kPrefetchAhead = kSamplesAhead + 1;

inline __attribute__((always_inline)) void prefetch_mb_tables(const StreamMode& mode, const MbTables& t, int32_t mb_addr) {
    const int32_t n = mb_addr + kPrefetchAhead;
    if (n >= mode.PicSizeInMbs) return;
    prefetch_entry(t.mb_records + n);
    prefetch_entry(t.mb_neighbours + n);
    prefetch_entry(t.luma_block_neighbours + n);
    prefetch_entry(t.chroma_block_neighbours + n);
    if (t.total_coeff_map) __builtin_prefetch(t.total_coeff_map + static_cast<int64_t>(n) * 128, 1);
}

// The line of each of the 16 luma rows at `luma` and of the `chroma_rows` rows at `cb` and
// `cr` (the chroma planes in one loop: the row count is the stream's), strides in samples.
template <typename T>
inline __attribute__((always_inline)) void prefetch_rows_for_write(const T* luma, ptrdiff_t luma_stride, const T* cb,
                                                                   const T* cr, int chroma_rows, ptrdiff_t chroma_stride) {
    for (int r = 0; r < 16; ++r, luma += luma_stride) __builtin_prefetch(luma, 1);
    for (int r = 0; r < chroma_rows; ++r, cb += chroma_stride, cr += chroma_stride) {
        __builtin_prefetch(cb, 1);
        __builtin_prefetch(cr, 1);
    }
}

// The picture rows the macroblock kSamplesAhead after mb_addr writes, requested for
// writing: a frame's planes are several megabytes, so each row of a macroblock lies in a
// cache line that has left the near caches since the previous frame, and the
// reconstruction's stores would wait for it (they held the store queue full into the next
// macroblock's start). Rows [y, y + height) at the record's origin cover what a frame
// macroblock writes and, over the two macroblocks of an MBAFF pair, what either field
// macroblock writes. Only the static geometry of the record is read, so a macroblock of the
// next slice, decoded by another worker, may be the one looked at.
inline __attribute__((always_inline)) void prefetch_mb_samples(const WorkerContext* ctx, int32_t mb_addr) {
    const int32_t n = mb_addr + kSamplesAhead;
    if (n >= ctx->mode->PicSizeInMbs) return;
    const MacroblockRecord& mb = ctx->tables->mb_records[n];
    const PicturePlanes& p = ctx->instance->picture;
    const ptrdiff_t lw = ctx->instance->geometry.luma_width, cw = ctx->instance->geometry.chroma_width;
    const ptrdiff_t y = mb.luma_y * lw + mb.luma_x, c = mb.chroma_y * cw + mb.chroma_x;
    const int chroma_rows = ctx->mode->MbHeightC;
    prefetch_rows_for_write(p.y16 + y, lw, p.cb16 + c, p.cr16 + c, chroma_rows, cw);
    if (ctx->instance->call_kernels.stores_8bit_planes)
        prefetch_rows_for_write(p.y8 + y, lw, p.cb8 + c, p.cr8 + c, chroma_rows, cw);
}

}  // namespace

void start_macroblock(int32_t mb_addr, WorkerContext* ctx) {
    prefetch_mb_tables(*ctx->mode, *ctx->tables, mb_addr);
    prefetch_mb_samples(ctx, mb_addr);
    MacroblockRecord* mb = ctx->tables->mb_records + mb_addr;
    mb->qp = ctx->slice->QPY;
    mb->mb_type = 0;
    mb->mb_qp_delta = 0;
    mb->cbp = 0;
    mb->coded_block_flags = 0;
    mb->intra_chroma_pred_mode = 0;
    if (ctx->coeff_cbp != 0) {
        if (ctx->mode->MbHeightC == 16) clear_written_coeffs<4>(ctx, ctx->coeff_cbp);
        else clear_written_coeffs<2>(ctx, ctx->coeff_cbp);
        ctx->coeff_cbp = 0;
    }
}

int read_one_macroblock(WorkerContext* ctx) {
    const int ok = read_macroblock_syntax(ctx);
    // Whatever the residual readers wrote, also on failure, is cleared at the next start.
    ctx->coeff_cbp = current_mb(ctx)->cbp;
    return ok;
}

namespace {

int read_macroblock_syntax(WorkerContext* ctx) {
    const StreamMode& mode = *ctx->mode;
    MbTables& tables = *ctx->tables;
    SliceContext* slice = ctx->slice;
    const EntropyOps& ops = ctx->instance->ops.entropy;
    const int32_t addr = slice->CurrMbAddr;
    MacroblockRecord* mb = tables.mb_records + addr;

    mb->qp = slice->QPY;
    if (!mode.MbaffFrameFlag) {
        mb->mb_field_decoding_flag = 0;
    } else if ((addr & 1) == 0) {
        mb->mb_field_decoding_flag = ops.read_mb_field_flag(ctx);
    } else {
        // Bottom macroblock of a pair: no skipped macroblocks in I slices, so it shares the
        // top macroblock's flag.
        mb->mb_field_decoding_flag = tables.mb_records[addr - 1].mb_field_decoding_flag;
    }
    ops.prepare_mb(ctx);

    const int mb_type = ops.read_mb_type(ctx);
    if (mb_type == kMbTypeINxN) {  // I_NxN, always decoded as Intra 8x8 with the 8x8 transform
        mb->mb_type = MB_TYPE_INTRA8x8;
        mb->transform_size_8x8_flag = ops.read_transform_flag(ctx);
        // The parsed values do not depend on the predicted modes: read all four first.
        int32_t parsed[4];
        for (int b = 0; b < 4; ++b) parsed[b] = ops.read_intra_mode(ctx);
        predict_intra8x8_modes(tables, addr, parsed);
        mb->intra_chroma_pred_mode = ops.read_chroma_pred_mode(mb, ctx);
        if (slice->slice_error != 0) return 0;
        ops.read_cbp_qp_residual(ctx);
        return 1;
    }
    if (mb_type == kMbTypeIPcm) {
        mb->mb_type = MB_TYPE_IPCM;
        mb->cbp = -1;
        mb->transform_size_8x8_flag = 0;
        reset_intra_modes(tables, addr);
        ops.read_pcm_samples(slice->bitstream, ctx);
        return 1;
    }
    record_error(slice->slice_error, ERR_MB_TYPE);
    return 0;
}

}  // namespace

void decode_macroblock(WorkerContext* ctx) {
    if (current_mb(ctx)->mb_type == MB_TYPE_IPCM) {
        finish_pcm_macroblock(ctx);
        return;
    }
    reconstruct_luma_intra8x8(ctx);
    ctx->instance->ops.chroma_reconstruct(ctx);
}

int exit_macroblock(int end_allowed, WorkerContext* ctx) {
    ctx->slice->CurrMbAddr += 1;
    return ctx->instance->ops.entropy.check_end_of_slice(end_allowed, ctx);
}

int decode_slice_rows(WorkerContext* ctx) {
    const StreamMode& mode = *ctx->mode;
    SliceContext* slice = ctx->slice;
    int ended = 0;
    do {
        // A slice that runs off the end of the picture has ended (damaged streams only).
        if (slice->CurrMbAddr >= mode.PicSizeInMbs) return 1;
        start_macroblock(slice->CurrMbAddr, ctx);
        if (!read_one_macroblock(ctx)) return 0;
        decode_macroblock(ctx);
        const int end_allowed = !(mode.MbaffFrameFlag && (slice->CurrMbAddr & 1) == 0);
        ended = exit_macroblock(end_allowed, ctx);
        // Slices are fixed runs of MbsPerSlice macroblocks. A damaged slice that goes on past
        // its run is stopped there, so that it never writes the macroblocks of the next
        // slice, which another worker may be decoding at the same time. (At the end of the
        // picture the worker pool retires the slice.)
        if (!ended && slice->CurrMbAddr % mode.MbsPerSlice == 0 && slice->CurrMbAddr < mode.PicSizeInMbs) {
            record_error(slice->slice_error, ERR_SLICE_END);
            ended = 1;
        }
    } while (!ended && slice->CurrMbAddr % mode.mbs_per_row_unit != 0);
    return ended;
}
