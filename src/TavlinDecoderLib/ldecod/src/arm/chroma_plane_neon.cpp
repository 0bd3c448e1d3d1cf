// NEON form of chroma plane prediction (clause 8.3.4.4).
#include <arm_neon.h>

#include "recon/chroma_intra.h"
#include "recon/recon_kernels.h"
#include "tables/stream_modes.h"

namespace {

// Row y is (a + b (x - 3) + c (y - 3 - yCF) + 16) >> 5 over x = 0..7 in two vectors of
// 32-bit lanes, stepped by c per row; the saturating narrow to 16 bits keeps the sign and
// anything above 1023, so clipping after it gives the plain result.
template <int kHeight>
void chroma_plane(int a, int b, int c, uint16_t* out) {
    constexpr int yCF = kHeight == 16 ? 4 : 0;
    const int base = a + c * (-3 - yCF) + 16;
    const int32_t lo_init[4] = {base - 3 * b, base - 2 * b, base - b, base};
    const int32_t hi_init[4] = {base + b, base + 2 * b, base + 3 * b, base + 4 * b};
    int32x4_t lo = vld1q_s32(lo_init), hi = vld1q_s32(hi_init);
    const int32x4_t step = vdupq_n_s32(c);
    for (int y = 0; y < kHeight; ++y) {
        const int16x8_t v = vcombine_s16(vqmovn_s32(vshrq_n_s32(lo, 5)), vqmovn_s32(vshrq_n_s32(hi, 5)));
        const uint16x8_t u = vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(v, vdupq_n_s16(0)), vdupq_n_s16(kSampleMax)));
        uint16_t* row = out + chroma_plane_index(0, y);  // x = 0..3; x = 4..7 one block further
        vst1_u16(row, vget_low_u16(u));
        vst1_u16(row + 16, vget_high_u16(u));
        lo = vaddq_s32(lo, step);
        hi = vaddq_s32(hi, step);
    }
}

}  // namespace

void chroma_plane_420_neon(int a, int b, int c, uint16_t* out) { chroma_plane<8>(a, b, c, out); }
void chroma_plane_422_neon(int a, int b, int c, uint16_t* out) { chroma_plane<16>(a, b, c, out); }
