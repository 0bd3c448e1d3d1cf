// QPY after mb_qp_delta in 10-bit streams (H.264 clause 7.4.5), shared by both entropy coders.
#pragma once
#include <cstdint>

// QpBdOffsetY = 6 * bit_depth_luma_minus8; QPY lies in -QpBdOffsetY..51 and qP = QPY + QpBdOffsetY.
constexpr int32_t kQpBdOffsetY = 12;

// The range of mb_qp_delta: -(26 + QpBdOffsetY / 2) to 25 + QpBdOffsetY / 2.
constexpr int32_t kMinQpDelta = -(26 + kQpBdOffsetY / 2);
constexpr int32_t kMaxQpDelta = 25 + kQpBdOffsetY / 2;

// QPY = ((QPY,PRED + mb_qp_delta + 52 + 2 * QpBdOffsetY) % (52 + QpBdOffsetY)) - QpBdOffsetY:
// wraps within -QpBdOffsetY..51.
inline int32_t wrap_qp_y(int32_t qp_y, int32_t mb_qp_delta) {
    return ((qp_y + mb_qp_delta + 52 + 2 * kQpBdOffsetY) % (52 + kQpBdOffsetY)) - kQpBdOffsetY;
}
