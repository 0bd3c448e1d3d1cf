// NEON form of the payload extraction: sixteen input bytes per step. A step whose bytes hold
// no 0x03 preceded by two 0x00 input bytes (almost every step) is stored as it is; the others
// are copied byte by byte, dropping the marked ones.
#include <arm_neon.h>

#include "frame/bitstream.h"

namespace {

// One bit per byte of a comparison result (all ones or zero per byte): a 64-bit word of
// four bits per byte, through the narrowing shift.
inline uint64_t byte_mask_nibbles(uint8x16_t m) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
}

}  // namespace

int32_t extract_rbsp_neon(const uint8_t* src, int32_t nal_len, uint8_t* dst) {
    nal_len = rbsp_copy_length(src, nal_len);
    // The first two bytes are never dropped; afterwards src[i - 2] and src[i - 1] exist.
    int32_t i = 0, n = 0;
    for (; i < nal_len && i < 2; ++i) dst[n++] = src[i];
    const uint8x16_t three = vdupq_n_u8(3);
    for (; i + 16 <= nal_len; i += 16) {
        const uint8x16_t v = vld1q_u8(src + i);
        const uint8x16_t zero_pair = vandq_u8(vceqzq_u8(vld1q_u8(src + i - 1)), vceqzq_u8(vld1q_u8(src + i - 2)));
        const uint8x16_t drop = vandq_u8(vceqq_u8(v, three), zero_pair);
        if (vmaxvq_u8(drop) == 0) {
            vst1q_u8(dst + n, v);
            n += 16;
            continue;
        }
        uint64_t bits = byte_mask_nibbles(drop);
        for (int k = 0; k < 16; ++k, bits >>= 4)
            if (!(bits & 1)) dst[n++] = src[i + k];
    }
    for (; i < nal_len; ++i)
        if (!(src[i] == 0x03 && src[i - 1] == 0 && src[i - 2] == 0)) dst[n++] = src[i];
    return n;
}
