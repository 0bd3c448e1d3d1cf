// Damaged and altered coded frames: code 11 for bad slice data with the internal code of the
// fault (12 mb_type, 15 intra_chroma_pred_mode, 16 first_mb_in_slice), 0 for a slice rewritten
// validly; no crash, every band written.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/error_codes.h"
#include "corpus.h"
#include "decode_util.h"
#include "frame/worker_pool.h"
#include "modes.h"
#include "slice_edit.h"

namespace {

// 10-bit packed output never holds the word 0xffff, so a buffer filled with 0xff shows
// every sample a band writer did not write.
void expect_all_bands_written(const DecoderInstance* inst, const std::vector<uint8_t>& out, const std::string& what) {
    const auto* words = reinterpret_cast<const uint16_t*>(out.data());
    const int band_end = inst->pool->bands[kOutputBandCount - 1].end_row;
    for (int r = 0; r < band_end; ++r)
        for (int x = 0; x < 2 * inst->geometry.luma_width; ++x)
            if (words[static_cast<size_t>(r) * 2 * inst->geometry.output_width + x] == 0xffff) {
                ADD_FAILURE() << what << ": row " << r << " not written";
                return;
            }
}

using testutil::ue_at;

// Bit position of the two marking flags in a slice header (nal_ref_idc != 0).
size_t marking_flags_position(const DecoderInstance* inst, const std::string& bits) {
    size_t p = 0;
    ue_at(bits, &p);  // first_mb_in_slice
    ue_at(bits, &p);  // slice_type
    ue_at(bits, &p);  // pic_parameter_set_id
    p += 4;           // frame_num
    if (!inst->mode->frame_mbs_only_flag) p += 1;
    ue_at(bits, &p);  // idr_pic_id
    p += 4;           // pic_order_cnt_lsb
    return p;
}

// A slice rewritten with nal_ref_idc 0 (two header bits fewer) decodes to the same picture.
TEST(Damage, SliceWithNalRefIdcZeroDecodesUnchanged) {
    SKIP_WITHOUT_CORPUS();
    for (int mode : {35, 3}) {
        const std::string name = corpus::file_names(mode).front();
        corpus::File file = corpus::load(name);
        testutil::Handle dec(mode, 3);
        DecoderInstance* inst = dec.inst();
        std::vector<uint8_t> frame(file.frame(0), file.frame(0) + file.coded_frame_size);
        testutil::SliceBits s = testutil::read_slice_bits(inst, frame.data(), 3);
        const int header = testutil::slice_header_bits(inst, s);
        const size_t flags = marking_flags_position(inst, s.bits);
        std::string bits = s.bits.substr(0, flags) + s.bits.substr(flags + 2, header - flags - 2);
        if (inst->mode->entropy_coding_mode_flag) {
            // CABAC data starts at the byte boundary after the header (cabac_alignment_one_bit).
            while (bits.size() % 8) bits += '1';
            bits += s.bits.substr((header + 7) / 8 * 8);
        } else {
            bits += s.bits.substr(header);
        }
        s.bits = bits;
        s.nal_header = 0x05;  // nal_ref_idc 0, nal_unit_type 5
        testutil::write_slice_bits(s, frame.data());
        std::vector<uint8_t> out(testutil::output_size(inst, 0, 10));
        EXPECT_EQ(TavlinDecodeAFrame(dec.h, frame.data(), out.data(), 0, 10), 0) << mode;
        EXPECT_EQ(TavlinGetErrorCode(dec.h), TAVLIN_OK) << mode;
        EXPECT_EQ(testutil::plane_md5(inst->picture.y16, inst->geometry.luma_width, inst->geometry.luma_height),
                  corpus::manifest_md5(name, 0, "y16"))
            << mode;
    }
}

// CAVLC: the first macroblock of slice 2 carries a chosen element value.
struct CavlcEdit {
    const char* name;
    int element;  // 0: mb_type, 1: intra_chroma_pred_mode
    uint32_t value;
    int slice_code;
};

TEST(Damage, CavlcMacroblockElementsGiveTheirCodes) {
    SKIP_WITHOUT_CORPUS();
    const CavlcEdit edits[] = {
        {"mb_type 1", 0, 1, ERR_MB_TYPE},
        {"mb_type 26", 0, 26, ERR_MB_TYPE},
        {"intra_chroma_pred_mode 4", 1, 4, ERR_CHROMA_PRED},
    };
    for (int mode : {35, 40}) {
        corpus::File file = corpus::load(corpus::file_names(mode).front());
        testutil::Handle dec(mode, 2);
        DecoderInstance* inst = dec.inst();
        for (const CavlcEdit& e : edits) {
            std::vector<uint8_t> frame(file.frame(0), file.frame(0) + file.coded_frame_size);
            testutil::SliceBits s = testutil::read_slice_bits(inst, frame.data(), 2);
            size_t p = static_cast<size_t>(testutil::slice_header_bits(inst, s));
            size_t begin = p;
            const uint32_t mb_type = ue_at(s.bits, &p);
            ASSERT_EQ(mb_type, 0u);
            if (e.element == 1) {
                p += 1;  // transform_size_8x8_flag
                for (int b = 0; b < 4; ++b) p += s.bits[p] == '1' ? 1 : 4;
                begin = p;
                ue_at(s.bits, &p);
            }
            s.bits = s.bits.substr(0, begin) + testutil::ue_bits(e.value) + s.bits.substr(p);
            testutil::write_slice_bits(s, frame.data());
            std::vector<uint8_t> out(testutil::output_size(inst, 0, 10), 0xff);
            EXPECT_EQ(TavlinDecodeAFrame(dec.h, frame.data(), out.data(), 0, 10), 1) << e.name;
            EXPECT_EQ(TavlinGetErrorCode(dec.h), TAVLIN_ERR_SLICE_DATA) << e.name;
            EXPECT_EQ(inst->call.error_code, e.slice_code) << e.name;
            EXPECT_EQ(inst->pool->slices[1].slice_error, 0) << e.name;
            expect_all_bands_written(inst, out, e.name);
        }
    }
}

// Random damage of every kind in every mode: never a crash, an out-of-buffer access (the
// sanitizer run), a hang or a half-written picture; the result agrees with the error code.
TEST(Damage, RandomDamageNeverBreaksADecodeCall) {
    SKIP_WITHOUT_CORPUS();
    std::mt19937 rng(20261218);
    for (int mode : kAllModes) {
        const std::vector<std::string> names = corpus::file_names(mode);
        testutil::Handle dec(mode, 4);
        DecoderInstance* inst = dec.inst();
        std::vector<uint8_t> out(testutil::output_size(inst, 0, 10));
        for (int trial = 0; trial < 12; ++trial) {
            corpus::File file = corpus::load(names[trial % names.size()]);
            std::vector<uint8_t> frame(file.frame(trial % 2), file.frame(trial % 2) + file.coded_frame_size);
            const int k = static_cast<int>(rng() % 10);
            testutil::SliceBits s = testutil::read_slice_bits(inst, frame.data(), k);
            const int header = testutil::slice_header_bits(inst, s);
            const size_t n = s.bits.size();
            switch (trial % 4) {
                case 0:  // bit flips in the slice data
                    for (int i = 0; i < 1 + trial; ++i) {
                        const size_t at = header + rng() % (n - header);
                        s.bits[at] = s.bits[at] == '1' ? '0' : '1';
                    }
                    break;
                case 1:  // truncated: the rest of the slice is zero
                    s.bits.resize(header + rng() % (n - header));
                    break;
                case 2:  // all-ones slice data
                    for (size_t i = header; i < n; ++i) s.bits[i] = '1';
                    break;
                case 3:  // all-zero slice data, then a stop bit
                    for (size_t i = header; i + 1 < n; ++i) s.bits[i] = '0';
                    break;
            }
            testutil::write_slice_bits(s, frame.data());
            std::fill(out.begin(), out.end(), 0xff);
            const int r = TavlinDecodeAFrame(dec.h, frame.data(), out.data(), 0, 10);
            const std::string what = "mode " + std::to_string(mode) + " trial " + std::to_string(trial);
            EXPECT_EQ(r, TavlinGetErrorCode(dec.h) == TAVLIN_OK ? 0 : 1) << what;
            expect_all_bands_written(inst, out, what);
        }
    }
}

}  // namespace

namespace {

// Rewrites first_mb_in_slice of slice k.
void set_first_mb(const DecoderInstance* inst, std::vector<uint8_t>& frame, int k, uint32_t first_mb) {
    testutil::SliceBits s = testutil::read_slice_bits(inst, frame.data(), k);
    size_t p = 0;
    ue_at(s.bits, &p);
    s.bits = testutil::ue_bits(first_mb) + s.bits.substr(p);
    testutil::write_slice_bits(s, frame.data());
}

// No two slices ever decode the same macroblocks: a slice starting in an earlier slice's run
// is refused, and a slice that runs past the end of its own run is stopped there.
TEST(Damage, SlicesNeverOverlap) {
    SKIP_WITHOUT_CORPUS();
    for (int mode : {35, 3, 33}) {
        const std::string name = corpus::file_names(mode).front();
        corpus::File file = corpus::load(name);
        testutil::Handle dec(mode, 4);
        DecoderInstance* inst = dec.inst();
        const uint32_t run = static_cast<uint32_t>(inst->mode->MbsPerSlice / (1 + inst->mode->MbaffFrameFlag));
        std::vector<uint8_t> out(testutil::output_size(inst, 0, 10));

        std::vector<uint8_t> repeated(file.frame(0), file.frame(0) + file.coded_frame_size);
        set_first_mb(inst, repeated, 3, 2 * run);  // slice 3 claims slice 2's start
        EXPECT_EQ(TavlinDecodeAFrame(dec.h, repeated.data(), out.data(), 0, 10), 1);
        EXPECT_EQ(inst->call.error_code, ERR_FIRST_MB) << mode;
        EXPECT_EQ(inst->pool->slices[2].slice_error, 0) << mode;

        std::vector<uint8_t> shifted(file.frame(0), file.frame(0) + file.coded_frame_size);
        set_first_mb(inst, shifted, 0, 1);  // slice 0's macroblocks shifted by one (pair)
        EXPECT_EQ(TavlinDecodeAFrame(dec.h, shifted.data(), out.data(), 0, 10), 1);
        EXPECT_NE(inst->pool->slices[0].slice_error, 0) << mode;
        for (int k = 1; k < 10; ++k) EXPECT_EQ(inst->pool->slices[k].slice_error, 0) << mode;
        const std::vector<uint32_t> expected = corpus::mb_crcs(name, 0);
        const std::vector<uint32_t> got = testutil::mb_crcs(inst);
        // Macroblock rows below the first slice's run are all slice 1..9's own.
        const size_t first_clean = static_cast<size_t>(inst->mode->PicWidthInMbs) *
                                   ((inst->mode->MbsPerSlice + inst->mode->mbs_per_row_unit - 1) / inst->mode->mbs_per_row_unit) *
                                   (1 + inst->mode->MbaffFrameFlag);
        for (size_t i = first_clean; i < got.size(); ++i) {
            ASSERT_EQ(got[i], expected[i]) << mode << " macroblock " << i;
        }
    }
}

}  // namespace
