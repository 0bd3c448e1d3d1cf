// The standard H.264 elementary-stream writer: parameter sets read back field by field, the
// slice extraction from coded frames, and every corpus frame decoded by ffmpeg as an
// independent H.264 decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus.h"
#include "h264_es_writer.h"
#include "modes.h"
#include "tables/stream_modes.h"

namespace {

// Exp-Golomb reader over an RBSP (clause 9.1), independent of the library's readers.
struct RbspReader {
    std::vector<uint8_t> rbsp;
    size_t bit = 0;
    bool overrun = false;

    uint32_t u(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (bit >= rbsp.size() * 8) {
                overrun = true;
                return 0;
            }
            v = v << 1 | ((rbsp[bit / 8] >> (7 - bit % 8)) & 1);
            ++bit;
        }
        return v;
    }
    uint32_t ue() {
        int zeros = 0;
        while (!overrun && u(1) == 0) ++zeros;
        return zeros ? ((1u << zeros) - 1 + u(zeros)) : 0;
    }
    int32_t se() {
        const uint32_t k = ue();
        return k & 1 ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
    // rbsp_trailing_bits: a 1, then zeros to the end.
    bool at_trailing_bits() {
        if (u(1) != 1) return false;
        while (bit < rbsp.size() * 8)
            if (u(1) != 0) return false;
        return !overrun;
    }
};

struct NalUnit {
    uint8_t header;
    std::vector<uint8_t> payload;  // after the header, emulation prevention still in place
};

// Splits an Annex B stream at its 00 00 00 01 start codes.
std::vector<NalUnit> split_nal_units(const std::vector<uint8_t>& es) {
    std::vector<size_t> starts;
    for (size_t p = 0; p + 4 <= es.size(); ++p)
        if (es[p] == 0 && es[p + 1] == 0 && es[p + 2] == 0 && es[p + 3] == 1) starts.push_back(p);
    std::vector<NalUnit> out;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t begin = starts[i] + 4, end = i + 1 < starts.size() ? starts[i + 1] : es.size();
        if (begin >= end) continue;
        out.push_back({es[begin], std::vector<uint8_t>(es.begin() + begin + 1, es.begin() + end)});
    }
    return out;
}

RbspReader rbsp_of(const NalUnit& nal) {
    RbspReader r;
    int zeros = 0;
    for (uint8_t b : nal.payload) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        r.rbsp.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return r;
}

// Frame zig-zag scan of an N x N block (Figure 8-8 a, 8-9 a) as (x, y) pairs, built by
// walking the anti-diagonals: odd diagonals run from top right to bottom left.
std::vector<std::pair<int, int>> frame_zigzag(int n) {
    std::vector<std::pair<int, int>> scan;
    for (int d = 0; d < 2 * n - 1; ++d)
        for (int i = 0; i <= d; ++i) {
            const int x = d % 2 ? d - i : i, y = d - x;
            if (x < n && y < n) scan.emplace_back(x, y);
        }
    return scan;
}

// scaling_list() of clause 7.3.2.1.1.1, placed as a row-major matrix W[N*y + x].
std::vector<int> read_scaling_matrix(RbspReader& r, int n, bool& use_default) {
    const auto scan = frame_zigzag(n);
    std::vector<int> w(n * n);
    int last = 8, next = 8;
    use_default = false;
    for (int j = 0; j < n * n; ++j) {
        if (next != 0) {
            next = (last + r.se() + 256) % 256;
            use_default = j == 0 && next == 0;
        }
        const int v = next == 0 ? last : next;
        w[n * scan[j].second + scan[j].first] = v;
        last = v;
    }
    return w;
}

struct Sps {
    uint32_t profile_idc, constraint_flags, level_idc, sps_id, chroma_format_idc;
    uint32_t bit_depth_luma_minus8, bit_depth_chroma_minus8, transform_bypass;
    bool scaling_default = false;
    std::vector<std::vector<int>> scaling;  // 8 matrices, row-major
    uint32_t log2_max_frame_num_minus4, poc_type, log2_max_poc_lsb_minus4, max_num_ref_frames, gaps;
    uint32_t width_mbs, height_map_units, frame_mbs_only, mbaff = 0, direct_8x8;
    uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    uint32_t vui;
    bool trailing_ok;
};

Sps parse_sps(RbspReader r) {
    Sps s{};
    s.profile_idc = r.u(8);
    s.constraint_flags = r.u(8);
    s.level_idc = r.u(8);
    s.sps_id = r.ue();
    s.chroma_format_idc = r.ue();
    s.bit_depth_luma_minus8 = r.ue();
    s.bit_depth_chroma_minus8 = r.ue();
    s.transform_bypass = r.u(1);
    if (r.u(1)) {
        for (int i = 0; i < 8; ++i) {
            bool use_default = false;
            if (r.u(1)) s.scaling.push_back(read_scaling_matrix(r, i < 6 ? 4 : 8, use_default));
            else s.scaling.emplace_back();
            s.scaling_default |= use_default;
        }
    }
    s.log2_max_frame_num_minus4 = r.ue();
    s.poc_type = r.ue();
    s.log2_max_poc_lsb_minus4 = r.ue();
    s.max_num_ref_frames = r.ue();
    s.gaps = r.u(1);
    s.width_mbs = r.ue() + 1;
    s.height_map_units = r.ue() + 1;
    s.frame_mbs_only = r.u(1);
    if (!s.frame_mbs_only) s.mbaff = r.u(1);
    s.direct_8x8 = r.u(1);
    if (r.u(1))
        for (uint32_t& c : s.crop) c = r.ue();
    s.vui = r.u(1);
    s.trailing_ok = r.at_trailing_bits();
    return s;
}

TEST(ESWriterParameterSets, SequenceParameterSetMatchesTheMode) {
    for (int type : kAllModes) {
        SCOPED_TRACE("mode " + std::to_string(type));
        const StreamMode& m = *find_stream_mode(type);
        const auto nals = split_nal_units(write_parameter_sets(type));
        ASSERT_EQ(nals.size(), 2u);
        EXPECT_EQ(nals[0].header, 0x67);  // nal_ref_idc 3, SPS
        const Sps s = parse_sps(rbsp_of(nals[0]));
        EXPECT_TRUE(s.trailing_ok);
        EXPECT_EQ(s.profile_idc, m.chroma_format_idc == 2 ? 122u : 110u);
        EXPECT_EQ(s.constraint_flags, 0x10u);  // constraint_set3_flag: intra profile
        EXPECT_EQ(s.chroma_format_idc, static_cast<uint32_t>(m.chroma_format_idc));
        EXPECT_EQ(s.bit_depth_luma_minus8, 2u);
        EXPECT_EQ(s.bit_depth_chroma_minus8, 2u);
        EXPECT_EQ(s.transform_bypass, 0u);
        EXPECT_EQ(s.log2_max_frame_num_minus4, 0u);
        EXPECT_EQ(s.poc_type, 0u);
        EXPECT_EQ(s.log2_max_poc_lsb_minus4, 0u);
        EXPECT_EQ(s.frame_mbs_only, static_cast<uint32_t>(m.frame_mbs_only_flag));
        EXPECT_EQ(s.mbaff, static_cast<uint32_t>(m.mb_adaptive_frame_field_flag));
        EXPECT_EQ(s.direct_8x8, 1u);
        // Picture size and cropping, by equations 7-13 to 7-20.
        EXPECT_EQ(s.width_mbs, static_cast<uint32_t>(m.PicWidthInMbs));
        EXPECT_EQ(s.height_map_units * (2 - s.frame_mbs_only), static_cast<uint32_t>(m.FrameHeightInMbs));
        const uint32_t crop_unit_y = (s.chroma_format_idc == 1 ? 2 : 1) * (2 - s.frame_mbs_only);
        EXPECT_EQ(16 * s.width_mbs - 2 * (s.crop[0] + s.crop[1]), static_cast<uint32_t>(m.output_width));
        EXPECT_EQ(16 * s.height_map_units * (2 - s.frame_mbs_only) - crop_unit_y * (s.crop[2] + s.crop[3]),
                  static_cast<uint32_t>(m.output_height));
        // Every scaling list is sent and, read in frame zig-zag order, gives the mode's matrices.
        ASSERT_EQ(s.scaling.size(), 8u);
        EXPECT_FALSE(s.scaling_default);
        for (int i = 0; i < 8; ++i) {
            const uint8_t* w = i < 6 ? m.weight_4x4 : m.weight_8x8;
            EXPECT_EQ(s.scaling[i], std::vector<int>(w, w + (i < 6 ? 16 : 64))) << "list " << i;
        }
    }
}

TEST(ESWriterParameterSets, NonSymmetricMatrixKeepsItsOrientation) {
    // Matrix 8A of mode 1 holds 27 at x = 4, y = 0 and 24 at x = 0, y = 4; a transposed
    // scan would swap them in the decoder's weightScale8x8.
    const Sps s = parse_sps(rbsp_of(split_nal_units(write_parameter_sets(1))[0]));
    ASSERT_EQ(s.scaling.size(), 8u);
    EXPECT_EQ(s.scaling[6][8 * 0 + 4], 27);
    EXPECT_EQ(s.scaling[6][8 * 4 + 0], 24);
    EXPECT_EQ(s.scaling[6][8 * 7 + 7], 96);
    // Matrix 4C of mode 40 is symmetric; its values along the first row.
    const Sps t = parse_sps(rbsp_of(split_nal_units(write_parameter_sets(40))[0]));
    ASSERT_EQ(t.scaling.size(), 8u);
    EXPECT_EQ(t.scaling[1], (std::vector<int>{16, 21, 27, 34, 21, 27, 34, 41, 27, 34, 41, 46, 34, 41, 46, 54}));
}

TEST(ESWriterParameterSets, PictureParameterSetMatchesTheSliceHeaders) {
    for (int type : kAllModes) {
        SCOPED_TRACE("mode " + std::to_string(type));
        const StreamMode& m = *find_stream_mode(type);
        const auto nals = split_nal_units(write_parameter_sets(type));
        ASSERT_EQ(nals.size(), 2u);
        EXPECT_EQ(nals[1].header, 0x68);  // nal_ref_idc 3, PPS
        RbspReader r = rbsp_of(nals[1]);
        EXPECT_EQ(r.ue(), 0u);  // pic_parameter_set_id
        EXPECT_EQ(r.ue(), 0u);  // seq_parameter_set_id
        EXPECT_EQ(r.u(1), static_cast<uint32_t>(m.entropy_coding_mode_flag));
        EXPECT_EQ(r.u(1), 0u);  // bottom_field_pic_order_in_frame_present_flag
        EXPECT_EQ(r.ue(), 0u);  // num_slice_groups_minus1
        r.ue();
        r.ue();                 // num_ref_idx_l0/l1_default_active_minus1
        EXPECT_EQ(r.u(3), 0u);  // weighted_pred_flag, weighted_bipred_idc
        EXPECT_EQ(r.se(), 0);   // pic_init_qp_minus26
        r.se();                 // pic_init_qs_minus26
        EXPECT_EQ(r.se(), m.chroma_qp_index_offset);
        EXPECT_EQ(r.u(1), 1u);  // deblocking_filter_control_present_flag
        EXPECT_EQ(r.u(1), 0u);  // constrained_intra_pred_flag
        EXPECT_EQ(r.u(1), 0u);  // redundant_pic_cnt_present_flag
        EXPECT_EQ(r.u(1), 1u);  // transform_8x8_mode_flag
        EXPECT_EQ(r.u(1), 0u);  // pic_scaling_matrix_present_flag
        EXPECT_EQ(r.se(), m.second_chroma_qp_index_offset);
        EXPECT_TRUE(r.at_trailing_bits());
    }
    EXPECT_TRUE(write_parameter_sets(5).empty());
    EXPECT_TRUE(write_elementary_stream(5, nullptr, 0).empty());
}

// A coded frame of mode 40 (progressive, scan start 5120) with hand-placed start codes.
struct SyntheticFrame {
    const StreamMode& m = *find_stream_mode(40);
    std::vector<uint8_t> bytes = std::vector<uint8_t>(static_cast<size_t>(m.coded_frame_size), 0);
    void place(size_t pos, std::vector<uint8_t> nal) {
        const uint8_t sc[4] = {0, 0, 0, 1};
        std::copy(sc, sc + 4, bytes.begin() + pos);
        std::copy(nal.begin(), nal.end(), bytes.begin() + pos + 4);
    }
};

TEST(ESWriterSlices, FollowsTheDecodersScanRule) {
    SyntheticFrame f;
    const size_t s = static_cast<size_t>(f.m.slice_scan_start), n = f.bytes.size();
    f.bytes[55] = 40;
    f.place(s - 1, {0x65, 0xEE});  // begins before the scan start: not a slice
    f.place(s + 100, {0x65, 0x01, 0x00, 0x00, 0x03, 0x01, 0x80});  // zero padding follows
    for (int k = 1; k < 10; ++k) f.place(s + 100 + 1000 * k, {0x65, static_cast<uint8_t>(k)});
    f.place(s + 100 + 10000, {0x65, 0x77});  // an eleventh start code belongs to the tenth slice
    f.bytes[n - 257] = 0x42;                 // last byte of the tenth slice
    f.bytes[n - 200] = 0x99;                 // in the last 256 bytes: never part of a slice

    std::vector<uint8_t> out;
    append_coded_frame(40, f.bytes.data(), f.bytes.size(), out);
    const auto nals = split_nal_units(out);
    ASSERT_EQ(nals.size(), 11u);  // the eleventh start code is kept inside the tenth slice
    EXPECT_EQ(nals[0].header, 0x65);
    EXPECT_EQ(nals[0].payload, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x03, 0x01, 0x80}));
    for (int k = 1; k < 9; ++k) EXPECT_EQ(nals[k].payload, std::vector<uint8_t>{static_cast<uint8_t>(k)});
    EXPECT_EQ(nals[9].payload[0], 9);
    EXPECT_EQ(nals[10].payload.back(), 0x42);
    EXPECT_EQ(out.back(), 0x42);

    // Frames too short for the scan start, and a stream's trailing partial frame, add nothing.
    const size_t before = out.size();
    append_coded_frame(40, f.bytes.data(), s, out);
    EXPECT_EQ(out.size(), before);
    std::vector<uint8_t> frames(n + n / 2, 0);
    std::copy(f.bytes.begin(), f.bytes.end(), frames.begin());
    const std::vector<uint8_t> one = write_elementary_stream(40, frames.data(), frames.size());
    EXPECT_EQ(one.size(), write_parameter_sets(40).size() + out.size());
}

bool ffmpeg_available() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Decodes an elementary stream with ffmpeg: no cropping, no deblocking, no error
// concealment, 10-bit planar output at the coded size.
bool ffmpeg_decode(const std::string& path, bool is_422, std::vector<uint8_t>& out) {
    const std::string cmd = "ffmpeg -nostdin -v error -skip_loop_filter all -apply_cropping 0 -enable_er 0 -ec 0 -i '" +
                            path + "' -f rawvideo -pix_fmt " + (is_422 ? "yuv422p10le" : "yuv420p10le") + " -";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    return pclose(p) == 0;
}

// One stream per mode holding the frames of all its corpus files, so one ffmpeg process
// decodes them all.
TEST(ESWriterCorpus, FfmpegDecodesToTheManifestPlanes) {
    SKIP_WITHOUT_CORPUS();
    if (!ffmpeg_available()) GTEST_SKIP() << "ffmpeg not found in PATH";
    const std::string tmp = testing::TempDir() + "es_writer_" + std::to_string(getpid()) + ".264";
    int checked_files = 0;
    for (int type : kAllModes) {
        SCOPED_TRACE("mode " + std::to_string(type));
        const StreamMode& m = *find_stream_mode(type);
        std::vector<std::string> names = corpus::file_names(type);
        std::vector<uint8_t> frames;
        std::vector<int> frames_of_file;
        for (const std::string& name : names) {
            const corpus::File file = corpus::load(name);
            frames.insert(frames.end(), file.data.begin(), file.data.end());
            frames_of_file.push_back(file.frame_count());
        }
        const std::vector<uint8_t> es = write_elementary_stream(type, frames.data(), frames.size());
        FILE* f = std::fopen(tmp.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(es.data(), 1, es.size(), f), es.size());
        ASSERT_EQ(std::fclose(f), 0);

        const size_t luma = 2u * m.luma_width * m.luma_height, chroma = 2u * m.chroma_width * m.chroma_height;
        const size_t picture = luma + 2 * chroma, frame_count = frames.size() / m.coded_frame_size;
        std::vector<uint8_t> yuv;
        yuv.reserve(picture * frame_count);
        EXPECT_TRUE(ffmpeg_decode(tmp, m.chroma_format_idc == 2, yuv));
        ASSERT_EQ(yuv.size(), picture * frame_count);
        size_t k = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            for (int frame = 0; frame < frames_of_file[i]; ++frame, ++k) {
                const uint8_t* y = yuv.data() + picture * k;
                const std::string where = name + " frame " + std::to_string(frame);
                EXPECT_EQ(md5_hex(y, luma), corpus::manifest_md5(name, frame, "y16")) << where;
                EXPECT_EQ(md5_hex(y + luma, chroma), corpus::manifest_md5(name, frame, "cb16")) << where;
                EXPECT_EQ(md5_hex(y + luma + chroma, chroma), corpus::manifest_md5(name, frame, "cr16")) << where;
            }
            ++checked_files;
        }
        ASSERT_EQ(k, frame_count);
    }
    std::remove(tmp.c_str());
    EXPECT_EQ(checked_files, 48);
}

}  // namespace
