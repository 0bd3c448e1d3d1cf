// Chroma quantisation parameter (H.264 clause 8.5.8, Table 8-15) for 10-bit chroma.
#pragma once
#include <cstdint>

#include "tables/h264_tables.h"

// QP'C of a component: qPI = Clip3(-12, 51, QPY + offset), QPC by Table 8-15 (unchanged
// below 30, negative values included), plus QpBdOffsetC = 12.
inline int32_t chroma_qp_prime(int32_t qp_y, int32_t chroma_qp_index_offset) {
    int32_t qpi = qp_y + chroma_qp_index_offset;
    qpi = qpi < -12 ? -12 : (qpi > 51 ? 51 : qpi);
    const int32_t qpc = qpi < 30 ? qpi : kQpcTable[qpi];
    return qpc + 12;
}
