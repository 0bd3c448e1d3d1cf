// Worker pool: one phase per decode call. The calling thread and the workers scan the coded
// frame for start codes (ranges of it at once) and set up the located slices (in any order,
// each by whoever claims it); a slice is decoded once every earlier slice has been set up and
// accepted, by row units that slices waiting in the ring take turns at (a slice without a
// waiting rival, and every slice of a single worker, goes on to its end in one task), each
// slice by its own worker (k mod the worker count) whenever that one is free; a worker
// writes half an output band whose rows are final before it takes more slice work. The call ends
// when every band is written and no worker runs a task; an idle worker watches for new work
// for a short while (when the machine has a processor for it) and then sleeps until the next
// call's work. One mutex and two condition variables.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "frame/slice_context.h"
#include "tables/stream_modes.h"

struct DecoderInstance;

constexpr int kOutputBandCount = 24;
// Each band is written as two tasks, its halves split on an even row: the bands that wait for
// a call's last slice are then shared by twice as many idle workers.
constexpr int kBandTaskCount = 2 * kOutputBandCount;
static_assert(kBandTaskCount <= 64, "band tasks are tracked in one 64-bit set");

struct OutputBand {
    int32_t first_row;
    int32_t end_row;
};

// Set-up state of one slice during a call.
enum SliceSetup : int8_t { kSetupPending = 0, kSetupDone = 1, kSetupFailed = 2 };

// The coded frame's start-code scan is split into this many consecutive ranges, which the
// calling thread and watching workers scan at the same time (a frame is up to 555 kB).
constexpr int kScanRangeCount = 32;

// The slices of the frame being decoded. Every field is read and written with the pool lock
// held, except the scan's claim and end counters (atomic) and each range's results (written
// by the thread that claimed the range, read once every range has ended); the slice records
// are touched without it only by the thread that claimed the slice.
struct FrameSlices {
    const uint8_t* frame;
    int32_t next_range;    // next scan range to be claimed
    int32_t ranges_done;   // scan ranges ended
    int8_t range_count[kScanRangeCount];                 // start codes found in each range
    int32_t range_found[kScanRangeCount][kSliceCount];   // their positions (the first ten)
    int32_t positions[kSliceCount + 1];
    int32_t count;         // start codes located (at most ten)
    int32_t next_setup;    // next slice to be claimed for set-up
    int32_t next_accept;   // next slice whose acceptance is to be decided
    int32_t free_run;      // first run no accepted slice starts in or before
    int32_t accepting;     // 0 once a slice was refused: no later slice is decoded
    int8_t setup[kSliceCount];          // SliceSetup of each slice
    int32_t run[kSliceCount];           // run of each accepted slice
    int32_t saved_error[kSliceCount];   // slice_error before the slice's set-up began
    int32_t run_slice[kSliceCount];     // the slice accepted in each run, or -1
    // Macroblocks of an accepted slice's run below this address are final: stored (atomically)
    // by the slice's worker after each row unit, so that bands above a slice still being
    // decoded can be written meanwhile.
    int32_t progress[kSliceCount];
    uint32_t runs_open;     // bit r: run r may still be written by a slice of this call
    uint64_t tasks_open;    // bit t: band task t not yet taken by a worker
};

struct WorkerPool {
    pthread_t* threads;     // worker_count handles
    SliceContext* slices;   // the ten slice records
    DecoderInstance* instance;
    int32_t ring[kSliceCount];  // TaskRing: slice indices
    OutputBand bands[kOutputBandCount];
    OutputBand band_tasks[kBandTaskCount];
    uint32_t task_runs[kBandTaskCount];  // bit r: the task's writer reads samples of run r
    int32_t task_end_mb[kBandTaskCount]; // and only of macroblocks below this address
    FrameSlices frame;
    pthread_mutex_t lock;
    pthread_cond_t work;  // workers: slice work, a set-up or a final band (or shutdown)
    pthread_cond_t done;  // calling thread: the call's work has ended, or a worker started
    int32_t worker_count;
    int32_t queued;
    int32_t head;
    int32_t shutdown;
    int32_t waiting;        // workers waiting on `work`
    uint32_t away_workers;  // bit w: worker w decodes a slice or sleeps (at most ten workers)
    int32_t running;        // workers running a task without the lock
    int32_t caller_waiting; // the calling thread waits on `done`
    int32_t workers_up;     // workers that have reached their loop
    int32_t threads_started;
    int32_t sync_initialised;
    // Bumped (atomically, lock held) whenever tasks may have appeared or the pool stops, so
    // that an idle worker can watch for work without the lock before it sleeps.
    uint32_t work_epoch;
    int64_t idle_spin_ns;   // how long an idle worker watches before it sleeps (0: never)
    int32_t call_over;      // set (atomically, lock held) when the call's last task has ended
    int64_t last_wait_ns;   // how long the calling thread waited for the workers in the last call
};

// The instance's pool at open: ten slice records with their payload buffers (and CABAC
// contexts), the band table and thread_count started workers. 1 on success; on failure
// nothing of the pool is left.
int open_worker_pool(DecoderInstance* inst);
// Stops and joins the workers and releases the pool (nothing when there is none).
void close_worker_pool(DecoderInstance* inst);

// Band table from the output height at open: bounds rounded down to even rows.
void compute_output_bands(OutputBand bands[kOutputBandCount], int32_t output_height);
// The band tasks: band b's rows are tasks 2b and 2b + 1, split on an even row. The upsampling
// writers treat a range's end row specially only when it is the picture's last row, which
// only the last band's second half can end at, so the output is that of the 24 bands.
void split_output_bands(OutputBand tasks[kBandTaskCount], const OutputBand bands[kOutputBandCount]);
// For each of `count` row ranges, the runs of MbsPerSlice macroblocks holding samples its
// writer reads, and the address below which all those macroblocks lie: the range's rows and,
// for 4:2:0 upsampling, chroma rows up to two above and below (within the field in interlaced
// pictures), rounded out to whole macroblock (pair) rows.
void compute_band_runs(uint32_t runs[], int32_t end_mb[], const OutputBand ranges[], int count,
                       const StreamMode& mode);

// Initialises lock, conditions and counters.
int init_pool_sync(WorkerPool* pool);

// How long an idle worker of a pool of `workers` watches for new work before it sleeps, on a
// machine with `processors` online (0: never; the calling thread then sleeps while it waits
// too): waking a sleeping thread takes the waker tens of microseconds per thread on virtual
// machines, paid at every call's start, and the woken thread runs up to hundreds of
// microseconds later. Only for four or more workers, each of which and the calling thread can
// have a processor of their own, else a watching thread would take processor time from a
// busy one.
int64_t idle_spin_budget_ns(int workers, long processors);
void destroy_pool_sync(WorkerPool* pool);

// With the lock held: starts worker_count workers and waits until all have reached their loop.
// Returns the number of workers started (all of them on success).
int start_pool(WorkerPool* pool);
// Takes the lock, stops and joins every started worker.
void stop_pool(WorkerPool* pool);

// TaskRing operations (lock held).
void ring_clear(WorkerPool* pool);
void ring_append(WorkerPool* pool, int32_t slice_index);

// The whole pool work of one decode call, with the lock held (returns with it held): locates
// the slices by the start-code scan (recording code 10 in the call unless there are ten),
// sets up the slices located, decodes the accepted ones and writes every band.
// Acceptance follows the set-up order: a slice whose set-up failed or which starts in the
// run of an earlier slice is refused (its code recorded in the call), and so is every later
// slice; a later slice that was set up meanwhile gets its slice_error back, as if it had
// not been touched.
void run_frame(WorkerPool* pool, const uint8_t* frame);
