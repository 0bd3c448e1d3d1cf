// NEON form of the start-code scan's search for two zero bytes: sixteen positions per step,
// the rest of the range by the plain form.
#include <arm_neon.h>

#include "frame/slice_scan.h"

int32_t find_zero_pair_neon(const uint8_t* frame, int32_t q, int32_t size) {
    for (; q + 17 <= size; q += 16) {
        const uint8x16_t pairs = vceqzq_u8(vorrq_u8(vld1q_u8(frame + q), vld1q_u8(frame + q + 1)));
        // Four bits per byte position (a narrowing shift); the lowest set one is the first pair.
        const uint64_t bits = vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(pairs), 4)), 0);
        if (bits != 0) return q + __builtin_ctzll(bits) / 4;
    }
    return find_zero_pair_c(frame, q, size);
}
