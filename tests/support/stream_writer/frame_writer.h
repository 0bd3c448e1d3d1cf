// Writes a FrameDesc as one fixed-size coded frame: the header area with the mode byte at 55,
// ten IDR slice NAL units from the slice scan start, each after a 00 00 00 01 start code and
// with emulation prevention, zero padding, and the last 256 bytes left free.
#pragma once
#include <cstdint>
#include <vector>

#include "macroblock_desc.h"
#include "mb_geometry.h"

struct WrittenFrame {
    std::vector<uint8_t> bytes;      // coded_frame_size bytes
    std::vector<int> mbs_per_slice;  // macroblocks actually written (a slice that would not fit ends early)
    // Macroblock addresses that were written, ascending.
    std::vector<int32_t> written_mbs() const;
    int mbs_per_slice_max = 0;
};

// `g` must be the geometry of desc.compression_type; its per-macroblock state is overwritten.
WrittenFrame write_coded_frame(const FrameDesc& desc, MbGeometry& g);

// slice_header() of clause 7.3.3 as the fixed stream modes carry it, into `w`.
struct BitWriter;
void write_slice_header(BitWriter& w, const StreamMode& mode, const SliceDesc& s, int first_mb_in_slice,
                        int idr_pic_id);
