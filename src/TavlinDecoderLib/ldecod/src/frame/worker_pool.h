// Worker pool: phase 1 decodes the queued slices one row unit per task, phase 2 writes the
// 24 output bands. One mutex and four condition variables.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "frame/slice_context.h"
#include "tables/stream_modes.h"

struct DecoderInstance;

constexpr int kOutputBandCount = 24;

struct OutputBand {
    int32_t first_row;
    int32_t end_row;
};

struct WorkerPool {
    pthread_t* threads;     // worker_count handles
    SliceContext* slices;   // the ten slice records
    DecoderInstance* instance;
    int32_t ring[kSliceCount];  // TaskRing: slice indices
    OutputBand bands[kOutputBandCount];
    pthread_mutex_t lock;
    pthread_cond_t all_parked;
    pthread_cond_t slices_done;
    pthread_cond_t frame_start;
    pthread_cond_t bands_start;
    pthread_cond_t slice_queued;  // a slice was appended during phase 1, or its set-up ended
    int32_t worker_count;
    int32_t queued;
    int32_t head;
    int32_t parked;
    int32_t shutdown;
    int32_t setup_pending;  // phase 1 has begun and the calling thread is still setting up slices
    // Phase numbers set by the calling thread; every wait is guarded by them, so a wake-up
    // without a signal cannot disturb the parked counting.
    uint32_t frame_phase;
    uint32_t band_phase;
    int32_t threads_started;
    int32_t sync_initialised;
};

// The instance's pool at open: ten slice records with their payload buffers (and CABAC
// contexts), the band table and thread_count started workers. 1 on success; on failure
// nothing of the pool is left.
int open_worker_pool(DecoderInstance* inst);
// Stops and joins the workers and releases the pool (nothing when there is none).
void close_worker_pool(DecoderInstance* inst);

// Band table from the output height at open: bounds rounded down to even rows.
void compute_output_bands(OutputBand bands[kOutputBandCount], int32_t output_height);

// Initialises lock, conditions and counters.
int init_pool_sync(WorkerPool* pool);
void destroy_pool_sync(WorkerPool* pool);

// With the lock held: starts worker_count workers and waits until all have parked.
// Returns the number of workers started (all of them on success).
int start_pool(WorkerPool* pool);
// Takes the lock, stops and joins every started worker.
void stop_pool(WorkerPool* pool);

// TaskRing operations (lock held).
void ring_clear(WorkerPool* pool);
void ring_append(WorkerPool* pool, int32_t slice_index);

// Phase 1, driven by the calling thread with the lock held: begin_slices starts the workers
// on an empty ring while set-up is pending; the calling thread then sets up the slices in
// order (it may release the lock while it does) and queues each one that is set up, so that
// the workers decode the first slices while later ones are still being set up;
// finish_slices ends the set-up and waits until every worker has run out of slice work.
void begin_slices(WorkerPool* pool);
void queue_slice(WorkerPool* pool, int32_t slice_index);
void finish_slices(WorkerPool* pool);
// Phase 2, called with the lock held; returns with the lock held.
void run_bands(WorkerPool* pool);
