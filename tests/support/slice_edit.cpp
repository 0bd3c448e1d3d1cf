/*
 * Unpacks one slice of a coded frame into a bit string and packs an edited string back into the
 * same bytes. read_slice_bits() strips emulation prevention and write_slice_bits() adds it again,
 * so edits work on plain RBSP bits. The positions kept in SliceBits tie the two together: the
 * target frame must have the same slice layout.
 */
#include "slice_edit.h"

#include <cstring>

#include "bit_writer.h"
#include "frame/bitstream.h"
#include "frame/image.h"
#include "frame/slice_header.h"
#include "frame/slice_scan.h"

namespace testutil {

SliceBits read_slice_bits(const DecoderInstance* inst, const uint8_t* frame, int k) {
    // Room for eleven positions; as pos[k + 1] is read too, k can be 9 at most.
    int32_t pos[11];
    locate_slices(frame, inst->mode->slice_scan_start, inst->mode->coded_frame_size, pos);
    SliceBits s;
    s.start = pos[k];
    s.next_start = pos[k + 1];
    s.nal_header = frame[s.start + 4];
    std::vector<uint8_t> rbsp(static_cast<size_t>(s.next_start - s.start) + 8);
    const int32_t n = extract_rbsp(frame + s.start + 5, s.next_start - s.start - 5, rbsp.data());
    const int32_t len = find_rbsp_end(rbsp.data(), n + 1);
    for (int32_t i = 0; i < len * 8; ++i) s.bits += ((rbsp[i >> 3] >> (7 - (i & 7))) & 1) ? '1' : '0';
    return s;
}

void write_slice_bits(const SliceBits& s, uint8_t* frame) {
    BitWriter w;
    w.put(s.bits);
    std::vector<uint8_t> payload = add_emulation_prevention(w.bytes);
    const size_t room = static_cast<size_t>(s.next_start - s.start - 5);
    // Sized after escaping, since the added 0x03 bytes also use up room; an overlong slice loses
    // its tail here.
    payload.resize(room, 0);
    frame[s.start + 4] = s.nal_header;
    std::memcpy(frame + s.start + 5, payload.data(), room);
}

int slice_header_bits(const DecoderInstance* inst, const SliceBits& s) {
    BitWriter w;
    w.put(s.bits);
    std::vector<uint8_t> buf(w.bytes.size() + 64, 0);
    std::memcpy(buf.data(), w.bytes.data(), w.bytes.size());
    SliceBitstream bs{};
    bs.rbsp_buffer = buf.data();
    bs.rbsp_capacity = static_cast<int32_t>(buf.size());
    bs.rbsp_len = static_cast<int32_t>(w.bytes.size());
    SliceContext slice{};
    slice.bitstream = &bs;
    slice.slice_coded_size = bs.rbsp_len + 4;
    slice.nal_ref_idc = (s.nal_header >> 5) & 3;
    parse_slice_header(*inst->mode, &slice);
    return bs.bit_pos;
}

std::string ue_bits(uint32_t v) {
    BitWriter w;
    w.ue(v);
    return w.bit_string();
}

uint32_t ue_at(const std::string& bits, size_t* pos) {
    int zeros = 0;
    while (bits[*pos] == '0') ++zeros, ++*pos;
    ++*pos;
    uint32_t info = 0;
    for (int i = 0; i < zeros; ++i) info = (info << 1) | (bits[(*pos)++] == '1');
    // "00101" has two leading zeros and info 1, giving 3 + 1 = 4.
    return (1u << zeros) - 1 + info;
}

}  // namespace testutil
