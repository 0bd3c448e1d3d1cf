// Valid slices and coded frames for the fuzz targets that decode whole frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

// The ten slice NAL units (header byte on, emulation prevention applied) of a valid frame of
// `mode` whose slices each hold one macroblock (one pair in MBAFF modes) and end there:
// cheap to decode, and each decodes without an error.
const std::vector<std::vector<uint8_t>>& filler_slices(int mode);

// A coded frame of `mode`: the header area with the mode byte, then the given NAL units after
// start codes from the slice scan start, cut at the frame's last 256 bytes.
std::vector<uint8_t> assemble_frame(int mode, const std::vector<const std::vector<uint8_t>*>& nals);

// The filler frame with slice `slot` replaced by `nal` (nal_size bytes).
void frame_with_slice(int mode, int slot, const uint8_t* nal, size_t nal_size, std::vector<uint8_t>& frame);

}  // namespace fuzz
