// The entropy coder's operations, as the macroblock loop calls them (H.264 clauses 7.3.4,
// 7.3.5). One set for CABAC, one for CAVLC, chosen at open from entropy_coding_mode_flag.
#pragma once
#include "mb/mb_tables.h"

struct WorkerContext;
struct SliceBitstream;

// The nine entropy operations, in slot order.
struct EntropyOps {
    int (*check_end_of_slice)(int end_allowed, WorkerContext* ctx);  // 1 when the slice ended
    int (*read_mb_field_flag)(WorkerContext* ctx);
    void (*prepare_mb)(WorkerContext* ctx);
    int (*read_mb_type)(WorkerContext* ctx);  // kMbTypeINxN, kMbTypeIPcm, anything else unsupported
    int (*read_transform_flag)(WorkerContext* ctx);
    void (*read_cbp_qp_residual)(WorkerContext* ctx);
    // Reads the samples of an I_PCM macroblock and stores them through the call's PCM store.
    void (*read_pcm_samples)(SliceBitstream* bs, WorkerContext* ctx);
    int (*read_intra_mode)(WorkerContext* ctx);  // -1: use predicted mode, else rem 0..7
    int (*read_chroma_pred_mode)(MacroblockRecord* mb, WorkerContext* ctx);
};
