#include "frame/image.h"

#include "cabac/cabac.h"
#include "common/error_codes.h"
#include "frame/slice_header.h"
#include "frame/worker_pool.h"

void decode_one_frame(DecoderInstance* inst, const uint8_t* frame) {
    WorkerPool* pool = inst->pool;
    int32_t positions[kSliceCount + 1];
    const int n = locate_slices(frame, inst->mode->slice_scan_start, inst->mode->coded_frame_size, positions);
    if (n != kSliceCount) record_error(inst->call.error_code, ERR_SLICE_COUNT);

    // Slices are set up in order on this thread, without the pool lock (set-up touches only
    // the slice's own record); each one is queued as soon as it is set up.
    begin_slices(pool);
    int32_t free_run = 0;  // first run of MbsPerSlice macroblocks no earlier slice starts in
    for (int k = 0; k < n; ++k) {
        SliceContext* slice = &pool->slices[k];
        slice->slice_coded_size = positions[k + 1] - positions[k];
        pthread_mutex_unlock(&pool->lock);
        const int set_up = setup_slice(*inst->mode, slice, frame, positions[k], positions[k + 1]);
        if (set_up && inst->mode->entropy_coding_mode_flag) init_contexts(slice);
        pthread_mutex_lock(&pool->lock);
        if (!set_up) {
            record_error(inst->call.error_code, slice->slice_error);
            break;
        }
        // Each slice decodes only inside its own run (the macroblock loop stops it at the
        // run's end); a slice starting in the run of an earlier slice would decode the same
        // macroblocks on another worker at the same time, so it is refused.
        const int32_t run = slice->CurrMbAddr / inst->mode->MbsPerSlice;
        if (run < free_run) {
            record_error(slice->slice_error, ERR_FIRST_MB);
            record_error(inst->call.error_code, slice->slice_error);
            break;
        }
        free_run = run + 1;
        slice->slice_error = 0;  // a code recorded during a set-up that succeeded is dropped
        queue_slice(pool, k);
    }
    finish_slices(pool);
    for (int k = 0; k < kSliceCount; ++k) record_error(inst->call.error_code, pool->slices[k].slice_error);
    run_bands(pool);
}

int decode_frame_call(DecoderInstance* inst, const uint8_t* frame, uint8_t* output, int output_format,
                      int bit_depth) {
    inst->call.error_code = 0;
    if (!frame) {
        record_error(inst->call.error_code, ERR_NO_CODED_FRAME);
        return 1;
    }
    if (!output) {
        record_error(inst->call.error_code, ERR_NO_OUTPUT_BUFFER);
        return 1;
    }
    if ((frame[55] & 0x3f) != inst->mode->compression_type) record_error(inst->call.error_code, ERR_MODE_MISMATCH);
    if (output_format < 0 || output_format > 3) {
        record_error(inst->call.error_code, ERR_OUTPUT_FORMAT);
        return 1;
    }
    if (bit_depth != 8 && bit_depth != 10) {
        record_error(inst->call.error_code, ERR_BIT_DEPTH);
        return 1;
    }
    inst->call.output_buffer = output;
    inst->call.output_format = output_format;
    if (!select_output_path(inst, output, output_format, bit_depth)) {
        record_error(inst->call.error_code, ERR_OUT_OF_MEMORY);
        return 1;
    }
    decode_one_frame(inst, frame);
    return inst->call.error_code != 0 ? 1 : 0;
}
