#include "frame/output_path.h"

#include <cstddef>

#include "common/aligned_alloc.h"
#include "output/output.h"

namespace {

// Output format 2: 16-bit planes with the output geometry, 8-bit planes inside `output`.
// The layout is kept only for the same buffer at the same output size: the size may have
// changed since (TavlinSetPictureSize), and a buffer at the same address may then be of
// another size. The new block is allocated before the old one is released, so a failure
// leaves the instance as it was.
int planar_setup(DecoderInstance* inst, uint8_t* output) {
    PicturePlanes* pic = &inst->picture;
    const int32_t W = inst->geometry.output_width, H = inst->geometry.output_height;
    if (pic->own_8bit_block == nullptr && pic->y8 == output && inst->geometry.luma_width == W &&
        inst->geometry.luma_height == H)
        return 1;  // laid out for this buffer and size
    const int32_t CW = W / 2;
    const int32_t coded_rows = 16 * inst->mode->FrameHeightInMbs;
    const int32_t rows = H > coded_rows ? H : coded_rows;
    const int64_t luma = static_cast<int64_t>(W) * rows;
    const int64_t chroma = static_cast<int64_t>(CW) * inst->geometry.chroma_height;
    uint16_t* block = aligned_new_array<uint16_t>(luma + 2 * chroma);
    if (!block) return 0;
    aligned_free(pic->y16);
    pic->y16 = block;
    pic->cb16 = block + luma;
    pic->cr16 = pic->cb16 + chroma;
    inst->geometry.luma_width = W;
    inst->geometry.chroma_width = CW;
    inst->geometry.luma_height = H;
    aligned_free(pic->own_8bit_block);  // only the first planar set-up finds one
    pic->own_8bit_block = nullptr;
    pic->y8 = output;
    pic->cr8 = output + static_cast<std::ptrdiff_t>(W) * H;
    pic->cb8 = pic->cr8 + static_cast<std::ptrdiff_t>(CW) * H / 2;
    return 1;
}

// After planar output, a packed format gets the library's own 8-bit planes back, with the
// plane geometry then in force, so that no call writes into an earlier call's buffer.
int restore_own_8bit_planes(DecoderInstance* inst) {
    PicturePlanes* pic = &inst->picture;
    if (pic->own_8bit_block) return 1;
    const int64_t luma = static_cast<int64_t>(inst->geometry.luma_width) * luma_plane_rows(inst->geometry, 16 * inst->mode->FrameHeightInMbs);
    const int64_t chroma = static_cast<int64_t>(inst->geometry.chroma_width) * inst->geometry.chroma_height;
    uint8_t* block = aligned_new_array<uint8_t>(luma + 2 * chroma);
    if (!block) return 0;
    pic->own_8bit_block = block;
    pic->y8 = block;
    pic->cb8 = block + luma;
    pic->cr8 = pic->cb8 + chroma;
    return 1;
}

}  // namespace

// The variants of the output path. Format 2 (planar) takes the planar stores; the packed
// formats store 8-bit copies only at depth 8, except I_PCM macroblocks, whose 8-bit copies
// are always made.
CallKernels select_call_kernels(const KernelTables& k, const StreamMode& mode, int output_format, int bit_depth) {
    const bool planar = output_format == 2;
    const bool is_422 = mode.chroma_format_idc == 2;
    const LumaOutput luma = planar ? LumaOutput::kPlanar : bit_depth == 8 ? LumaOutput::k8bit : LumaOutput::k10bit;
    ChromaOutput chroma = bit_depth == 8 ? ChromaOutput::k8bit : ChromaOutput::k10bit;
    PcmOutput pcm = PcmOutput::kOwnPlanes;
    if (planar) {
        chroma = is_422 ? ChromaOutput::kPlanar422 : ChromaOutput::kPlanar420;
        pcm = is_422 ? PcmOutput::kPlanar422 : PcmOutput::kPlanar420;
    }
    return CallKernels{k.recon.luma_store[static_cast<int>(luma)], k.recon.chroma_store[static_cast<int>(chroma)],
                       k.recon.pcm_store[static_cast<int>(pcm)],
                       select_band_writer(k.bands, output_format, bit_depth, mode.entropy_coding_mode_flag,
                                          mode.frame_mbs_only_flag),
                       luma == LumaOutput::k8bit};
}

int select_output_path(DecoderInstance* inst, uint8_t* output, int output_format, int bit_depth) {
    if (output_format == 2) {
        if (!planar_setup(inst, output)) return 0;
    } else {
        if (!restore_own_8bit_planes(inst)) return 0;
    }
    inst->call_kernels = select_call_kernels(inst->kernels, *inst->mode, output_format, bit_depth);
    return 1;
}
