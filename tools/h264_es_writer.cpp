#include "h264_es_writer.h"

#include <climits>

#include "common/stream_info.h"
#include "input/slice_scan.h"
#include "tables/h264_tables.h"
#include "tables/stream_modes.h"

namespace {

// nal_unit_type values (Table 7-1) and the nal_ref_idc of parameter sets.
constexpr uint8_t kNalSei = 6;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kNalRefIdcParameterSet = 3;

// profile_idc (Annex A): High 10 for 4:2:0, High 4:2:2 for 4:2:2; with constraint_set3_flag
// set they are the High 10 Intra and High 4:2:2 Intra profiles (A.2.8, A.2.9).
constexpr uint32_t kProfileHigh10 = 110;
constexpr uint32_t kProfileHigh422 = 122;
// Level 4.1 (Table A-1) holds 8192 macroblocks per frame, enough for every mode.
constexpr uint32_t kLevel41 = 41;

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// RBSP bit writer, most significant bit first.
struct RbspWriter {
    std::vector<uint8_t> bytes;
    int bit_count = 0;

    void u(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bit_count % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bit_count % 8));
            ++bit_count;
        }
    }
    // ue(v), clause 9.1: codeNum + 1 in binary, preceded by as many zeros as it has bits after the first.
    void ue(uint64_t code_num) {
        const uint64_t code = code_num + 1;
        int len = 0;
        while ((code >> (len + 1)) != 0) ++len;
        u(0, len);
        u(code, len + 1);
    }
    // se(v), clause 9.1.1 (Table 9-3): k > 0 maps to 2k - 1, k <= 0 to -2k.
    void se(int32_t k) {
        const int64_t v = k;
        ue(static_cast<uint64_t>(v > 0 ? 2 * v - 1 : -2 * v));
    }
    // rbsp_trailing_bits(), clause 7.3.2.11.
    void trailing_bits() {
        u(1, 1);
        while (bit_count % 8) u(0, 1);
    }
};

// Appends start code, NAL header and the RBSP with emulation prevention bytes (clause 7.4.1).
void append_nal(uint8_t nal_ref_idc, uint8_t nal_unit_type, const std::vector<uint8_t>& rbsp,
                std::vector<uint8_t>& out) {
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.push_back(static_cast<uint8_t>(nal_ref_idc << 5 | nal_unit_type));
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);  // emulation_prevention_three_byte
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}

// scaling_list() of clause 7.3.2.1.1.1 for explicit values in scan order. Every value is
// sent as a delta (no value is 0, so neither the default-matrix flag nor the early end
// is ever triggered).
void write_scaling_list(RbspWriter& w, const uint8_t* list, int size) {
    int last_scale = 8;
    for (int j = 0; j < size; ++j) {
        int delta = list[j] - last_scale;
        if (delta > 127) delta -= 256;
        if (delta < -128) delta += 256;
        w.se(delta);
        last_scale = list[j];
    }
}

// A row-major weight matrix (index N*y + x) read in frame zig-zag order: clause 8.5.6 maps
// ScalingList[k] to weightScale(x, y) by the frame inverse scan, for field and frame
// macroblocks alike. The scan tables give coefficient index N*x + y.
template <int N>
void weights_in_zigzag_order(const uint8_t* weight, const uint8_t* zigzag, uint8_t* list) {
    for (int k = 0; k < N * N; ++k) {
        const int x = zigzag[k] / N, y = zigzag[k] % N;
        list[k] = weight[N * y + x];
    }
}

// vui_parameters(), clause E.1.1: sample aspect ratio, timing and pic_struct presence.
void write_vui(RbspWriter& w, const EsPresentation& p) {
    w.u(1, 1);  // aspect_ratio_info_present_flag
    // Table E-1: 1 is 1:1, 14 is 4:3; anything else as Extended_SAR.
    if (p.sar_num == p.sar_den) {
        w.u(1, 8);
    } else if (p.sar_num * 3 == p.sar_den * 4) {
        w.u(14, 8);
    } else {
        w.u(255, 8);
        w.u(static_cast<uint32_t>(p.sar_num), 16);
        w.u(static_cast<uint32_t>(p.sar_den), 16);
    }
    w.u(0, 1);  // overscan_info_present_flag
    w.u(0, 1);  // video_signal_type_present_flag
    w.u(0, 1);  // chroma_loc_info_present_flag
    const bool timing = p.rate_num > 0 && p.rate_den > 0;
    w.u(timing ? 1 : 0, 1);  // timing_info_present_flag
    if (timing) {
        // A frame lasts two ticks (equation E-2 with DeltaTfiDivisor 2).
        w.u(static_cast<uint32_t>(p.rate_den), 32);      // num_units_in_tick
        w.u(2u * static_cast<uint32_t>(p.rate_num), 32);  // time_scale
        w.u(1, 1);                                        // fixed_frame_rate_flag
    }
    w.u(0, 1);  // nal_hrd_parameters_present_flag
    w.u(0, 1);  // vcl_hrd_parameters_present_flag
    w.u(p.top_field_first ? 1 : 0, 1);  // pic_struct_present_flag
    w.u(0, 1);  // bitstream_restriction_flag
}

// seq_parameter_set_rbsp(), clause 7.3.2.1.1.
std::vector<uint8_t> sequence_parameter_set(const StreamMode& m, const EsPresentation* presentation) {
    RbspWriter w;
    w.u(m.chroma_format_idc == 2 ? kProfileHigh422 : kProfileHigh10, 8);
    w.u(0, 3);  // constraint_set0..2_flag
    w.u(1, 1);  // constraint_set3_flag: intra profile
    w.u(0, 4);  // constraint_set4_flag, constraint_set5_flag, reserved_zero_2bits
    w.u(kLevel41, 8);
    w.ue(0);  // seq_parameter_set_id
    w.ue(static_cast<uint32_t>(m.chroma_format_idc));
    w.ue(2);    // bit_depth_luma_minus8: 10-bit samples
    w.ue(2);    // bit_depth_chroma_minus8
    w.u(0, 1);  // qpprime_y_zero_transform_bypass_flag
    w.u(1, 1);  // seq_scaling_matrix_present_flag
    uint8_t list4x4[16], list8x8[64];
    weights_in_zigzag_order<4>(m.weight_4x4, kZigzag4x4Frame, list4x4);
    weights_in_zigzag_order<8>(m.weight_8x8, kZigzag8x8Frame, list8x8);
    // Lists 0..5: 4x4 intra Y, Cb, Cr, inter Y, Cb, Cr; lists 6, 7: 8x8 intra Y, inter Y
    // (chroma_format_idc != 3). One matrix serves all of them.
    for (int i = 0; i < 8; ++i) {
        w.u(1, 1);  // seq_scaling_list_present_flag[i]
        if (i < 6) write_scaling_list(w, list4x4, 16);
        else write_scaling_list(w, list8x8, 64);
    }
    w.ue(0);  // log2_max_frame_num_minus4: 4-bit frame_num
    w.ue(0);  // pic_order_cnt_type
    w.ue(0);  // log2_max_pic_order_cnt_lsb_minus4: 4-bit pic_order_cnt_lsb
    w.ue(0);    // max_num_ref_frames: every picture is an IDR picture
    w.u(0, 1);  // gaps_in_frame_num_value_allowed_flag
    w.ue(static_cast<uint32_t>(m.PicWidthInMbs - 1));  // pic_width_in_mbs_minus1
    // pic_height_in_map_units_minus1: map units are macroblock pairs when frame_mbs_only_flag is 0 (7.4.2.1.1).
    const int map_units = m.FrameHeightInMbs / (2 - m.frame_mbs_only_flag);
    w.ue(static_cast<uint32_t>(map_units - 1));
    w.u(static_cast<uint32_t>(m.frame_mbs_only_flag), 1);
    if (!m.frame_mbs_only_flag) w.u(static_cast<uint32_t>(m.mb_adaptive_frame_field_flag), 1);
    w.u(1, 1);  // direct_8x8_inference_flag (must be 1 when frame_mbs_only_flag is 0)
    // Frame cropping to the output size, in units of CropUnitX = SubWidthC and
    // CropUnitY = SubHeightC * (2 - frame_mbs_only_flag) (equations 7-19, 7-20).
    const int crop_unit_x = 2;
    const int crop_unit_y = (m.chroma_format_idc == 1 ? 2 : 1) * (2 - m.frame_mbs_only_flag);
    const int crop_right = (16 * m.PicWidthInMbs - m.output_width) / crop_unit_x;
    const int crop_bottom = (16 * m.FrameHeightInMbs - m.output_height) / crop_unit_y;
    const bool cropping = crop_right > 0 || crop_bottom > 0;
    w.u(cropping ? 1 : 0, 1);  // frame_cropping_flag
    if (cropping) {
        w.ue(0);  // frame_crop_left_offset
        w.ue(static_cast<uint32_t>(crop_right));
        w.ue(0);  // frame_crop_top_offset
        w.ue(static_cast<uint32_t>(crop_bottom));
    }
    w.u(presentation ? 1 : 0, 1);  // vui_parameters_present_flag
    if (presentation) write_vui(w, *presentation);
    w.trailing_bits();
    return w.bytes;
}

// pic_parameter_set_rbsp(), clause 7.3.2.2. Together with the SPS it gives the slices the
// header layout they are coded with: one slice group, no weighted prediction, pic_init_qp 26,
// deblocking control fields in the slice header, no redundant_pic_cnt.
std::vector<uint8_t> picture_parameter_set(const StreamMode& m) {
    RbspWriter w;
    w.ue(0);  // pic_parameter_set_id
    w.ue(0);  // seq_parameter_set_id
    w.u(static_cast<uint32_t>(m.entropy_coding_mode_flag), 1);
    w.u(0, 1);  // bottom_field_pic_order_in_frame_present_flag
    w.ue(0);    // num_slice_groups_minus1
    w.ue(0);    // num_ref_idx_l0_default_active_minus1
    w.ue(0);    // num_ref_idx_l1_default_active_minus1
    w.u(0, 1);  // weighted_pred_flag
    w.u(0, 2);  // weighted_bipred_idc
    w.se(0);    // pic_init_qp_minus26
    w.se(0);    // pic_init_qs_minus26
    w.se(m.chroma_qp_index_offset);
    w.u(1, 1);  // deblocking_filter_control_present_flag
    w.u(0, 1);  // constrained_intra_pred_flag
    w.u(0, 1);  // redundant_pic_cnt_present_flag
    w.u(1, 1);  // transform_8x8_mode_flag
    w.u(0, 1);  // pic_scaling_matrix_present_flag: the SPS matrices apply
    w.se(m.second_chroma_qp_index_offset);
    w.trailing_bits();
    return w.bytes;
}

}  // namespace

std::vector<uint8_t> write_parameter_sets(int compression_type, const EsPresentation* presentation) {
    std::vector<uint8_t> out;
    const StreamMode* mode = find_stream_mode(compression_type);
    if (!mode) return out;
    append_nal(kNalRefIdcParameterSet, kNalSps, sequence_parameter_set(*mode, presentation), out);
    append_nal(kNalRefIdcParameterSet, kNalPps, picture_parameter_set(*mode), out);
    return out;
}

void append_coded_frame(int compression_type, const uint8_t* frame, size_t size, std::vector<uint8_t>& out,
                        const EsPresentation* presentation) {
    const tavlin_tools::StreamInfo* info = tavlin_tools::find_stream_info(compression_type);
    if (!info || !frame || size != static_cast<size_t>(info->coded_frame_size)) return;
    if (presentation && presentation->top_field_first) {
        // sei_rbsp() with one pic_timing message (D.1.3, D.2.3): no CpbDpbDelaysPresentFlag,
        // pic_struct 3 (top field, bottom field: NumClockTS 2), both clock_timestamp_flag 0,
        // then bit_equal_to_one and alignment.
        RbspWriter w;
        w.u(1, 8);  // payloadType: pic_timing
        w.u(1, 8);  // payloadSize
        w.u(3, 4);  // pic_struct
        w.u(0, 2);  // clock_timestamp_flag[0..1]
        w.u(1, 1);  // bit_equal_to_one
        w.u(0, 1);  // bit_equal_to_zero
        w.trailing_bits();
        append_nal(0, kNalSei, w.bytes, out);
    }
    // Zero bytes before the next start code are trailing_zero_8bits (B.1.1), not part of the
    // NAL unit, whose last byte is never 0; the scan leaves them out.
    for (const tavlin_tools::SliceLocation& s : tavlin_tools::locate_slices(*info, frame)) {
        const int32_t begin = s.start_code + 4;  // first byte after the start code
        if (s.end <= begin) continue;            // slice inside the last 256 bytes, or empty
        out.insert(out.end(), kStartCode, kStartCode + 4);
        out.insert(out.end(), frame + begin, frame + s.end);
    }
}

std::vector<uint8_t> write_elementary_stream(int compression_type, const uint8_t* frames, size_t size) {
    std::vector<uint8_t> out = write_parameter_sets(compression_type);
    if (out.empty() || !frames) return out;
    const size_t frame_size = static_cast<size_t>(find_stream_mode(compression_type)->coded_frame_size);
    for (size_t offset = 0; size - offset >= frame_size; offset += frame_size)
        append_coded_frame(compression_type, frames + offset, frame_size, out);
    return out;
}
