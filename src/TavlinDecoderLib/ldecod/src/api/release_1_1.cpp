// Release 1.1: a persistent worker pool decodes the slices one row unit per task and writes
// the output in 24 bands; clamped output; the output size can only grow.
#include <pthread.h>

#include "api/decoder_instance.h"
#include "api/release.h"
#include "common/error_codes.h"
#include "frame/image.h"
#include "frame/worker_pool.h"
#include "output/output.h"

namespace {

int decode_call(DecoderInstance* inst, const uint8_t* frame, uint8_t* output, int output_format, int bit_depth) {
    // The calling side holds the pool lock for the whole call, except while it sets up a
    // slice or waits for the workers; they take the lock only to take and end tasks.
    pthread_mutex_lock(&inst->pool->lock);
    const int result = decode_frame_call(inst, frame, output, output_format, bit_depth);
    pthread_mutex_unlock(&inst->pool->lock);
    return result;
}

int set_picture_size(DecoderInstance* inst, int32_t width, int32_t height) {
    if (width < inst->geometry.output_width || height < inst->geometry.output_height) return 1;
    inst->geometry.output_width = width;
    inst->geometry.output_height = height;
    return 0;
}

constexpr Release kRelease11{
    1, 1, "20071214_JPN", 10, init_band_writers, open_worker_pool, close_worker_pool, decode_call, set_picture_size,
    map_error_code,
};

}  // namespace

const Release& release_1_1() { return kRelease11; }
