// Fuzz target: RBSP extraction and the exp-Golomb readers.
//
// Input: byte 0 picks the stream mode whose slice header is parsed; the rest is a NAL unit
// payload. The payload is extracted (checked against the NAL unit syntax),
// the slice header is parsed, then the header readers (bit by bit) and the macroblock-layer
// readers (cached) read the same ue(v)/se(v) sequence and must agree wherever the header
// reader succeeds.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/bitstream.h"
#include "frame/slice_header.h"
#include "modes.h"
#include "tables/stream_modes.h"

namespace {

struct Bits {
    std::vector<uint8_t> buffer;
    SliceBitstream bs{};
    SliceContext slice{};
    void reset(const uint8_t* nal, int32_t n) {
        buffer.assign(static_cast<size_t>(n) + kRbspPadding, 0);
        const int32_t len = extract_rbsp(nal, n, buffer.data());
        if (len > n) std::abort();
        bs = SliceBitstream{};
        bs.rbsp_buffer = buffer.data();
        bs.rbsp_capacity = static_cast<int32_t>(buffer.size());
        bs.rbsp_len = find_rbsp_end(buffer.data(), len);
        bs.code_len = bs.rbsp_len;
        bs.rbsp_dirty_end = len;
        if (bs.rbsp_len < 0 || bs.rbsp_len > len) std::abort();
        slice = SliceContext{};
        slice.bitstream = &bs;
        slice.slice_coded_size = n + 4;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const StreamMode* mode = find_stream_mode(kAllModes[data[0] % kAllModes.size()]);
    const uint8_t* nal = data + 1;
    const int32_t n = static_cast<int32_t>(size - 1);
    static Bits b;

    // Extraction against the NAL unit syntax of clause 7.3.1: where the next 24 bits of
    // the unit are 0x000003, two zero bytes go to the RBSP and the 03 is dropped.
    b.reset(nal, n);
    static std::vector<uint8_t> ref;
    ref.clear();
    for (int32_t i = 0; i < n;) {
        if (i + 2 < n && nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] == 3) {
            ref.push_back(0);
            ref.push_back(0);
            i += 3;
        } else {
            ref.push_back(nal[i++]);
        }
    }
    // Zero bytes at the end may be left uncopied (the buffer reads as zero past the copy), so
    // the whole reference must match the buffer.
    const int32_t ref_len = static_cast<int32_t>(ref.size());
    if (b.bs.rbsp_dirty_end > ref_len || (ref_len > 0 && std::memcmp(ref.data(), b.buffer.data(), ref.size()) != 0))
        std::abort();

    parse_slice_header(*mode, &b.slice);
    if (b.bs.bit_pos < 0 || (b.bs.bit_pos >> 3) > b.bs.rbsp_len + 1) std::abort();

    // The same sequence through both readers.
    b.reset(nal, n);
    SliceContext& s = b.slice;
    std::vector<int32_t> values;
    std::vector<int32_t> positions;
    for (int i = 0; i < 64; ++i) {
        const int32_t before = s.bitstream->bit_pos;
        const int32_t v = (i & 1) ? read_se(&s) : read_ue(&s);
        if ((i & 1) ? (v == -1 && s.bitstream->bit_pos == before) : v < 0) break;
        values.push_back(v);
        positions.push_back(s.bitstream->bit_pos);
    }
    b.reset(nal, n);
    for (size_t i = 0; i < values.size(); ++i) {
        const int32_t v = (i & 1) ? mb_read_se(&s) : mb_read_ue(&s);
        if (v != values[i] || s.bitstream->bit_pos != positions[i]) std::abort();
    }
    // Macroblock-layer reads past the end stay bounded and keep recording the overrun.
    for (int i = 0; i < 32; ++i) {
        mb_read_me(&s);
        mb_read_intra_mode(&s);
        mb_read_flag(&s);
        if (s.bitstream->bit_pos < 0) std::abort();
    }
    return 0;
}
