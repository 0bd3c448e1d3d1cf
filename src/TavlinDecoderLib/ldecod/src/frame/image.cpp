/*
 * Checks the arguments of one decode call, selects the output path, then runs the whole frame on
 * the worker pool. Slice errors are merged only after run_frame returns, in slice order, so the
 * lowest failing slice supplies the code unless one was recorded earlier. A rejected argument
 * returns before the pool starts.
 */
#include "frame/image.h"

#include "common/error_codes.h"
#include "frame/worker_pool.h"

void decode_one_frame(DecoderInstance* inst, const uint8_t* frame) {
    WorkerPool* pool = inst->pool;
    run_frame(pool, frame);
    for (int k = 0; k < kSliceCount; ++k) record_error(inst->call.error_code, pool->slices[k].slice_error);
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
    // Unlike the other checks this one does not return: the frame is still decoded, but the call
    // reports 1 with this code.
    if ((frame[55] & 0x3f) != inst->mode->compression_type) record_error(inst->call.error_code, ERR_MODE_MISMATCH);
    if (output_format < 0 || output_format > 4) {
        record_error(inst->call.error_code, ERR_OUTPUT_FORMAT);
        return 1;
    }
    // Output format 4 carries the decoded 10-bit samples: depth 10 only.
    if ((bit_depth != 8 && bit_depth != 10) || (output_format == 4 && bit_depth != 10)) {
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
