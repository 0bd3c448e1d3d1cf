#include "frame/worker_pool.h"

#include <cstring>

#include "common/aligned_alloc.h"

#include "api/decoder_instance.h"
#include "mb/macroblock.h"

void compute_output_bands(OutputBand bands[kOutputBandCount], int32_t output_height) {
    const int32_t step = output_height / kOutputBandCount;
    for (int i = 0; i < kOutputBandCount; ++i) {
        bands[i].first_row = (i * step) & ~1;
        bands[i].end_row = ((i + 1) * step) & ~1;
    }
}

int init_pool_sync(WorkerPool* pool) {
    if (pthread_mutex_init(&pool->lock, nullptr) != 0) return 0;
    pthread_cond_t* conds[] = {&pool->all_parked, &pool->slices_done, &pool->frame_start, &pool->bands_start,
                               &pool->slice_queued};
    for (int i = 0; i < 5; ++i) {
        if (pthread_cond_init(conds[i], nullptr) != 0) {
            while (--i >= 0) pthread_cond_destroy(conds[i]);
            pthread_mutex_destroy(&pool->lock);
            return 0;
        }
    }
    pool->queued = 0;
    pool->head = 0;
    pool->parked = 0;
    pool->shutdown = 0;
    pool->setup_pending = 0;
    pool->frame_phase = 0;
    pool->band_phase = 0;
    pool->sync_initialised = 1;
    return 1;
}

void destroy_pool_sync(WorkerPool* pool) {
    if (!pool->sync_initialised) return;
    pthread_cond_destroy(&pool->all_parked);
    pthread_cond_destroy(&pool->slices_done);
    pthread_cond_destroy(&pool->frame_start);
    pthread_cond_destroy(&pool->bands_start);
    pthread_cond_destroy(&pool->slice_queued);
    pthread_mutex_destroy(&pool->lock);
    pool->sync_initialised = 0;
}

void ring_clear(WorkerPool* pool) {
    pool->head = 0;
    pool->queued = 0;
}

void ring_append(WorkerPool* pool, int32_t slice_index) {
    pool->ring[(pool->head + pool->queued) % kSliceCount] = slice_index;
    pool->queued += 1;
}

namespace {

int32_t ring_take(WorkerPool* pool) {
    const int32_t index = pool->ring[pool->head];
    pool->head = (pool->head + 1) % kSliceCount;
    pool->queued -= 1;
    return index;
}

// Frame-start park: wait for the next phase 1 (or shutdown). Lock held.
void park_for_frame(WorkerPool* pool) {
    if (pool->parked == pool->worker_count - 1) pthread_cond_signal(&pool->all_parked);
    pool->parked += 1;
    const uint32_t phase = pool->frame_phase;
    while (pool->frame_phase == phase && !pool->shutdown) pthread_cond_wait(&pool->frame_start, &pool->lock);
}

// Phase-1 park, then the band work of phase 2. Lock held.
void park_for_bands(WorkerPool* pool) {
    if (pool->parked == pool->worker_count - 1) pthread_cond_broadcast(&pool->slices_done);
    pool->parked += 1;
    const uint32_t phase = pool->band_phase;
    while (pool->band_phase == phase && !pool->shutdown) pthread_cond_wait(&pool->bands_start, &pool->lock);
    if (pool->shutdown) return;
    DecoderInstance* inst = pool->instance;
    while (pool->queued > 0) {
        const OutputBand band = pool->bands[kOutputBandCount - pool->queued];
        pool->queued -= 1;
        pthread_mutex_unlock(&pool->lock);
        inst->call_kernels.write_band(inst, band.first_row, band.end_row);
        pthread_mutex_lock(&pool->lock);
    }
}

void* worker_main(void* arg) {
    auto* pool = static_cast<WorkerPool*>(arg);
    DecoderInstance* inst = pool->instance;
    alignas(64) WorkerContext ctx;
    std::memset(&ctx, 0, sizeof ctx);

    pthread_mutex_lock(&pool->lock);
    ctx.instance = inst;
    ctx.mode = inst->mode;
    ctx.tables = &inst->tables;
    ctx.scaling = inst->scaling;
    park_for_frame(pool);
    for (;;) {
        if (pool->shutdown) break;
        if (pool->queued > 0) {
            const int32_t index = ring_take(pool);
            SliceContext* slice = &pool->slices[index];
            pthread_mutex_unlock(&pool->lock);
            int ended = 0;
            if (slice->slice_error == 0) {
                ctx.slice = slice;
                ended = decode_slice_rows(&ctx);
            }
            pthread_mutex_lock(&pool->lock);
            const bool finished = ended == 1 || slice->slice_error != 0 ||
                                  static_cast<uint32_t>(slice->CurrMbAddr) >= static_cast<uint32_t>(inst->mode->PicSizeInMbs);
            if (!finished) ring_append(pool, index);
            continue;
        }
        if (pool->setup_pending) {  // more slices may still be queued
            pthread_cond_wait(&pool->slice_queued, &pool->lock);
            continue;
        }
        park_for_bands(pool);
        if (pool->shutdown) break;
        park_for_frame(pool);
    }
    pthread_mutex_unlock(&pool->lock);
    return nullptr;
}

void wait_all_parked(WorkerPool* pool, pthread_cond_t* cond) {
    while (pool->parked < pool->threads_started) pthread_cond_wait(cond, &pool->lock);
}

}  // namespace

int start_pool(WorkerPool* pool) {
    pool->parked = 0;
    pool->threads_started = 0;
    for (int i = 0; i < pool->worker_count; ++i) {
        if (pthread_create(&pool->threads[i], nullptr, worker_main, pool) != 0) break;
        pool->threads_started += 1;
    }
    if (pool->threads_started != pool->worker_count) {
        // Let the started workers park before they are stopped; parking counts against
        // worker_count, so make the count match what actually runs.
        pool->worker_count = pool->threads_started;
    }
    wait_all_parked(pool, &pool->all_parked);
    return pool->threads_started;
}

void stop_pool(WorkerPool* pool) {
    pthread_mutex_lock(&pool->lock);
    pool->shutdown = 1;
    pthread_cond_broadcast(&pool->frame_start);
    pthread_cond_broadcast(&pool->bands_start);
    pthread_mutex_unlock(&pool->lock);
    for (int i = 0; i < pool->threads_started; ++i) pthread_join(pool->threads[i], nullptr);
    pool->threads_started = 0;
}

void begin_slices(WorkerPool* pool) {
    ring_clear(pool);
    pool->setup_pending = 1;
    pool->frame_phase += 1;
    pthread_cond_broadcast(&pool->frame_start);
    pool->parked = 0;
}

void queue_slice(WorkerPool* pool, int32_t slice_index) {
    ring_append(pool, slice_index);
    pthread_cond_signal(&pool->slice_queued);
}

void finish_slices(WorkerPool* pool) {
    pool->setup_pending = 0;
    pthread_cond_broadcast(&pool->slice_queued);
    wait_all_parked(pool, &pool->slices_done);
}

void run_bands(WorkerPool* pool) {
    pool->queued = kOutputBandCount;
    pool->band_phase += 1;
    pthread_cond_broadcast(&pool->bands_start);
    pool->parked = 0;
    wait_all_parked(pool, &pool->all_parked);
}

namespace {

void release_slices(WorkerPool* pool) {
    if (!pool->slices) return;
    for (int i = 0; i < kSliceCount; ++i) {
        SliceContext* s = &pool->slices[i];
        aligned_free(s->mb_contexts);
        aligned_free(s->residual_contexts);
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
        if (!s->bitstream) { ok = 0; continue; }
        const int32_t capacity = inst->mode->coded_frame_size + kRbspPadding;
        s->bitstream->rbsp_buffer = aligned_new_array<uint8_t>(capacity);
        if (!s->bitstream->rbsp_buffer) ok = 0;
        else s->bitstream->rbsp_capacity = capacity;
        if (inst->mode->entropy_coding_mode_flag) {
            s->mb_contexts = aligned_new_array<CabacMbContexts>(1);
            s->residual_contexts = aligned_new_array<CabacResidualContexts>(1);
            if (!s->mb_contexts || !s->residual_contexts) ok = 0;
        }
    }
    return ok;
}

void release_pool(DecoderInstance* inst) {
    WorkerPool* pool = inst->pool;
    if (!pool) return;
    release_slices(pool);
    aligned_free(pool->threads);
    destroy_pool_sync(pool);
    aligned_free(pool);
    inst->pool = nullptr;
}

}  // namespace

int open_worker_pool(DecoderInstance* inst) {
    auto* pool = aligned_new_array<WorkerPool>(1);
    if (!pool) return 0;
    inst->pool = pool;
    pool->instance = inst;
    pool->worker_count = inst->thread_count;
    bool ok = create_slices(inst, pool) == 1;
    pool->threads = aligned_new_array<pthread_t>(inst->thread_count);
    if (!pool->threads) ok = false;
    if (!ok || !init_pool_sync(pool)) {
        release_pool(inst);
        return 0;
    }
    compute_output_bands(pool->bands, inst->geometry.output_height);

    pthread_mutex_lock(&pool->lock);
    const int started = start_pool(pool);
    pthread_mutex_unlock(&pool->lock);
    if (started != inst->thread_count) {
        stop_pool(pool);
        release_pool(inst);
        return 0;
    }
    return 1;
}

void close_worker_pool(DecoderInstance* inst) {
    if (!inst->pool) return;
    stop_pool(inst->pool);
    release_pool(inst);
}
