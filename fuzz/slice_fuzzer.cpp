// Fuzz target: one slice NAL unit decoded into a decoder instance on the calling thread,
// without the output stage (no band writing).
//
// Input: byte 0 selects the stream mode, byte 1 the output path (bits 0..2 the store
// variants, bit 3 the planar path) and with bits 4 and 5 both set the worker's row-unit
// loop instead of macroblock steps; the rest is the NAL unit from its header byte on. After decoding,
// the slice must have stayed inside its own run of macroblocks.
#include <cstdlib>
#include <cstring>

#include "cabac/cabac.h"
#include "frame/slice_header.h"
#include "frame/worker_pool.h"
#include "fuzz_support.h"
#include "mb/macroblock.h"
#include "modes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 4096) return 0;
    const int mode_index = data[0] % static_cast<int>(kAllModes.size());
    const bool planar = (data[1] & 8) != 0;
    fuzz::ModeState& m = fuzz::mode_state(mode_index, planar);
    DecoderInstance* inst = m.inst;
    const StreamMode& mode = *inst->mode;
    fuzz::select_fuzz_output_path(m, planar, data[1]);

    // Start code, NAL unit, and one byte so that the NAL header is inside the buffer even
    // for an empty payload.
    static std::vector<uint8_t> frame;
    const int32_t nal_size = static_cast<int32_t>(size - 2);
    frame.assign(static_cast<size_t>(nal_size) + 5, 0);
    frame[3] = 1;
    std::memcpy(frame.data() + 4, data + 2, static_cast<size_t>(nal_size));

    SliceContext* slice = &inst->pool->slices[0];
    slice->slice_error = 0;
    slice->slice_coded_size = nal_size + 4;
    if (!setup_slice(mode, inst->kernels.extract_rbsp, slice, frame.data(), 0, nal_size + 4)) return 0;
    const int32_t run_end = (slice->CurrMbAddr / mode.MbsPerSlice + 1) * mode.MbsPerSlice;
    if (mode.entropy_coding_mode_flag) init_contexts(slice);
    slice->slice_error = 0;

    WorkerContext* ctx = m.ctx;
    ctx->slice = slice;
    // Past the end of the input the CABAC engine reads only zero bytes, on which it can go on
    // for hundreds of macroblocks at almost no bits each; two show what that gives.
    const int64_t data_bits = 8 * int64_t{nal_size};
    auto past_data = [&] {
        return mode.entropy_coding_mode_flag &&
               8 * int64_t{*slice->cabac.cabac_read_pos} - slice->cabac.cabac_lookahead_bits > data_bits;
    };
    if ((data[1] & 48) == 48) {
        // The worker loop: row units until the slice ends, fails or leaves the picture.
        for (;;) {
            const int ended = decode_slice_rows(ctx);
            if (ended || slice->slice_error != 0 || slice->CurrMbAddr >= mode.PicSizeInMbs || past_data()) break;
        }
    } else {
        // The same steps one macroblock at a time, so that a short input costs a few
        // macroblocks rather than whole row units.
        int after_end = 0;
        while (slice->CurrMbAddr < mode.PicSizeInMbs && !(past_data() && ++after_end > 2)) {
            start_macroblock(slice->CurrMbAddr, ctx);
            if (!read_one_macroblock(ctx)) break;
            decode_macroblock(ctx);
            const int end_allowed = !(mode.MbaffFrameFlag && (slice->CurrMbAddr & 1) == 0);
            if (exit_macroblock(end_allowed, ctx) || slice->CurrMbAddr == run_end) break;
        }
    }
    // A slice never decodes a macroblock of the next slice's run.
    if (slice->CurrMbAddr > run_end) std::abort();
    return 0;
}
