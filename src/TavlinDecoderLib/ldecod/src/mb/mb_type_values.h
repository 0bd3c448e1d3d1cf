// mb_type of an I slice as the entropy coders' read_mb_type returns it (H.264 Table 7-11).
#pragma once

inline constexpr int kMbTypeINxN = 0;
inline constexpr int kMbTypeIPcm = 25;
// CABAC: any I_16x16 type (1..24), whose remaining bins are not read. These streams carry none.
inline constexpr int kMbTypeI16x16NotRead = -1;
