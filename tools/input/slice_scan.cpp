/*
 * Finds the slices of a coded frame by their start codes and decodes the beginning of a slice
 * header to check it against the stream mode. locate_slices() yields the byte ranges that both the
 * header reader and the frame test work on. The frame pointer must cover the mode's full
 * coded_frame_size, because no function here receives a separate length. Header problems are
 * reported as text in the result, where an empty error means that the checks passed.
 */
#include "input/slice_scan.h"

#include <cstring>

namespace tavlin_tools {

namespace {

// Bit reader over a NAL unit's payload that drops emulation_prevention_three_byte (7.4.1).
class RbspBits {
public:
    // At most 64 bytes are kept, as only header fields are read from them; 00 00 03 01 is stored
    // as 00 00 01.
    RbspBits(const uint8_t* p, int32_t size) {
        int zeros = 0;
        for (int32_t i = 0; i < size && rbsp_.size() < 64; ++i) {
            if (zeros >= 2 && p[i] == 3) {
                zeros = 0;
                continue;
            }
            rbsp_.push_back(p[i]);
            zeros = p[i] == 0 ? zeros + 1 : 0;
        }
    }
    bool overrun() const { return overrun_; }
    uint32_t u(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            // Reading past the end sets a flag that stays set and yields 0, so a caller can read
            // several fields and test overrun() once afterwards.
            if (bit_ >= rbsp_.size() * 8) {
                overrun_ = true;
                return 0;
            }
            v = v << 1 | ((rbsp_[bit_ / 8] >> (7 - bit_ % 8)) & 1);
            ++bit_;
        }
        return v;
    }
    // ue(v), clause 9.1.
    int64_t ue() {
        int zeros = 0;
        while (u(1) == 0) {
            if (overrun_ || ++zeros > 31) return -1;
        }
        // The bits 00101 have two leading zeros and the suffix 01, which gives 4 - 1 + 1 = 4.
        return static_cast<int64_t>((1ull << zeros) - 1 + u(zeros));
    }
    // se(v), clause 9.1.1.
    int64_t se() {
        const int64_t k = ue();
        // Odd k is positive and even k is zero or negative: 3 gives 2, 4 gives -2.
        return k & 1 ? (k + 1) / 2 : -(k / 2);
    }

private:
    std::vector<uint8_t> rbsp_;
    size_t bit_ = 0;
    bool overrun_ = false;
};

}  // namespace

std::vector<SliceLocation> locate_slices(const StreamInfo& info, const uint8_t* frame) {
    std::vector<int32_t> starts;
    const int32_t size = info.coded_frame_size;
    for (int32_t p = info.slice_scan_start; p + 3 < size && static_cast<int>(starts.size()) < kSlicesPerFrame;) {
        const void* z = std::memchr(frame + p, 0, static_cast<size_t>(size - 3 - p));
        if (!z) break;
        p = static_cast<int32_t>(static_cast<const uint8_t*>(z) - frame);
        if (frame[p + 1] == 0 && frame[p + 2] == 0 && frame[p + 3] == 1) starts.push_back(p);
        // Advancing by a single byte makes a longer run of zeros resolve to its last three: zeros
        // at 100 to 104 and a 1 at 105 give a start at 102.
        ++p;
    }
    std::vector<SliceLocation> out;
    for (size_t i = 0; i < starts.size(); ++i) {
        const int32_t begin = starts[i] + 4;
        int32_t end = i + 1 < starts.size() ? starts[i + 1] : size - kFrameTrailer;
        while (end > begin && frame[end - 1] == 0) --end;
        // A start code inside the trailer would put end before begin; the clamp turns it into an
        // empty slice, which callers recognise by end <= start_code + 4.
        out.push_back({starts[i], end < begin ? begin : end});
    }
    return out;
}

SliceHeader read_slice_header(const StreamInfo& info, const uint8_t* frame, const SliceLocation& slice, int index) {
    SliceHeader h;
    const int32_t begin = slice.start_code + 4;
    if (slice.end <= begin) {
        h.error = "empty slice (start code in the frame's last 256 bytes)";
        return h;
    }
    const uint8_t nal = frame[begin];
    h.nal_ref_idc = (nal >> 5) & 3;
    h.nal_unit_type = nal & 0x1f;
    if (h.nal_unit_type != 5) {
        h.error = "nal_unit_type " + std::to_string(h.nal_unit_type) + " is not an IDR slice";
        return h;
    }
    // Parsing goes on so that the header fields are still filled; the early return further down
    // keeps this error from being overwritten.
    if (nal & 0x80) h.error = "forbidden_zero_bit is 1";
    RbspBits r(frame + begin + 1, slice.end - begin - 1);
    const int64_t first_mb = r.ue();
    h.first_mb_in_slice = static_cast<int>(first_mb);
    h.slice_type = static_cast<int>(r.ue());
    r.ue();    // pic_parameter_set_id
    r.u(4);    // frame_num (log2_max_frame_num_minus4 = 0)
    if (info.interlaced) r.u(1);  // field_pic_flag
    r.ue();    // idr_pic_id
    r.u(4);    // pic_order_cnt_lsb (log2_max_pic_order_cnt_lsb_minus4 = 0)
    if (h.nal_ref_idc != 0) r.u(2);  // no_output_of_prior_pics_flag, long_term_reference_flag
    const int64_t qp_delta = r.se();
    // The base of 26 matches a pic_init_qp_minus26 of 0; the accepted deltas -38..25 give -12..51,
    // the QP range of 10-bit samples.
    h.slice_qp = static_cast<int>(26 + qp_delta);
    if (!h.error.empty()) return h;
    // first_mb_in_slice counts macroblock pairs in MBAFF frames (7.4.3).
    const int expected_first = index * info.mbs_per_slice / (info.interlaced ? 2 : 1);
    // Overrun is tested first because the zeros it produces could pass for real field values.
    if (r.overrun()) h.error = "slice header runs past the slice";
    else if (first_mb < 0) h.error = "first_mb_in_slice cannot be read";
    else if (qp_delta > 25 || qp_delta < -38) h.error = "slice_qp_delta " + std::to_string(qp_delta) + " outside -38..25";
    else if (h.slice_type != 2 && h.slice_type != 7) h.error = "slice_type " + std::to_string(h.slice_type) + " is not I";
    else if (h.first_mb_in_slice != expected_first)
        h.error = "first_mb_in_slice " + std::to_string(h.first_mb_in_slice) + ", expected " + std::to_string(expected_first);
    return h;
}

bool looks_like_coded_frame(const StreamInfo& info, const uint8_t* frame) {
    for (const SliceLocation& s : locate_slices(info, frame)) {
        const int32_t begin = s.start_code + 4;
        // The mask ignores nal_ref_idc but keeps forbidden_zero_bit: 0x65 passes, 0xE5 does not.
        // One such slice is enough.
        if (s.end > begin && (frame[begin] & 0x9f) == 5) return true;
    }
    return false;
}

}  // namespace tavlin_tools
