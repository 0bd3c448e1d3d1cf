// Fuzz target: the CAVLC residual block reader (coeff_token, levels, total_zeros, run_before).
//
// Input: byte 0 picks the block kind (luma 4x4 list, chroma AC, 4:2:2 chroma DC) and nC;
// the rest is the bit string, read block after block until it is used up. Every
// coefficient must land inside its block, at most once, as many as the returned
// TotalCoeff, and a block that fails must be left empty.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cavlc/cavlc_block.h"

namespace {

struct CheckingSink {
    int32_t size;
    int32_t value[16];
    uint32_t written;
    int count;
    void operator()(int pos, int32_t level) {
        if (pos < 0 || pos >= size || (written >> pos) & 1 || level == 0) std::abort();
        written |= 1u << pos;
        value[pos] = level;
        ++count;
    }
    void store_if(bool keep, int pos, int32_t level) {
        if (keep) (*this)(pos, level);
    }
    void clear() {
        written = 0;
        count = 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2048) return 0;
    const int kind = data[0] % 3;
    const int nc_selector = (data[0] >> 2) & 31;  // 0..16 luma/AC nC, others: per block

    static std::vector<uint8_t> buffer;
    const int32_t n = static_cast<int32_t>(size - 1);
    buffer.assign(static_cast<size_t>(n) + kRbspPadding, 0);
    std::memcpy(buffer.data(), data + 1, static_cast<size_t>(n));
    SliceBitstream bs{};
    bs.rbsp_buffer = buffer.data();
    bs.rbsp_capacity = static_cast<int32_t>(buffer.size());
    bs.rbsp_len = n;
    bs.code_len = n;
    SliceContext slice{};
    slice.bitstream = &bs;
    slice.slice_coded_size = n + 4;

    CavlcReader r = load_reader(&slice);
    r.cache = 0;
    r.cache_bits = 0;
    const int max_coeff = kind == 0 ? 16 : kind == 1 ? 15 : 8;

    for (int block = 0; block < 256 && (reader_bit_pos(r) >> 3) < n; ++block) {
        const int32_t before = reader_bit_pos(r);
        const int nC = nc_selector <= 16 ? nc_selector : (block * 7 + nc_selector) % 17;
        const int error_before = slice.slice_error;

        CavlcReader joint = r;
        CheckingSink joint_sink{max_coeff, {}, 0, 0};
        const int token_class = kind == 2 ? kTokenChromaDc : kTokenClassOfNc[nC];
        const int joint_tc = kind == 0   ? read_block_of_class<16>(joint, token_class, joint_sink)
                             : kind == 1 ? read_block_of_class<15>(joint, token_class, joint_sink)
                                         : read_block_of_class<8>(joint, token_class, joint_sink);
        const int joint_error = slice.slice_error;
        slice.slice_error = error_before;

        const VlcEntry token = kind == 2 ? read_chroma_dc_token(r) : read_coeff_token(r, nC);
        CheckingSink sink{max_coeff, {}, 0, 0};
        const int tc = kind == 0   ? read_coeff_block<16>(r, token, sink)
                       : kind == 1 ? read_coeff_block<15>(r, token, sink)
                                   : read_coeff_block<8>(r, token, sink);
        if (tc != sink.count) std::abort();
        if (tc < 0 || tc > max_coeff) std::abort();
        if (slice.slice_error != error_before && error_before == 0 && slice.slice_error != ERR_READ_OVERRUN && tc != 0)
            std::abort();
        if (reader_bit_pos(r) < before || (r.cache_bits < 0 && slice.slice_error == 0)) std::abort();
        // The two paths refill at different points, so near the end of the data only one of
        // them may run past it.
        const bool overrun = joint_error == ERR_READ_OVERRUN || slice.slice_error == ERR_READ_OVERRUN;
        if (!overrun) {
            if (joint_tc != tc || joint_error != slice.slice_error || reader_bit_pos(joint) != reader_bit_pos(r) ||
                joint_sink.written != sink.written)
                std::abort();
            for (int p = 0; p < max_coeff; ++p)
                if ((sink.written >> p) & 1 && joint_sink.value[p] != sink.value[p]) std::abort();
        }
        if (token.length == 0) break;  // nothing consumed: the same bits would repeat
        slice.slice_error = 0;
    }
    return 0;
}
