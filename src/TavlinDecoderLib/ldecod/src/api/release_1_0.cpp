// Release 1.0: no worker pool; each decode call runs a parallel loop over whole slices and
// writes the picture with unclamped arithmetic; any output size can be stored.
#include "api/decoder_instance.h"
#include "api/release.h"
#include "common/error_codes_r10.h"
#include "frame/loop_runner.h"
#include "output/output_r10.h"

namespace {

int open_nothing(DecoderInstance*) { return 1; }
void close_nothing(DecoderInstance*) {}

int set_picture_size(DecoderInstance* inst, int32_t width, int32_t height) {
    inst->geometry.output_width = width;
    inst->geometry.output_height = height;
    return 0;
}

// The requested thread count is kept as given; the loops use at most kMaxLoopThreads.
constexpr Release kRelease10{
    1, 0, "20070717_JPN", INT32_MAX, init_band_writers_r10, open_nothing, close_nothing, decode_frame_call_r10,
    set_picture_size, map_error_code_r10,
};

}  // namespace

const Release& release_1_0() { return kRelease10; }
