/*
 * Prepares one slice for macroblock decoding. The NAL header byte is checked, the payload is
 * extracted into the slice's own buffer, and the slice header is parsed from it to give the start
 * address and QP. Last, the CABAC engine or the CAVLC bit cache is started where the header ended,
 * so header fields must be consumed exactly, even those whose values are dropped.
 */
#include "frame/slice_header.h"

#include <cstring>

#include "cabac/cabac.h"
#include "frame/bitstream.h"

int parse_slice_header(const StreamMode& mode, SliceContext* s) {
    s->first_mb_in_slice = read_ue(s, "first_mb_in_slice");
    if (s->first_mb_in_slice < 0) {
        record_error(s->slice_error, ERR_FIRST_MB);
        return 0;
    }
    read_ue(s, "slice_type");  // every slice is decoded as an I slice
    read_ue(s, "pic_parameter_set_id");
    read_bits(s, kFrameNumBits, "frame_num");
    if (!mode.frame_mbs_only_flag) read_flag(s, "field_pic_flag");
    read_ue(s, "idr_pic_id");
    read_bits(s, kPicOrderCntLsbBits, "pic_order_cnt_lsb");
    if (s->nal_ref_idc != 0) {
        read_flag(s, "no_output_of_prior_pics_flag");
        read_flag(s, "long_term_reference_flag");
    } else {
        // Not fatal here: parsing goes on without the two flags, which are read only for a
        // non-zero nal_ref_idc.
        record_error(s->slice_error, ERR_NOT_IDR);
    }
    s->slice_qp_delta = read_se(s, "slice_qp_delta");
    // SliceQPY must stay within -QpBdOffsetY..51 (QpBdOffsetY = 12, pic_init_qp 26).
    if (s->slice_qp_delta > 25 || s->slice_qp_delta < -38) {
        record_error(s->slice_error, ERR_SLICE_QP);
        return 0;
    }
    // The limits map to the ends of the range: 25 gives 51 and -38 gives -12.
    s->QPY = 26 + s->slice_qp_delta;
    const int32_t disable_deblocking_filter_idc = read_ue(s, "disable_deblocking_filter_idc");
    if (disable_deblocking_filter_idc != 1) {
        read_se(s, "slice_alpha_c0_offset_div2");
        read_se(s, "slice_beta_offset_div2");
    }
    return 1;
}

int setup_slice(const StreamMode& mode, RbspExtractFn extract, SliceContext* s, const uint8_t* frame,
                int32_t start, int32_t next_start) {
    SliceBitstream* bs = s->bitstream;
    s->last_mb_qp_delta = 0;
    // Counts the bytes after the four-byte start code, header byte included: start 1000 and
    // next_start 1500 give 496.
    const int32_t nal_len = next_start - start - 4;
    if (start + 4 < mode.coded_frame_size) {
        const uint8_t header = frame[start + 4];
        if ((header & 0x1f) != 5) {
            record_error(s->slice_error, ERR_NOT_IDR);
            return 0;
        }
        // Must be set before parse_slice_header, which branches on it.
        s->nal_ref_idc = (header >> 5) & 3;
    }
    if (nal_len <= 0) {
        // A start code inside the frame's last 256 bytes: the slice has no payload.
        record_error(s->slice_error, ERR_EMPTY_RBSP);
        bs->rbsp_len = bs->code_len = 0;
        return 0;
    }
    bs->read_pos = 0;
    bs->bit_pos = 0;
    const int32_t n = extract(frame + start + 5, nal_len, bs->rbsp_buffer);
    // Bytes past the payload read as zero (look-ahead and damaged slices).
    if (bs->rbsp_dirty_end > n) std::memset(bs->rbsp_buffer + n, 0, static_cast<size_t>(bs->rbsp_dirty_end - n));
    // Marks where the next set-up's clearing ends: after 900 bytes, a payload of 600 clears only
    // 600 to 899.
    bs->rbsp_dirty_end = n;
    bs->rbsp_len = find_rbsp_end(bs->rbsp_buffer, n);
    bs->code_len = bs->rbsp_len;
    if (bs->rbsp_len == 0) record_error(s->slice_error, ERR_EMPTY_RBSP);

    if (!parse_slice_header(mode, s)) return 0;
    // In MBAFF frames the header counts macroblock pairs, so 40 becomes address 80; 64 bits keep
    // the doubling from overflowing.
    const int64_t first_addr = static_cast<int64_t>(s->first_mb_in_slice) * (1 + mode.MbaffFrameFlag);
    if (first_addr >= mode.PicSizeInMbs) {
        record_error(s->slice_error, ERR_FIRST_MB);
        return 0;
    }
    s->CurrMbAddr = static_cast<int32_t>(first_addr);
    if (mode.entropy_coding_mode_flag) {
        // CABAC data starts on a byte boundary, so the position rounds up: bit 37 gives byte 5,
        // bit 40 also 5.
        cabac_start(s, (bs->bit_pos + 7) >> 3);
    } else {
        // Drops look-ahead bits left from the record's previous slice.
        s->bit_cache = 0;
        s->bit_cache_bits = 0;
    }
    return 1;
}
