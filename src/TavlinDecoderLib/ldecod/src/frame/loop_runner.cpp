#include "frame/loop_runner.h"

#include <omp.h>

#include <algorithm>

#include "cabac/cabac.h"
#include "common/aligned_alloc.h"
#include "common/error_codes.h"
#include "common/error_codes_r10.h"
#include "frame/output_path.h"
#include "frame/slice_header.h"
#include "frame/slice_scan.h"
#include "mb/macroblock.h"
#include "output/output_r10.h"

namespace {

// What one thread decodes its slices with: a slice record with its payload buffer (and
// CABAC contexts) and a worker context with its own copy of the scaling tables.
struct SliceWorkingSet {
    SliceContext* slice;
    WorkerContext* ctx;
};

void release_working_set(SliceWorkingSet* ws) {
    if (SliceContext* s = ws->slice) {
        aligned_free(s->mb_contexts);
        aligned_free(s->residual_contexts);
        if (s->bitstream) aligned_free(s->bitstream->rbsp_buffer);
        aligned_free(s->bitstream);
    }
    aligned_free(ws->slice);
    aligned_free(ws->ctx);
    *ws = SliceWorkingSet{};
}

// 0, or the code of the allocation that failed (nothing is left allocated then). The payload
// buffer holds a whole coded frame, more than any slice payload can take.
int32_t create_working_set(DecoderInstance* inst, SliceWorkingSet* ws) {
    *ws = SliceWorkingSet{};
    const StreamMode& mode = *inst->mode;
    int32_t code = 0;
    SliceContext* s = ws->slice = aligned_new_array<SliceContext>(1);
    if (!s) {
        code = ERR10_NO_SLICE_RECORD;
    } else if (!(ws->ctx = aligned_new_array<WorkerContext>(1))) {
        code = ERR10_NO_WORKER_CONTEXT;
    } else if (!(s->bitstream = aligned_new_array<SliceBitstream>(1))) {
        code = ERR10_NO_PAYLOAD_RECORD;
    } else {
        const int32_t capacity = mode.coded_frame_size + kRbspPadding;
        s->bitstream->rbsp_buffer = aligned_new_array<uint8_t>(capacity);
        s->bitstream->rbsp_capacity = capacity;
        if (!s->bitstream->rbsp_buffer) {
            code = ERR10_NO_PAYLOAD_BUFFER;
        } else if (mode.entropy_coding_mode_flag) {
            s->mb_contexts = aligned_new_array<CabacMbContexts>(1);
            s->residual_contexts = aligned_new_array<CabacResidualContexts>(1);
            if (!s->mb_contexts || !s->residual_contexts) code = ERR10_NO_CABAC_CONTEXTS;
        }
    }
    if (code != 0) {
        release_working_set(ws);
        return code;
    }
    s->CurrMbAddr = kSliceNotSetUp;
    WorkerContext* ctx = ws->ctx;
    ctx->instance = inst;
    ctx->mode = inst->mode;
    ctx->tables = &inst->tables;
    ctx->scaling = inst->scaling;
    ctx->slice = s;
    return 0;
}

// Sets up slice k and decodes all of it. 0, or the slice's release 1.0 code.
int32_t decode_whole_slice(WorkerContext* ctx, const uint8_t* frame, const int32_t positions[kSliceCount + 1],
                           int k) {
    const StreamMode& mode = *ctx->mode;
    SliceContext* s = ctx->slice;
    s->slice_error = 0;
    s->slice_index = k;
    s->slice_coded_size = positions[k + 1] - positions[k];
    if (!setup_slice(mode, s, frame, positions[k], positions[k + 1])) return ERR10_SLICE_SETUP;
    // Slice k decodes only inside the k-th run of MbsPerSlice macroblocks (the macroblock loop
    // stops it at the run's end), so slices decoded at the same time never share a macroblock.
    if (s->CurrMbAddr / mode.MbsPerSlice != k) return ERR10_SLICE_SETUP;
    if (mode.entropy_coding_mode_flag) init_contexts(s);
    s->slice_error = 0;  // a code recorded during a set-up that succeeded is dropped
    for (;;) {
        const int ended = decode_slice_rows(ctx);
        if (s->slice_error != 0) return ERR10_SLICE_DECODE;
        if (ended || static_cast<uint32_t>(s->CurrMbAddr) >= static_cast<uint32_t>(mode.PicSizeInMbs)) return 0;
    }
}

int32_t loop_threads(const DecoderInstance* inst) { return std::min(inst->thread_count, kMaxLoopThreads); }

// The ten slices in a parallel loop handed out one index at a time. Each iteration leaves
// its slice's code in codes[k]; a thread creates its working set when it takes its first
// index (so no thread allocates one for nothing) and releases it after the loop.
void decode_slices(DecoderInstance* inst, const uint8_t* frame, const int32_t positions[kSliceCount + 1],
                   int32_t codes[kSliceCount]) {
#pragma omp parallel num_threads(loop_threads(inst))
    {
        SliceWorkingSet ws{};
        bool created = false;
        int32_t alloc_code = 0;
#pragma omp for schedule(dynamic, 1)
        for (int k = 0; k < kSliceCount; ++k) {
            if (!created) {
                alloc_code = create_working_set(inst, &ws);
                created = true;
            }
            codes[k] = alloc_code != 0 ? alloc_code : decode_whole_slice(ws.ctx, frame, positions, k);
        }
        release_working_set(&ws);
    }
}

// The whole picture: the writer's rows in one contiguous range per thread.
void write_picture(const DecoderInstance* inst) {
    const WriteBandFn write = inst->call_kernels.write_band;
    const int32_t rows = picture_rows_r10(inst);
#pragma omp parallel num_threads(loop_threads(inst))
    {
        const int64_t n = omp_get_num_threads(), t = omp_get_thread_num();
        write(inst, static_cast<int>(rows * t / n), static_cast<int>(rows * (t + 1) / n));
    }
}

int decode_one_frame_r10(DecoderInstance* inst, const uint8_t* frame, uint8_t* output, int output_format,
                         int bit_depth) {
    int32_t positions[kSliceCount + 1];
    const int n = locate_slices(frame, inst->mode->slice_scan_start, inst->mode->coded_frame_size, positions);
    if (n != kSliceCount) {
        record_error(inst->call.error_code, ERR10_SLICE_COUNT);
        return 1;
    }
    if (!output) {
        record_error(inst->call.error_code, ERR10_NO_OUTPUT_BUFFER);
        return 1;
    }
    // v216 is always written from 10-bit samples, planar output always has 8-bit samples.
    const int depth = output_format == 3 ? 10 : output_format == 2 ? 8 : bit_depth;
    inst->call.output_buffer = output;
    inst->call.output_format = output_format;
    if (!select_output_path(inst, output, output_format, depth)) {
        record_error(inst->call.error_code, ERR10_OUT_OF_MEMORY);
        return 1;
    }
    int32_t codes[kSliceCount] = {};
    decode_slices(inst, frame, positions, codes);
    // Collected on the calling thread after the loop, in slice order: the first code wins.
    for (int k = 0; k < kSliceCount; ++k) record_error(inst->call.error_code, codes[k]);
    if (output_format != 2) write_picture(inst);  // planar output is written while reconstructing
    return 0;
}

}  // namespace

int decode_frame_call_r10(DecoderInstance* inst, const uint8_t* frame, uint8_t* output, int output_format,
                          int bit_depth) {
    // The checks come before the code is cleared: a call that fails one leaves an earlier
    // call's code in place unless that one was cleared since (first code wins).
    int32_t& code = inst->call.error_code;
    if (!frame) {
        record_error(code, ERR10_NO_CODED_FRAME);
        return 1;
    }
    if ((frame[55] & 0x3f) != inst->mode->compression_type) {
        record_error(code, ERR10_MODE_MISMATCH);
        return 1;
    }
    if (output_format < 0 || output_format > 3) {
        record_error(code, ERR10_OUTPUT_FORMAT);
        return 1;
    }
    if (bit_depth != 8 && bit_depth != 10) {
        record_error(code, ERR10_BIT_DEPTH);
        return 1;
    }
    // Planar output lays its planes out with the output size; one smaller than the picture
    // cannot hold it.
    if (output_format == 2 && (inst->geometry.output_width < inst->mode->output_width ||
                               inst->geometry.output_height < inst->mode->output_height)) {
        record_error(code, ERR10_OUTPUT_FORMAT);
        return 1;
    }
    code = 0;
    return decode_one_frame_r10(inst, frame, output, output_format, bit_depth);
}
