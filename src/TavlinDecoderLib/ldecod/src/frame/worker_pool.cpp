#include "frame/worker_pool.h"

#include <cstring>
#include <ctime>
#include <unistd.h>

#include "common/spin_hint.h"

#include "common/aligned_alloc.h"

#include "api/decoder_instance.h"
#include "cabac/cabac.h"
#include "common/error_codes.h"
#include "frame/slice_header.h"
#include "frame/slice_scan.h"
#include "mb/macroblock.h"

void compute_output_bands(OutputBand bands[kOutputBandCount], int32_t output_height) {
    const int32_t step = output_height / kOutputBandCount;
    for (int i = 0; i < kOutputBandCount; ++i) {
        bands[i].first_row = (i * step) & ~1;
        bands[i].end_row = ((i + 1) * step) & ~1;
    }
}

void split_output_bands(OutputBand tasks[kBandTaskCount], const OutputBand bands[kOutputBandCount]) {
    for (int b = 0; b < kOutputBandCount; ++b) {
        const int32_t mid = ((bands[b].first_row + bands[b].end_row) / 2) & ~1;
        tasks[2 * b] = OutputBand{bands[b].first_row, mid};
        tasks[2 * b + 1] = OutputBand{mid, bands[b].end_row};
    }
}

void compute_band_runs(uint32_t runs_of[], int32_t end_mb_of[], const OutputBand ranges[], int count,
                       const StreamMode& mode) {
    const int32_t unit_rows = 16 * (1 + mode.MbaffFrameFlag);  // luma rows of one row unit
    const int32_t coded_rows = 16 * mode.FrameHeightInMbs;
    // 4:2:0 upsampling of output row r reads chroma rows at most two away from the one at r
    // (within its field), which lie within four luma rows of r; eight leave room.
    const int32_t margin = mode.chroma_format_idc == 1 ? 8 : 0;
    const int32_t runs = mode.PicSizeInMbs / mode.MbsPerSlice;
    for (int b = 0; b < count; ++b) {
        runs_of[b] = 0;
        end_mb_of[b] = 0;
        const int32_t lo = ranges[b].first_row - margin > 0 ? ranges[b].first_row - margin : 0;
        const int32_t hi = ranges[b].end_row + margin < coded_rows ? ranges[b].end_row + margin : coded_rows;
        if (hi <= lo) continue;
        const int32_t first_mb = lo / unit_rows * mode.mbs_per_row_unit;
        const int32_t end_mb = ((hi - 1) / unit_rows + 1) * mode.mbs_per_row_unit;
        end_mb_of[b] = end_mb;
        for (int32_t r = first_mb / mode.MbsPerSlice; r <= (end_mb - 1) / mode.MbsPerSlice && r < runs; ++r)
            runs_of[b] |= 1u << r;
    }
}

int init_pool_sync(WorkerPool* pool) {
    // The lock is held only for short bookkeeping; an adaptive mutex spins a little before it
    // sleeps, so that workers woken together (a call's start, a slice accepted) take it in
    // turn without each sleeping and being woken again.
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return 0;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    const int mutex_ok = pthread_mutex_init(&pool->lock, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    if (!mutex_ok) return 0;
    pthread_cond_t* conds[] = {&pool->work, &pool->done};
    for (int i = 0; i < 2; ++i) {
        if (pthread_cond_init(conds[i], nullptr) != 0) {
            while (--i >= 0) pthread_cond_destroy(conds[i]);
            pthread_mutex_destroy(&pool->lock);
            return 0;
        }
    }
    pool->queued = 0;
    pool->head = 0;
    pool->shutdown = 0;
    pool->waiting = 0;
    pool->away_workers = 0;
    pool->running = 0;
    pool->caller_waiting = 0;
    pool->call_over = 0;
    pool->last_wait_ns = 0;
    pool->workers_up = 0;
    pool->work_epoch = 0;
    pool->frame = FrameSlices{};
    pool->frame.next_range = kScanRangeCount;  // no scan until the first call
    pool->sync_initialised = 1;
    return 1;
}

int64_t idle_spin_budget_ns(int workers, long processors) {
    // About the gap between the calls of a host that decodes frame after frame.
    constexpr int64_t kIdleSpinNs = 300'000;
    // Small pools gain little (their calls are long beside a wake-up), and hosts run several
    // of them at once (one instance per processor or two, as tavlin_decode's --jobs does),
    // where watching threads would take processor time from the others' workers: measured
    // 10 % slower for seven instances of two workers on 15 processors.
    constexpr int kMinWatchingWorkers = 4;
    return workers >= kMinWatchingWorkers && processors > workers ? kIdleSpinNs : 0;
}

void destroy_pool_sync(WorkerPool* pool) {
    if (!pool->sync_initialised) return;
    pthread_cond_destroy(&pool->work);
    pthread_cond_destroy(&pool->done);
    pthread_mutex_destroy(&pool->lock);
    pool->sync_initialised = 0;
}

// `queued` is written with the lock held, atomically so that a worker may read it without the
// lock (decode_next_unit).
void ring_clear(WorkerPool* pool) {
    pool->head = 0;
    __atomic_store_n(&pool->queued, 0, __ATOMIC_RELAXED);
}

void ring_append(WorkerPool* pool, int32_t slice_index) {
    pool->ring[(pool->head + pool->queued) % kSliceCount] = slice_index;
    __atomic_store_n(&pool->queued, pool->queued + 1, __ATOMIC_RELAXED);
}

namespace {

// The ring position of the slice worker `self` decodes next, or -1. Slice k belongs to worker
// k mod worker_count, so that with ten workers each decodes the same slice in every call: its
// rows of the planes, of the per-macroblock tables and of the payload buffer then stay in that
// processor's caches from one call to the next, instead of being fetched from another
// processor's (hundreds of nanoseconds a line on virtual machines). A worker takes the first
// of its own slices, else the first whose worker decodes another slice or sleeps, so that no
// slice waits long while a worker could decode it; an owner that watches for work or runs a
// short task (a scan range, a set-up, a band: at a call's start every worker sets up a slice,
// rarely its own) takes its slice itself when it next looks. Lock held.
int ring_pick(const WorkerPool* pool, int self) {
    int other = -1;
    for (int i = 0; i < pool->queued; ++i) {
        const int at = (pool->head + i) % kSliceCount;
        const int owner = pool->ring[at] % pool->worker_count;
        if (owner == self) return at;
        if (other < 0 && (pool->away_workers >> owner & 1u)) other = at;
    }
    return other;
}

// Removes the slice at ring position `at`; the others keep their order.
int32_t ring_take(WorkerPool* pool, int at) {
    const int32_t index = pool->ring[at];
    for (int p = at; p != pool->head;) {
        const int before = (p + kSliceCount - 1) % kSliceCount;
        pool->ring[p] = pool->ring[before];
        p = before;
    }
    pool->head = (pool->head + 1) % kSliceCount;
    __atomic_store_n(&pool->queued, pool->queued - 1, __ATOMIC_RELAXED);
    return index;
}

uint32_t run_bits_from(int32_t first_run) {
    return first_run >= 32 ? 0u : ~0u << first_run;
}

int ready_band_count(const WorkerPool* pool);

// Scan ranges not yet claimed (the claim counter runs past the count when threads find none).
int scan_ranges_left(const FrameSlices& f) {
    const int32_t next = __atomic_load_n(&f.next_range, __ATOMIC_RELAXED);
    return next < kScanRangeCount ? kScanRangeCount - next : 0;
}

// Also bumped without the lock by a worker whose slice made a band's rows final, hence one
// atomic add.
void bump_work_epoch(WorkerPool* pool) { __atomic_add_fetch(&pool->work_epoch, 1, __ATOMIC_RELEASE); }

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Takes the lock after a task or a watch. With processors to spare it is tried in a spin
// first: when a call's work appears all idle workers want it at once, and a worker that
// sleeps in the mutex is woken only tens of microseconds after the lock is free.
void lock_pool(WorkerPool* pool) {
    if (pool->idle_spin_ns > 0) {
        constexpr int kLockTries = 4096;
        for (int i = 0; i < kLockTries; ++i) {
            if (pthread_mutex_trylock(&pool->lock) == 0) return;
            spin_hint();
        }
    }
    pthread_mutex_lock(&pool->lock);
}

// Releases the lock, spins until *word differs from `value` or `budget_ns` has passed, and
// takes the lock back: the watch of an idle worker and of the waiting caller.
template <class T>
void watch_word(WorkerPool* pool, const T* word, T value, int64_t budget_ns) {
    pthread_mutex_unlock(&pool->lock);
    const int64_t deadline = monotonic_ns() + budget_ns;
    bool moved = false;
    for (;;) {
        for (int i = 0; i < 64 && !moved; ++i) {
            spin_hint();
            moved = __atomic_load_n(word, __ATOMIC_ACQUIRE) != value;
        }
        if (moved || monotonic_ns() >= deadline) break;
    }
    lock_pool(pool);
}

// Watches the work epoch for up to the pool's idle budget. Lock held on entry and return;
// true when the epoch moved on from `seen` (the caller looks for the work again, under the
// lock, before it sleeps). Looked at again under the lock: work made after the last look and
// before the lock was taken back (by a thread that saw no one waiting) must not be slept
// through.
bool watch_for_work(WorkerPool* pool, uint32_t seen) {
    if (pool->idle_spin_ns <= 0) return false;
    watch_word(pool, &pool->work_epoch, seen, pool->idle_spin_ns);
    return __atomic_load_n(&pool->work_epoch, __ATOMIC_RELAXED) != seen;
}

// Wakes as many waiting workers as there are tasks to take (the thread that made them takes
// one itself when it is a worker; one more awake does no harm); watching workers see the
// epoch move. Lock held.
void wake_workers(WorkerPool* pool) {
    bump_work_epoch(pool);
    if (pool->waiting == 0) return;
    const FrameSlices& f = pool->frame;
    int tasks = pool->queued + ready_band_count(pool);
    tasks += scan_ranges_left(f);
    if (f.accepting && f.next_setup < f.count) tasks += f.count - f.next_setup;
    if (tasks >= pool->waiting) {
        pthread_cond_broadcast(&pool->work);
        return;
    }
    for (int i = 0; i < tasks; ++i) pthread_cond_signal(&pool->work);
}

// No slice of the call is accepted from here on: the runs from free_run on stay as they are.
void stop_accepting(WorkerPool* pool) {
    FrameSlices& f = pool->frame;
    f.accepting = 0;
    f.runs_open &= ~run_bits_from(f.free_run);
    // Later slices whose set-up has ended get back the code they held before it.
    for (int k = f.next_accept; k < f.next_setup; ++k)
        if (f.setup[k] != kSetupPending) pool->slices[k].slice_error = f.saved_error[k];
}

// Decides, in slice order, on every slice whose set-up has ended and whose predecessors are
// accepted: the acceptance rules of the frame driver. Lock held.
void accept_slices(WorkerPool* pool) {
    DecoderInstance* inst = pool->instance;
    FrameSlices& f = pool->frame;
    const int32_t mbs_per_slice = inst->mode->MbsPerSlice;
    while (f.accepting && f.next_accept < f.count && f.setup[f.next_accept] != kSetupPending) {
        const int k = f.next_accept++;
        SliceContext* slice = &pool->slices[k];
        if (f.setup[k] == kSetupFailed) {
            record_error(inst->call.error_code, slice->slice_error);
            stop_accepting(pool);
            break;
        }
        // Each slice decodes only inside its own run (the macroblock loop stops it at the
        // run's end); a slice starting in the run of an earlier slice would decode the same
        // macroblocks on another worker at the same time, so it is refused.
        const int32_t run = slice->CurrMbAddr / mbs_per_slice;
        if (run < f.free_run) {
            record_error(slice->slice_error, ERR_FIRST_MB);
            record_error(inst->call.error_code, slice->slice_error);
            stop_accepting(pool);
            break;
        }
        f.runs_open &= ~(run_bits_from(f.free_run) & ~run_bits_from(run));  // runs no slice starts in
        f.free_run = run + 1;
        f.run[k] = run;
        f.run_slice[run] = k;
        // The run's macroblocks before the slice's first are not written in this call.
        __atomic_store_n(&f.progress[k], slice->CurrMbAddr, __ATOMIC_RELAXED);
        slice->slice_error = 0;  // a code recorded during a set-up that succeeded is dropped
        ring_append(pool, k);
    }
    if (f.accepting && f.next_accept == f.count) f.runs_open &= ~run_bits_from(f.free_run);
    wake_workers(pool);
}

// Claims the next slice and sets it up without the lock. Lock held on entry and return.
void set_up_next_slice(WorkerPool* pool) {
    DecoderInstance* inst = pool->instance;
    FrameSlices& f = pool->frame;
    const int k = f.next_setup++;
    SliceContext* slice = &pool->slices[k];
    f.saved_error[k] = slice->slice_error;
    slice->slice_coded_size = f.positions[k + 1] - f.positions[k];
    const uint8_t* frame = f.frame;
    const int32_t start = f.positions[k], next_start = f.positions[k + 1];
    pthread_mutex_unlock(&pool->lock);
    const int set_up = setup_slice(*inst->mode, inst->kernels.extract_rbsp, slice, frame, start, next_start);
    if (set_up && inst->mode->entropy_coding_mode_flag) init_contexts(slice);
    lock_pool(pool);
    if (!f.accepting) {  // an earlier slice was refused meanwhile: this one is left as it was
        slice->slice_error = f.saved_error[k];
        return;
    }
    f.setup[k] = set_up ? kSetupDone : kSetupFailed;
    accept_slices(pool);
}

bool setup_claimable(const FrameSlices& f) { return f.accepting && f.next_setup < f.count; }

// Every range has been scanned: the first ten start codes, in the order of the frame, are the
// slices' positions, and the slices can be set up. Lock held.
void finish_scan(WorkerPool* pool) {
    FrameSlices& f = pool->frame;
    const int32_t coded_frame_size = pool->instance->mode->coded_frame_size;
    int count = 0;
    for (int r = 0; r < kScanRangeCount && count < kSliceCount; ++r)
        for (int i = 0; i < f.range_count[r] && count < kSliceCount; ++i) f.positions[count++] = f.range_found[r][i];
    f.positions[count] = coded_frame_size - 256;
    f.count = count;
    if (count != kSliceCount) record_error(pool->instance->call.error_code, ERR_SLICE_COUNT);
    if (count == 0) accept_slices(pool);  // no slice: every run is final at once
    wake_workers(pool);
}

// Scans ranges of the frame until none is left to claim, without the lock; the thread that
// ends the last range merges the results. Lock held on entry and return.
void scan_ranges(WorkerPool* pool) {
    FrameSlices& f = pool->frame;
    pthread_mutex_unlock(&pool->lock);
    const StreamMode& mode = *pool->instance->mode;
    const int64_t span = mode.coded_frame_size - mode.slice_scan_start;
    bool last = false;
    for (;;) {
        const int r = __atomic_fetch_add(&f.next_range, 1, __ATOMIC_RELAXED);
        if (r >= kScanRangeCount) break;
        const auto lo = static_cast<int32_t>(mode.slice_scan_start + span * r / kScanRangeCount);
        const auto hi = static_cast<int32_t>(mode.slice_scan_start + span * (r + 1) / kScanRangeCount);
        f.range_count[r] = static_cast<int8_t>(
            find_start_codes(f.frame, lo, hi, mode.coded_frame_size, f.range_found[r], kSliceCount));
        last = __atomic_add_fetch(&f.ranges_done, 1, __ATOMIC_ACQ_REL) == kScanRangeCount;
    }
    lock_pool(pool);
    if (last) finish_scan(pool);
}

// Whether every macroblock band task t's writer reads is final: its runs are final, or the
// slice decoding a run has gone past the macroblocks the task reads. Lock held.
bool band_task_ready(const WorkerPool* pool, int t) {
    const FrameSlices& f = pool->frame;
    for (uint32_t open = pool->task_runs[t] & f.runs_open; open != 0; open &= open - 1) {
        const int k = f.run_slice[__builtin_ctz(open)];
        if (k < 0 || __atomic_load_n(&f.progress[k], __ATOMIC_ACQUIRE) < pool->task_end_mb[t]) return false;
    }
    return true;
}

// The lowest band task not yet taken whose macroblocks are all final, or -1.
int ready_band(const WorkerPool* pool) {
    for (uint64_t open = pool->frame.tasks_open; open != 0; open &= open - 1) {
        const int t = __builtin_ctzll(open);
        if (band_task_ready(pool, t)) return t;
    }
    return -1;
}

int ready_band_count(const WorkerPool* pool) {
    int n = 0;
    for (uint64_t open = pool->frame.tasks_open; open != 0; open &= open - 1)
        n += band_task_ready(pool, __builtin_ctzll(open));
    return n;
}

// After a row unit of slice k on `run` (without the lock): its macroblocks below `addr` are
// final. Watching workers are told when that completes the rows a band task reads.
void publish_progress(WorkerPool* pool, int k, int32_t run, int32_t addr) {
    FrameSlices& f = pool->frame;
    const int32_t before = __atomic_load_n(&f.progress[k], __ATOMIC_RELAXED);
    __atomic_store_n(&f.progress[k], addr, __ATOMIC_RELEASE);
    for (int t = 0; t < kBandTaskCount; ++t)
        if ((pool->task_runs[t] >> run & 1u) && pool->task_end_mb[t] > before && pool->task_end_mb[t] <= addr) {
            bump_work_epoch(pool);
            return;
        }
}

// A worker's task has ended (lock held): the call is over once every band has been taken
// and no task runs.
void end_task(WorkerPool* pool) {
    pool->running -= 1;
    if (pool->running == 0 && pool->frame.tasks_open == 0) {
        __atomic_store_n(&pool->call_over, 1, __ATOMIC_RELEASE);
        if (pool->caller_waiting) pthread_cond_signal(&pool->done);
    }
}

bool slice_finished(const DecoderInstance* inst, const SliceContext* slice, int ended) {
    return ended == 1 || slice->slice_error != 0 ||
           static_cast<uint32_t>(slice->CurrMbAddr) >= static_cast<uint32_t>(inst->mode->PicSizeInMbs);
}

// Decodes row units of the slice at ring position `at`: one, and more while no other slice waits
// in the ring, so that a slice with a worker of its own goes on without taking the lock after
// every row unit (where waking and waiting cost more than a short task). When other slices
// are queued the slices take turns by row unit, which keeps them even so that none is left
// alone at the end of the call; a single worker has nothing to balance and decodes each slice
// whole, while the rows above are still in its caches. Lock held on entry and return.
void decode_next_unit(WorkerPool* pool, WorkerContext* ctx, int at) {
    DecoderInstance* inst = pool->instance;
    const int32_t index = ring_take(pool, at);
    SliceContext* slice = &pool->slices[index];
    pthread_mutex_unlock(&pool->lock);
    int ended = 0;
    if (slice->slice_error == 0) {
        ctx->slice = slice;
        const int32_t run = pool->frame.run[index];
        const bool share_rows = pool->worker_count > 1;
        do {
            ended = decode_slice_rows(ctx);
            if (share_rows && !ended && slice->slice_error == 0) publish_progress(pool, index, run, slice->CurrMbAddr);
        } while (!slice_finished(inst, slice, ended) &&
                 (pool->worker_count == 1 || __atomic_load_n(&pool->queued, __ATOMIC_RELAXED) == 0));
    }
    lock_pool(pool);
    const bool finished = slice_finished(inst, slice, ended);
    if (!finished) {
        ring_append(pool, index);
        bump_work_epoch(pool);  // its worker may be watching
        return;
    }
    pool->frame.runs_open &= ~(1u << pool->frame.run[index]);
    wake_workers(pool);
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
    const int self = pool->workers_up;
    pool->workers_up += 1;
    pthread_cond_signal(&pool->done);
    FrameSlices& f = pool->frame;
    while (!pool->shutdown) {
        // The start-code scan before all (nothing else exists until it has ended), then the
        // set-ups: they are short, and a slice is decoded only once every earlier slice is set
        // up, so a worker that went on decoding instead could leave the later slices waiting
        // until its slice ends (the last of them then decoded alone at the call's end). A
        // single worker decodes first while the calling thread sets the slices up. Then the
        // bands whose rows are final, before more slice decoding: slices that take turns by
        // row unit end together, and bands left until then would all be written after them.
        if (scan_ranges_left(f) > 0) {
            pool->running += 1;
            scan_ranges(pool);
            end_task(pool);
            continue;
        }
        if (setup_claimable(f) && (pool->worker_count > 1 || pool->queued == 0)) {
            pool->running += 1;
            set_up_next_slice(pool);
            end_task(pool);
            continue;
        }
        const int b = ready_band(pool);
        if (b >= 0) {
            f.tasks_open &= ~(uint64_t{1} << b);
            const OutputBand band = pool->band_tasks[b];
            pool->running += 1;
            pthread_mutex_unlock(&pool->lock);
            inst->call_kernels.write_band(inst, band.first_row, band.end_row);
            lock_pool(pool);
            end_task(pool);
            continue;
        }
        const int at = ring_pick(pool, self);
        if (at >= 0) {
            pool->running += 1;
            pool->away_workers |= 1u << self;
            decode_next_unit(pool, &ctx, at);
            pool->away_workers &= ~(1u << self);
            end_task(pool);
            continue;
        }
        // Nothing to take: watch for a while, then sleep until a task appears (also across
        // calls).
        if (watch_for_work(pool, __atomic_load_n(&pool->work_epoch, __ATOMIC_RELAXED))) continue;
        pool->waiting += 1;
        pool->away_workers |= 1u << self;
        pthread_cond_wait(&pool->work, &pool->lock);
        pool->away_workers &= ~(1u << self);
        pool->waiting -= 1;
    }
    pthread_mutex_unlock(&pool->lock);
    return nullptr;
}

}  // namespace

int start_pool(WorkerPool* pool) {
    pool->workers_up = 0;
    pool->threads_started = 0;
    for (int i = 0; i < pool->worker_count; ++i) {
        if (pthread_create(&pool->threads[i], nullptr, worker_main, pool) != 0) break;
        pool->threads_started += 1;
    }
    pool->worker_count = pool->threads_started;
    while (pool->workers_up < pool->threads_started) pthread_cond_wait(&pool->done, &pool->lock);
    return pool->threads_started;
}

void stop_pool(WorkerPool* pool) {
    pthread_mutex_lock(&pool->lock);
    pool->shutdown = 1;
    bump_work_epoch(pool);
    pthread_cond_broadcast(&pool->work);
    pthread_mutex_unlock(&pool->lock);
    for (int i = 0; i < pool->threads_started; ++i) pthread_join(pool->threads[i], nullptr);
    pool->threads_started = 0;
}

namespace {

// The calling thread's wait for the workers, when processors are to spare: it watches for
// the call's end without the lock instead of sleeping on the condition, whose wake-up came
// 50 to 400 us after the last band on virtual machines (and calls of ten workers vary too
// much from one to the next for a timed sleep to end in time). Bounded by twice the last
// call's wait (1 to 20 ms), after which the caller sleeps for whatever is left. Lock held on
// entry and return.
void wait_watching(WorkerPool* pool) {
    const int64_t last = pool->last_wait_ns < 10'000'000 ? pool->last_wait_ns : 10'000'000;
    watch_word(pool, &pool->call_over, 0, last > 500'000 ? 2 * last : 1'000'000);
}

}  // namespace

void run_frame(WorkerPool* pool, const uint8_t* frame) {
    const StreamMode& mode = *pool->instance->mode;
    FrameSlices& f = pool->frame;
    f.frame = frame;
    __atomic_store_n(&f.next_range, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&f.ranges_done, 0, __ATOMIC_RELAXED);
    f.count = 0;
    f.next_setup = 0;
    f.next_accept = 0;
    f.free_run = 0;
    f.accepting = 1;
    for (int k = 0; k < kSliceCount; ++k) {
        f.setup[k] = kSetupPending;
        f.run_slice[k] = -1;
    }
    const int32_t runs = mode.PicSizeInMbs / mode.MbsPerSlice;
    f.runs_open = runs >= 32 ? ~0u : (1u << runs) - 1u;
    f.tasks_open = kBandTaskCount >= 64 ? ~uint64_t{0} : (uint64_t{1} << kBandTaskCount) - 1u;
    ring_clear(pool);
    __atomic_store_n(&pool->call_over, 0, __ATOMIC_RELAXED);
    wake_workers(pool);
    // The calling thread scans and sets up slices too (it would otherwise only wait), but
    // decodes none.
    scan_ranges(pool);
    while (setup_claimable(f)) set_up_next_slice(pool);
    const bool watching = pool->idle_spin_ns > 0;
    const int64_t wait_start = watching ? monotonic_ns() : 0;
    if (watching) wait_watching(pool);
    pool->caller_waiting = 1;
    while (f.tasks_open != 0 || pool->running != 0) pthread_cond_wait(&pool->done, &pool->lock);
    pool->caller_waiting = 0;
    if (watching) pool->last_wait_ns = monotonic_ns() - wait_start;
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
            s->mb_contexts = aligned_new_on_own_lines<CabacMbContexts>();
            s->residual_contexts = aligned_new_on_own_lines<CabacResidualContexts>();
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
    split_output_bands(pool->band_tasks, pool->bands);
    compute_band_runs(pool->task_runs, pool->task_end_mb, pool->band_tasks, kBandTaskCount, *inst->mode);
    pool->idle_spin_ns = idle_spin_budget_ns(inst->thread_count, sysconf(_SC_NPROCESSORS_ONLN));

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
