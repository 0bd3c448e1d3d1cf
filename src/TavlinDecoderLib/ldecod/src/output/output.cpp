// The band writer table, filled once at open with the plain forms and then overridden by the
// SIMD forms the processor supports, and the choice of a writer for a decode call.
#include "output/output.h"

#include "common/cpu_features.h"
#include "output/output_kernels.h"
#include "output/output_writers.h"

void write_out_picture_none(const DecoderInstance*, int, int) {}

void init_band_writers_c(BandWriterTable* t) {
    t->packed422[kYuy2_10] = write_out_picture_YUY2_10bit;
    t->packed422[kUyvy_10] = write_out_picture_UYVY_10bit;
    t->packed422[kV216] = write_out_picture_v216_10bit;
    t->packed422[kYuy2_8] = write_out_picture_YUY2_8bit;
    t->packed422[kUyvy_8] = write_out_picture_UYVY_8bit;

    WriteBandFn* progressive = t->upsampling[1];
    progressive[kYuy2_10] = write_out_picture_YUY2_10bits_Upsampling_Progressive;
    progressive[kUyvy_10] = write_out_picture_UYVY_10bits_Upsampling_Progressive;
    progressive[kV216] = write_out_picture_v216_10bits_Upsampling_Progressive;
    progressive[kYuy2_8] = write_out_picture_YUY2_8bits_Upsampling_Progressive;
    progressive[kUyvy_8] = write_out_picture_UYVY_8bits_Upsampling_Progressive;

    WriteBandFn* interlaced = t->upsampling[0];
    interlaced[kYuy2_10] = write_out_picture_YUY2_10bits_Upsampling_Interlaced;
    interlaced[kUyvy_10] = write_out_picture_UYVY_10bits_Upsampling_Interlaced;
    interlaced[kV216] = write_out_picture_v216_10bits_Upsampling_Interlaced;
    interlaced[kYuy2_8] = write_out_picture_YUY2_8bits_Upsampling_Interlaced;
    interlaced[kUyvy_8] = write_out_picture_UYVY_8bits_Upsampling_Interlaced;

    t->planar10[0] = write_out_picture_planar10_420;
    t->planar10[1] = write_out_picture_planar10_422;
}

void init_band_writers(BandWriterTable* t, uint32_t cpu_flags) {
    init_band_writers_c(t);
#if defined(TAVLIN_SIMD_X86)
    if (!(cpu_flags & CPU_SSE2)) return;
    init_band_writers_sse2(t);
    if (!(cpu_flags & CPU_AVX2)) return;
    init_band_writers_avx2(t);
#elif defined(TAVLIN_SIMD_NEON)
    if (cpu_flags & CPU_NEON) init_band_writers_neon(t);
#else
    (void)cpu_flags;
#endif
}

namespace {

// Output kind of a packed format; format 3 is v216 whatever depth was requested. -1 for
// planar 8-bit (written during reconstruction) and unknown formats.
int output_kind(int output_format, int bit_depth) {
    switch (output_format) {
        case 0: return bit_depth == 8 ? kYuy2_8 : kYuy2_10;
        case 1: return bit_depth == 8 ? kUyvy_8 : kUyvy_10;
        case 3: return kV216;
        default: return -1;
    }
}

}  // namespace

WriteBandFn select_band_writer(const BandWriterTable& t, int output_format, int bit_depth,
                               int entropy_coding_mode_flag, int progressive) {
    if (output_format == 4) return t.planar10[entropy_coding_mode_flag ? 0 : 1];
    const int kind = output_kind(output_format, bit_depth);
    if (kind < 0) return write_out_picture_none;
    if (!entropy_coding_mode_flag) return t.packed422[kind];
    return t.upsampling[progressive ? 1 : 0][kind];
}
