// The decoder instance behind a handle, its state kept apart by kind:
// - the release it was opened as: a constant record, never written;
// - the stream mode: a row of the table of the twelve modes, never written;
// - what open chooses from the mode and the processor: the entropy and reconstruction
//   operations, the neighbour derivations and the kernel tables (read-only afterwards);
// - the output geometry and the picture planes (changed only by the output path of a call);
// - the per-macroblock tables, written by the workers;
// - per-call state and the kernels the call chose, read-only while the workers run.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "frame/bitstream.h"
#include "mb/entropy_ops.h"
#include "mb/mb_tables.h"
#include "mb/neighbours.h"
#include "output/band_writer.h"
#include "recon/picture.h"
#include "recon/recon_kernels.h"
#include "tables/stream_modes.h"

struct WorkerPool;
struct WorkerContext;

// Chroma reconstruction of the slice's CurrMbAddr: 4:2:0 or 4:2:2.
using ChromaReconstructFn = void (*)(WorkerContext* ctx);

// Chosen at open from the stream mode.
struct DecodeOps {
    EntropyOps entropy;
    ChromaReconstructFn chroma_reconstruct;
    NeighbourDerivations neighbours;
};

// Every kernel variant for this processor, built once at open.
struct KernelTables {
    ReconKernels recon;
    BandWriterTable bands;
    RbspExtractFn extract_rbsp;
};

// The variants of one decode call's output path (format and depth), taken from KernelTables.
struct CallKernels {
    LumaStoreFn luma_store;
    ChromaBlockStore chroma_store;
    PcmStoreFn pcm_store;
    WriteBandFn write_band;
    bool stores_8bit_planes;  // the stores also write the library's own 8-bit planes
};

// State of the decode call in progress (or the last one).
struct CallState {
    int32_t error_code;  // internal code; the first one recorded wins
    uint8_t* output_buffer;
    int32_t output_format;
};

struct Release;

struct DecoderInstance {
    const Release* release;
    const StreamMode* mode;
    LevelScaleTables scaling;  // of the mode; every worker keeps a private copy
    DecodeOps ops;
    KernelTables kernels;
    OutputGeometry geometry;
    PicturePlanes picture;
    MbTables tables;
    CallKernels call_kernels;
    CallState call;
    WorkerPool* pool;      // release 1.1 only; null in release 1.0
    // Serialises the exported calls on this handle. Taken for the whole of a call and never
    // released inside it; the release's own locks are separate.
    pthread_mutex_t call_lock;
    int32_t call_lock_ready;
    int32_t thread_count;  // as bounded by the release
};
