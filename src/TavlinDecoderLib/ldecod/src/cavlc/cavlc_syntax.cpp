// The CAVLC set of entropy operations (H.264 clauses 7.3.4, 7.3.5, 9.1, 9.2).
#include "api/decoder_instance.h"
#include "cavlc/cavlc.h"
#include "cavlc/cavlc_nc.h"
#include "cavlc/cavlc_residual.h"
#include "frame/bitstream.h"
#include "recon/pcm.h"

namespace {

int check_end_of_slice(int, WorkerContext* ctx) { return slice_data_ended(ctx->slice); }
int read_mb_field_flag(WorkerContext* ctx) { return mb_read_flag(ctx->slice); }
int read_mb_type(WorkerContext* ctx) { return mb_read_ue(ctx->slice); }
int read_transform_flag(WorkerContext* ctx) { return mb_read_flag(ctx->slice); }
int read_intra_mode(WorkerContext* ctx) { return mb_read_intra_mode(ctx->slice); }
int read_chroma_pred_mode(MacroblockRecord*, WorkerContext* ctx) { return mb_read_ue(ctx->slice); }

// pcm_alignment_zero_bit up to the byte boundary (not checked), then the 10-bit samples:
// 256 luma, then 8 x MbHeightC Cb and as many Cr (clause 7.3.5). The reads go through the
// bounded loads, so a damaged slice never reads outside its buffer.
void read_pcm_samples(SliceBitstream* bs, WorkerContext* ctx) {
    SliceContext* s = ctx->slice;
    const int pad = (8 - (bs->bit_pos & 7)) & 7;
    if (pad) skip_mb_bits(s, pad);
    const int count = 256 + 2 * 8 * ctx->mode->MbHeightC;
    uint16_t samples[kMaxPcmSamples];
    int32_t byte = bs->bit_pos >> 3;
    for (int i = 0; i < count; i += 4, byte += 5) {  // four samples in five bytes
        const uint64_t v = load_be64_bounded(bs, byte);
        samples[i] = static_cast<uint16_t>((v >> 54) & 0x3ff);
        samples[i + 1] = static_cast<uint16_t>((v >> 44) & 0x3ff);
        samples[i + 2] = static_cast<uint16_t>((v >> 34) & 0x3ff);
        samples[i + 3] = static_cast<uint16_t>((v >> 24) & 0x3ff);
    }
    bs->bit_pos += 10 * count;
    s->bit_cache = 0;
    s->bit_cache_bits = 0;
    ctx->instance->call_kernels.pcm_store(ctx, samples);
}

const EntropyOps kOps = {check_end_of_slice,         read_mb_field_flag, cavlc_prepare_mb, read_mb_type,
                          read_transform_flag,        cavlc_read_cbp_qp_residual,         read_pcm_samples,
                          read_intra_mode,            read_chroma_pred_mode};

}  // namespace

const EntropyOps& cavlc_entropy_ops() { return kOps; }
