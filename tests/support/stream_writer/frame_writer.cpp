#include "frame_writer.h"

#include <algorithm>

#include "bit_writer.h"
#include "cabac_writer.h"
#include "cavlc_writer.h"

namespace {

constexpr int kModeByte = 55;
constexpr int kFreeTail = 256;
constexpr int kStartCodeBytes = 4;

// Emulation prevention (clause 7.4.1): 0x03 after two zero bytes before any byte <= 3.
void append_nal_payload(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>& out) {
    const std::vector<uint8_t> payload = add_emulation_prevention(rbsp);
    out.insert(out.end(), payload.begin(), payload.end());
}

// Counts the emulation prevention bytes the complete bytes written so far will need.
struct EscapeCounter {
    size_t scanned = 0;
    EmulationPrevention ep;
    int64_t extra = 0;

    int64_t escaped_bytes(const BitWriter& w) {
        const size_t complete = static_cast<size_t>(w.bit_count / 8);
        for (; scanned < complete; ++scanned)
            if (ep.escape_before(w.bytes[scanned])) ++extra;
        // An incomplete last byte may still need one.
        return (w.bit_count + 7) / 8 + extra + 1;
    }
};

// A unit is what may be followed by an end of the slice: one macroblock, or an MBAFF pair.
struct SliceWriter {
    MbGeometry& g;
    const SliceDesc& s;
    int first_addr;
    int64_t budget_bits;
    BitWriter w;
    StreamCabacEncoder cabac;
    EscapeCounter escapes;

    // Bytes the slice would take now, emulation prevention included, with `pending` more bits.
    bool over_budget(int64_t pending) {
        return 8 * escapes.escaped_bytes(w) + pending > budget_bits;
    }

    int write_cavlc() {
        const int unit = g.mbaff() ? 2 : 1;
        int done = 0;
        while (done + unit <= static_cast<int>(s.mbs.size())) {
            const int64_t mark = w.bit_count;
            for (int i = 0; i < unit; ++i) write_mb(done + i);
            if (over_budget(8) && done > 0) {
                w.rewind(mark);
                break;
            }
            done += unit;
        }
        w.put_bit(1);  // rbsp_stop_one_bit
        w.align_with(0);
        return done;
    }

    int write_cabac(int slice_qp) {
        w.align_with(1);  // cabac_alignment_one_bit
        cabac_init_contexts(cabac, slice_qp);
        cabac_init_encoder(cabac);
        const int unit = g.mbaff() ? 2 : 1;
        int done = 0;
        while (done + unit <= static_cast<int>(s.mbs.size())) {
            // Keep the state before end_of_slice_flag = 0 so that an overflowing unit can be
            // replaced by end_of_slice_flag = 1.
            const StreamCabacEncoder saved = cabac;
            const int64_t mark = w.bit_count;
            if (done > 0) cabac_encode_terminate(cabac, w, 0);
            for (int i = 0; i < unit; ++i) write_mb(done + i);
            if (over_budget(cabac_pending_bits(cabac, w) - w.bit_count + 8) && done > 0) {
                cabac = saved;
                w.rewind(mark);
                break;
            }
            done += unit;
        }
        cabac_encode_terminate(cabac, w, 1);  // end_of_slice_flag; the flush ends in the stop bit
        w.align_with(0);
        return done;
    }

    void write_mb(int i) {
        const int32_t addr = first_addr + i;
        const MacroblockDesc& mb = s.mbs[i];
        g.set_field(addr, g.mbaff() ? mb.mb_field_decoding_flag : 0);
        if (g.cabac())
            write_cabac_macroblock(cabac, w, g, addr, mb);
        else
            write_cavlc_macroblock(w, g, addr, mb);
    }
};

}  // namespace

void write_slice_header(BitWriter& w, const StreamMode& mode, const SliceDesc& s, int first_mb_in_slice,
                        int idr_pic_id) {
    w.ue(static_cast<uint32_t>(first_mb_in_slice));
    w.ue(static_cast<uint32_t>(s.slice_type));
    w.ue(0);      // pic_parameter_set_id
    w.put(0, 4);  // frame_num (IDR)
    if (!mode.frame_mbs_only_flag) w.put_bit(0);  // field_pic_flag
    w.ue(static_cast<uint32_t>(idr_pic_id));
    w.put(0, 4);  // pic_order_cnt_lsb
    if (s.nal_ref_idc != 0) {
        w.put_bit(0);  // no_output_of_prior_pics_flag
        w.put_bit(0);  // long_term_reference_flag
    }
    w.se(s.slice_qp_delta);
    w.ue(static_cast<uint32_t>(s.disable_deblocking_filter_idc));
    if (s.disable_deblocking_filter_idc != 1) {
        w.se(s.slice_alpha_c0_offset_div2);
        w.se(s.slice_beta_offset_div2);
    }
}

std::vector<int32_t> WrittenFrame::written_mbs() const {
    std::vector<int32_t> out;
    for (size_t k = 0; k < mbs_per_slice.size(); ++k)
        for (int i = 0; i < mbs_per_slice[k]; ++i) out.push_back(static_cast<int32_t>(k) * mbs_per_slice_max + i);
    return out;
}

WrittenFrame write_coded_frame(const FrameDesc& desc, MbGeometry& g) {
    const StreamMode& mode = *g.mode;
    WrittenFrame out;
    out.bytes.assign(static_cast<size_t>(mode.coded_frame_size), 0);
    out.bytes[kModeByte] = static_cast<uint8_t>(mode.compression_type & 0x3F);
    out.mbs_per_slice_max = mode.MbsPerSlice;

    const int64_t end = mode.coded_frame_size - kFreeTail;
    int64_t pos = mode.slice_scan_start;
    std::vector<uint8_t> nal;
    const int count = static_cast<int>(desc.slices.size());
    for (int k = 0; k < count; ++k) {
        const SliceDesc& s = desc.slices[k];
        // Share the remaining room evenly among the remaining slices; the slice writer counts
        // emulation prevention bytes against it, the start code and NAL header come off here.
        const int64_t room = (end - pos) / (count - k);
        const int64_t budget = room - kStartCodeBytes - 1 - 16;
        SliceWriter sw{g, s, k * mode.MbsPerSlice, budget * 8, {}, {}, {}};
        const int first_mb = k * mode.MbsPerSlice / (g.mbaff() ? 2 : 1);
        write_slice_header(sw.w, mode, s, first_mb, desc.idr_pic_id);
        const int slice_qp = 26 + s.slice_qp_delta;
        const int done = g.cabac() ? sw.write_cabac(slice_qp) : sw.write_cavlc();
        out.mbs_per_slice.push_back(done);

        nal.clear();
        nal.push_back(0);
        nal.push_back(0);
        nal.push_back(0);
        nal.push_back(1);
        nal.push_back(static_cast<uint8_t>((s.nal_ref_idc << 5) | 5));
        append_nal_payload(sw.w.bytes, nal);
        if (pos + static_cast<int64_t>(nal.size()) > end) nal.resize(static_cast<size_t>(end - pos));  // cannot fit: cut
        std::copy(nal.begin(), nal.end(), out.bytes.begin() + pos);
        pos += static_cast<int64_t>(nal.size());
    }
    return out;
}
