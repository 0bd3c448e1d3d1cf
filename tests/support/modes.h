// The twelve stream modes (CompressionType values) the tests, the soak runner and the fuzz
// target run over, and what a mode number tells about its stream.
#pragma once
#include <array>
#include <cstddef>

inline constexpr std::array<int, 12> kAllModes = {1, 2, 3, 4, 8, 9, 33, 34, 35, 36, 40, 41};

// Modes below 32 are CABAC-coded 4:2:0 streams; modes from 32 on are CAVLC-coded 4:2:2 streams.
constexpr bool mode_is_cabac(int mode) { return mode < 32; }
// Modes 1, 2, 33 and 34 are MBAFF frames (mb_adaptive_frame_field_flag 1); the others are
// progressive frames (frame_mbs_only_flag 1).
constexpr bool mode_is_mbaff(int mode) { return mode % 32 == 1 || mode % 32 == 2; }

namespace modes_detail {
template <bool Cabac>
constexpr std::array<int, 6> modes_with_entropy_coder() {
    std::array<int, 6> out{};
    std::size_t n = 0;
    for (int mode : kAllModes)
        if (mode_is_cabac(mode) == Cabac) out.at(n++) = mode;  // more than six: not a constant
    return out;
}
}  // namespace modes_detail

// The CABAC (4:2:0) and the CAVLC (4:2:2) modes, in the order of kAllModes.
inline constexpr std::array<int, 6> kCabacModes = modes_detail::modes_with_entropy_coder<true>();
inline constexpr std::array<int, 6> kCavlcModes = modes_detail::modes_with_entropy_coder<false>();
static_assert(kCabacModes.back() != 0 && kCavlcModes.back() != 0, "six modes per entropy coder");
