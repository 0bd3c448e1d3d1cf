/*
 * Builds a decoder instance with everything it owns and takes it apart again. Opening fills in the
 * stream mode first, because the sizes of the planes, tables and slice buffers and the choice of
 * entropy coder follow from it; the worker pool comes next, and its threads start last, when all
 * they use exists. Allocation failures are mostly collected in a flag and handled at one exit, so
 * the release functions must cope with a half-built instance. They rely on pointers that were not
 * set being null. Closing stops the workers before any memory is freed.
 */
#include "api/instance.h"

#include <cstring>

#include "api/aligned_alloc.h"
#include "cabac/cabac.h"
#include "cavlc/cavlc.h"
#include "cavlc/cavlc_nc.h"
#include "recon/chroma_intra.h"
#include "api/cpu_features.h"
#include "mb/neighbours.h"
#include "frame/worker_pool.h"

namespace {

// Rows of the 16-bit luma plane: every coded row, also when the output height is smaller.
int32_t luma_plane_rows(const DecoderInstance* inst) {
    // With 68 macroblock rows the coded height is 16 * 68 = 1088, so a luma_height of 1080 still
    // gets 1088 rows and the last macroblock row has room.
    const int32_t coded = 16 * inst->FrameHeightInMbs;
    return inst->luma_height > coded ? inst->luma_height : coded;
}

// Also handles an array that create_slices filled only in part. Clearing the pointer at the end
// makes a second call do nothing.
void release_slices(WorkerPool* pool) {
    if (!pool->slices) return;
    for (int i = 0; i < kSliceCount; ++i) {
        SliceContext* s = &pool->slices[i];
        aligned_free(s->mb_contexts);
        aligned_free(s->residual_contexts);
        // The payload buffer goes first, since its only pointer is in the bitstream record freed
        // next.
        if (s->bitstream) aligned_free(s->bitstream->rbsp_buffer);
        aligned_free(s->bitstream);
    }
    aligned_free(pool->slices);
    pool->slices = nullptr;
}

// Slice records with their payload buffers (and CABAC contexts). 1 on success.
int create_slices(DecoderInstance* inst, WorkerPool* pool) {
    pool->slices = aligned_new_array<SliceContext>(kSliceCount);
    if (!pool->slices) return 0;
    int ok = 1;
    for (int i = 0; i < kSliceCount; ++i) {
        SliceContext* s = &pool->slices[i];
        s->CurrMbAddr = kSliceNotSetUp;
        s->slice_index = i;
        s->bitstream = aligned_new_array<SliceBitstream>(1);
        // A failure is only noted and the loop goes on, so every slice still gets its index and
        // its "not set up" mark; the caller frees the lot.
        if (!s->bitstream) { ok = 0; continue; }
        // Room for a whole coded frame per slice, so the payload fits however the frame is divided
        // among its slices.
        const int32_t capacity = inst->coded_frame_size + kRbspPadding;
        s->bitstream->rbsp_buffer = aligned_new_array<uint8_t>(capacity);
        if (!s->bitstream->rbsp_buffer) ok = 0;
        else s->bitstream->rbsp_capacity = capacity;
        // Only CABAC modes get context storage; in CAVLC modes both pointers stay unset.
        if (inst->entropy_coding_mode_flag) {
            s->mb_contexts = aligned_new_array<CabacMbContexts>(1);
            s->residual_contexts = aligned_new_array<CabacResidualContexts>(1);
            if (!s->mb_contexts || !s->residual_contexts) ok = 0;
        }
    }
    return ok;
}

// The workers must have stopped or never started. The pool's contents go before the pool, and the
// instance goes last because it holds the pointers to everything else. A null pool means that open
// failed before creating one.
void release_instance(DecoderInstance* inst) {
    WorkerPool* pool = inst->pool;
    if (pool) {
        release_slices(pool);
        aligned_free(pool->threads);
        destroy_pool_sync(pool);
    }
    free_frame_tables(inst);
    aligned_free(pool);
    aligned_free(inst);
}

bool is_supported_type(int32_t type) { return find_stream_mode(type) != nullptr; }

}  // namespace

// All or nothing: returns 1 with every table built, or 0 after freeing whatever was allocated. The
// mode fields of the instance must be filled in beforehand.
int alloc_frame_tables(DecoderInstance* inst) {
    const int32_t mbs = inst->PicSizeInMbs;
    const int64_t luma = static_cast<int64_t>(inst->luma_width) * luma_plane_rows(inst);
    const int64_t chroma = static_cast<int64_t>(inst->chroma_width) * inst->chroma_height;
    bool ok = true;

    inst->picture = aligned_new_array<PicturePlanes>(1);
    if (inst->picture) {
        PicturePlanes* pic = inst->picture;
        // One block holds all three planes, so a single allocation and a single free cover them. A
        // failure here or in the 8-bit block below leaves inst->picture null, never partly filled.
        pic->y16 = aligned_new_array<uint16_t>(luma + 2 * chroma);
        if (!pic->y16) {
            aligned_free(pic);
            inst->picture = nullptr;
        } else {
            pic->own_8bit_block = aligned_new_array<uint8_t>(luma + 2 * chroma);
            if (!pic->own_8bit_block) {
                aligned_free(pic->y16);
                aligned_free(pic);
                inst->picture = nullptr;
            } else {
                // For a 960x720 4:2:0 picture luma is 691,200 samples and each chroma plane
                // 172,800, so Cb starts at sample 691,200 and Cr at 864,000. The 8-bit planes use
                // the same offsets.
                pic->cb16 = pic->y16 + luma;
                pic->cr16 = pic->cb16 + chroma;
                pic->y8 = pic->own_8bit_block;
                pic->cb8 = pic->y8 + luma;
                pic->cr8 = pic->cb8 + chroma;
            }
        }
    }
    if (!inst->picture) ok = false;

    // Only CAVLC modes need the coefficient-count tables. A 1280x720 picture has 80 * 45 = 3600
    // macroblocks, which gives 129,600 entries in each neighbour table.
    if (!inst->entropy_coding_mode_flag) {
        inst->nc_neighbours[0] = aligned_new_array<int32_t>(static_cast<int64_t>(mbs) * 36);
        inst->nc_neighbours[1] = aligned_new_array<int32_t>(static_cast<int64_t>(mbs) * 36);
        inst->total_coeff_map = aligned_new_array<uint8_t>(static_cast<int64_t>(mbs) * 128);
        if (!inst->nc_neighbours[0] || !inst->nc_neighbours[1] || !inst->total_coeff_map) ok = false;
    }
    inst->mb_neighbours = aligned_new_array<NeighbourEntry>(mbs);
    inst->luma_block_neighbours = aligned_new_array<LumaBlockNeighbours>(mbs);
    inst->chroma_block_neighbours = aligned_new_array<ChromaBlockNeighbours>(mbs);
    inst->mb_records = aligned_new_array<MacroblockRecord>(mbs);
    inst->intra_mode_map = aligned_new_array<int32_t>(intra_mode_map_size(inst));
    if (!inst->mb_neighbours || !inst->luma_block_neighbours || !inst->chroma_block_neighbours ||
        !inst->mb_records || !inst->intra_mode_map)
        ok = false;

    if (!ok) {
        free_frame_tables(inst);
        return 0;
    }
    // Filling and building start only here, after the check above has shown that every array
    // exists.
    for (int32_t i = 0; i < intra_mode_map_size(inst); ++i) inst->intra_mode_map[i] = 2;
    build_mb_tables(inst);
    if (!inst->entropy_coding_mode_flag) cavlc_build_nc_tables(inst);
    return 1;
}

// Can be called twice, as happens when alloc_frame_tables fails and open then releases the
// instance: each pointer is cleared after its memory is freed. The Cb, Cr and y8 pointers lie
// inside the two plane blocks and are not freed themselves.
void free_frame_tables(DecoderInstance* inst) {
    if (PicturePlanes* pic = inst->picture) {
        aligned_free(pic->y16);
        aligned_free(pic->own_8bit_block);
        aligned_free(pic);
        inst->picture = nullptr;
    }
    aligned_free(inst->nc_neighbours[0]);
    aligned_free(inst->nc_neighbours[1]);
    aligned_free(inst->total_coeff_map);
    aligned_free(inst->mb_neighbours);
    aligned_free(inst->luma_block_neighbours);
    aligned_free(inst->chroma_block_neighbours);
    aligned_free(inst->mb_records);
    aligned_free(inst->intra_mode_map);
    inst->nc_neighbours[0] = inst->nc_neighbours[1] = nullptr;
    inst->total_coeff_map = nullptr;
    inst->mb_neighbours = nullptr;
    inst->luma_block_neighbours = nullptr;
    inst->chroma_block_neighbours = nullptr;
    inst->mb_records = nullptr;
    inst->intra_mode_map = nullptr;
}

// Uses the same flag as alloc_frame_tables, so the CAVLC coder is installed only where its tables
// were requested. A chroma_format_idc of 2 is 4:2:2; any other value gets the 4:2:0 path.
void install_entropy_functions(DecoderInstance* inst) {
    inst->entropy = inst->entropy_coding_mode_flag ? cabac_entropy_coder() : cavlc_entropy_coder();
    inst->chroma_reconstruct = inst->chroma_format_idc == 2 ? chroma_reconstruct_422 : chroma_reconstruct_420;
}

DecoderInstance* open_decoder_instance(int32_t type, int32_t threads, uint32_t cpu_flags) {
    if (!(cpu_flags & CPU_SSE2)) return nullptr;
    // A thread count of 0 or below would leave the open waiting for workers that never start.
    if (threads <= 0) return nullptr;
    auto* inst = aligned_new_array<DecoderInstance>(1);
    if (!inst) return nullptr;
    inst->compression_type = type;
    inst->cpu_flags = cpu_flags;
    inst->has_sse3 = (cpu_flags & CPU_SSE3) ? 1 : 0;
    // Nothing but the instance itself is held yet, so freeing it is enough.
    if (!is_supported_type(type)) {
        aligned_free(inst);
        return nullptr;
    }
    fill_stream_mode(inst, type);
    bool ok = alloc_frame_tables(inst) == 1;
    install_entropy_functions(inst);
    // Capped at ten: a request for 16 gives 10 workers. Set before the pool is built, because the
    // pool's worker count and thread array take their size from it.
    inst->thread_count = threads < 10 ? threads : 10;
    inst->version_major = 1;
    inst->version_minor = 1;

    auto* pool = aligned_new_array<WorkerPool>(1);
    if (!pool) {
        release_instance(inst);
        return nullptr;
    }
    inst->pool = pool;
    pool->instance = inst;
    pool->worker_count = inst->thread_count;
    if (!create_slices(inst, pool)) ok = false;
    pool->threads = aligned_new_array<pthread_t>(inst->thread_count);
    if (!pool->threads) ok = false;
    // init_pool_sync runs only if every allocation succeeded, yet release_instance calls
    // destroy_pool_sync on this path in either case.
    if (!ok || !init_pool_sync(pool)) {
        release_instance(inst);
        return nullptr;
    }
    compute_output_bands(pool->bands, inst->output_height);

    pthread_mutex_lock(&pool->lock);
    const int started = start_pool(pool);
    pthread_mutex_unlock(&pool->lock);
    // Starting 3 of 4 workers counts as failure. Those that did start still use the pool, so they
    // are stopped before it is freed.
    if (started != inst->thread_count) {
        stop_pool(pool);
        release_instance(inst);
        return nullptr;
    }
    return inst;
}

// Needs an instance from a successful open, not null; TavlinCloseDecoder filters out null handles.
void close_decoder_instance(DecoderInstance* inst) {
    stop_pool(inst->pool);
    release_instance(inst);
}
