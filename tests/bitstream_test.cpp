// Payload extraction, header and macroblock-layer bit reads, slice header set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "api/lifecycle.h"
#include "bit_writer.h"
#include "common/aligned_alloc.h"
#include "common/cpu_features.h"
#include "common/error_codes.h"
#include "frame/bitstream.h"
#include "frame/slice_header.h"
#include "frame/worker_pool.h"
#include "simd_forms.h"

namespace {

// A slice record over a payload buffer of `capacity` bytes.
struct TestSlice {
    SliceContext slice{};
    SliceBitstream bs{};
    std::vector<uint8_t> buffer;
    explicit TestSlice(const std::vector<uint8_t>& rbsp, int capacity = 256) : buffer(capacity + kRbspPadding, 0) {
        std::copy(rbsp.begin(), rbsp.end(), buffer.begin());
        bs.rbsp_buffer = buffer.data();
        bs.rbsp_capacity = static_cast<int32_t>(buffer.size());
        bs.rbsp_len = find_rbsp_end(buffer.data(), static_cast<int32_t>(rbsp.size()) + 1);
        slice.bitstream = &bs;
        slice.slice_coded_size = static_cast<int32_t>(rbsp.size()) + 4;
    }
};

TEST(Bitstream, ExtractRemovesEmulationPrevention) {
    struct Case {
        std::vector<uint8_t> in, out;
    };
    const Case cases[] = {
        {{0, 0, 3, 0, 0, 3, 1}, {0, 0, 0, 0, 1}},
        {{0, 0, 3, 3}, {0, 0, 3}},
        {{0, 3, 0, 0, 3}, {0, 3, 0, 0}},
        {{0, 0, 0, 3, 1}, {0, 0, 0, 1}},
        {{0x25, 0x88, 0x80}, {0x25, 0x88, 0x80}},
    };
    for (RbspExtractFn extract : simd_forms::all_extract_rbsp())
        for (const Case& c : cases) {
            std::vector<uint8_t> out(c.in.size() + 4, 0xff);
            const int n = extract(c.in.data(), static_cast<int32_t>(c.in.size()), out.data());
            out.resize(n);
            EXPECT_EQ(out, c.out);
        }
}

// The SIMD forms against the plain one on inputs dense in 0x00 and 0x03, so that dropped
// bytes fall at every position of a 16-byte step, at step boundaries (zero pair at the end
// of one step, 0x03 first in the next) and in the tail; every length up to 80 and a long
// run. It must write nothing beyond the bytes it returns plus what the input length allows.
TEST(Bitstream, ExtractSimdMatchesPlain) {
    for (const auto& form : simd_forms::extract_rbsp_forms()) {
        uint32_t seed = 12345;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 24;
        };
        for (int len = 0; len <= 80 + 4000; len += len < 80 ? 1 : 4000) {
            for (int round = 0; round < 200; ++round) {
                std::vector<uint8_t> in(static_cast<size_t>(len));
                for (uint8_t& b : in) {
                    const uint32_t r = next();
                    b = r < 96 ? 0 : r < 160 ? 3 : static_cast<uint8_t>(r);
                }
                std::vector<uint8_t> want(in.size() + 16, 0xee), got(in.size() + 16, 0xee);
                const int n_want = extract_rbsp(in.data(), len, want.data());
                const int n_got = form.fn(in.data(), len, got.data());
                ASSERT_EQ(n_got, n_want) << form.name << " length " << len;
                ASSERT_TRUE(std::equal(want.begin(), want.begin() + n_want, got.begin())) << form.name << " length " << len;
                ASSERT_TRUE(std::all_of(got.begin() + len, got.end(), [](uint8_t b) { return b == 0xee; }));
            }
        }
    }
}

TEST(Bitstream, RbspEndSkipsTrailingZeros) {
    const std::vector<uint8_t> data = {0x25, 0x11, 0x80, 0x00, 0x00, 0x00};  // last byte: next start code
    EXPECT_EQ(find_rbsp_end(data.data(), 6), 3);
    const std::vector<uint8_t> zeros(40, 0);
    EXPECT_EQ(find_rbsp_end(zeros.data(), 40), 0);
    EXPECT_EQ(find_rbsp_end(zeros.data(), 0), 0);  // no bytes: nothing is looked at
    const std::vector<uint8_t> one = {0x80, 0x00};
    EXPECT_EQ(find_rbsp_end(one.data(), 2), 1);
}

TEST(Bitstream, HeaderExpGolombReads) {
    BitWriter w;
    w.put(0b1, 1);        // ue 0
    w.put(0b00111, 5);    // ue 6
    w.put(0b011, 3);      // se -1
    w.put(0b010, 3);      // se 1
    w.put(0b0001000, 7);  // ue 7
    w.trailing();
    TestSlice t(w.bytes);
    EXPECT_EQ(read_ue(&t.slice), 0);
    EXPECT_EQ(t.bs.bit_pos, 1);
    EXPECT_EQ(read_ue(&t.slice), 6);
    EXPECT_EQ(t.bs.bit_pos, 6);
    EXPECT_EQ(read_se(&t.slice), -1);
    EXPECT_EQ(read_se(&t.slice), 1);
    EXPECT_EQ(read_ue(&t.slice), 7);
    EXPECT_EQ(t.slice.slice_error, 0);
}

// Reads never leave the buffer and fail without consuming anything.
TEST(Bitstream, FailedReadsConsumeNothing) {
    // An exp-Golomb code without a 1 bit in the data.
    TestSlice zeros(std::vector<uint8_t>(8, 0), 8);
    EXPECT_EQ(read_ue(&zeros.slice), -1);
    EXPECT_EQ(zeros.bs.bit_pos, 0);
    EXPECT_EQ(read_bits(&zeros.slice, 16), -1);  // rbsp_len is 0: the second byte is out of reach
    EXPECT_EQ(zeros.bs.bit_pos, 0);
    // Info bits beyond the payload.
    TestSlice cut({0x00, 0x01}, 2);
    cut.bs.rbsp_len = 2;
    cut.bs.bit_pos = 0;
    EXPECT_EQ(read_ue(&cut.slice), -1);
    // A read starting beyond the coded size raises the overrun code.
    TestSlice over({0x80}, 1);
    over.bs.bit_pos = 8 * 6;
    over.slice.slice_coded_size = 5;
    EXPECT_EQ(read_ue(&over.slice), -1);
    EXPECT_EQ(over.slice.slice_error, ERR_READ_OVERRUN);
    // Macroblock-layer reads far beyond the buffer see zero bits.
    TestSlice far({0xff, 0xff}, 2);
    far.bs.bit_pos = 8 * 1000;
    far.slice.slice_coded_size = 100000;
    EXPECT_EQ(mb_read_ue(&far.slice), 0);
    EXPECT_EQ(far.slice.slice_error, ERR_READ_OVERRUN);  // 32 zero bits: no valid code
    EXPECT_EQ(peek_bits32(&far.slice), 0u);
}

// The bounded loads shared by both entropy decoders: every start from before the buffer to
// past its end gives the buffer's bytes where they exist and zeros elsewhere.
TEST(Bitstream, BoundedLoadsReadZerosOutsideTheBuffer) {
    // 11 bytes with non-zero guard bytes on both sides, which a load must not see.
    std::vector<uint8_t> mem(16 + 11 + 16, 0xee);
    const int32_t size = 11;
    const uint8_t* buf = mem.data() + 16;
    for (int i = 0; i < size; ++i) mem[16 + i] = static_cast<uint8_t>(0xa1 + 7 * i);
    const auto byte = [&](int64_t i) -> uint64_t { return i >= 0 && i < size ? buf[i] : 0; };
    for (int32_t start = -10; start <= size + 2; ++start) {
        uint64_t want8 = 0, want6 = 0;
        for (int i = 0; i < 8; ++i) want8 = (want8 << 8) | byte(start + i);
        for (int i = 0; i < 6; ++i) want6 = (want6 << 8) | byte(start + i);
        EXPECT_EQ(load_be_bounded<8>(buf, size, start), want8) << start;
        EXPECT_EQ(load_be_bounded<6>(buf, size, start), want6) << start;
        EXPECT_EQ(load_byte_bounded(buf, size, static_cast<uint32_t>(start)), byte(start)) << start;
    }
}

TEST(Bitstream, MacroblockLayerReads) {
    BitWriter w;
    w.put(0b1, 1);     // prev flag set
    w.put(0b0101, 4);  // rem 5
    w.put(0b011, 3);   // ue 2
    w.put(0b00101, 5); // se -2
    w.put(1, 1);       // flag
    w.put(0, 26);      // long code: 26 zeros, 1, 26 info bits
    w.put(1, 1);
    w.put(0x2aaaaaa, 26);
    w.trailing();
    TestSlice t(w.bytes);
    EXPECT_EQ(mb_read_intra_mode(&t.slice), -1);
    EXPECT_EQ(t.bs.bit_pos, 1);
    EXPECT_EQ(mb_read_intra_mode(&t.slice), 5);
    EXPECT_EQ(t.bs.bit_pos, 5);
    EXPECT_EQ(mb_read_ue(&t.slice), 2);
    EXPECT_EQ(mb_read_se(&t.slice), -2);
    EXPECT_EQ(mb_read_flag(&t.slice), 1);
    EXPECT_EQ(mb_read_ue(&t.slice), (1 << 26) - 1 + 0x2aaaaaa);
    EXPECT_EQ(t.slice.slice_error, 0);
    // coded_block_pattern: codeNum 0 is 47 (Table 9-4), above 47 is rejected.
    BitWriter c;
    c.ue(0);
    c.ue(48);
    c.trailing();
    TestSlice cbp(c.bytes);
    EXPECT_EQ(mb_read_me(&cbp.slice), 47);
    EXPECT_EQ(cbp.slice.slice_error, 0);
    mb_read_me(&cbp.slice);
    EXPECT_EQ(cbp.slice.slice_error, ERR_MB_TYPE);
}

TEST(Bitstream, SliceDataEnded) {
    // Last RBSP byte 0x88: a macroblock ending after bit 3 leaves the stop bit next.
    TestSlice ok({0x12, 0x88});
    ok.bs.bit_pos = 4;
    EXPECT_EQ(slice_data_ended(&ok.slice), 0);  // more data
    ok.bs.bit_pos = 8 + 4;
    EXPECT_EQ(slice_data_ended(&ok.slice), 1);
    EXPECT_EQ(ok.slice.slice_error, 0);
    EXPECT_EQ(ok.bs.bit_pos, 15);
    TestSlice bad({0x12, 0x88});
    bad.bs.bit_pos = 8 + 1;  // next bit 0
    EXPECT_EQ(slice_data_ended(&bad.slice), 1);
    EXPECT_EQ(bad.slice.slice_error, ERR_SLICE_END);
    TestSlice past({0x12, 0x88});
    past.bs.bit_pos = 16;
    EXPECT_EQ(slice_data_ended(&past.slice), 1);
    EXPECT_EQ(past.slice.slice_error, ERR_SLICE_END);
}

// ---------------------------------------------------------------------------------------
// Slice set-up from a synthetic coded frame.

struct HeaderFields {
    uint8_t nal_header = 0x65;
    uint32_t first_mb = 0;
    int32_t slice_qp_delta = 0;
    uint32_t deblocking_idc = 1;
};

// A coded frame of `inst`'s mode holding one slice NAL with the given header (and a few
// bytes of slice data) at the scan start.
std::vector<uint8_t> frame_with_header(const DecoderInstance* inst, const HeaderFields& f, int* header_bits) {
    BitWriter w;
    w.ue(f.first_mb);
    w.ue(7);  // slice_type I
    w.ue(0);  // pic_parameter_set_id
    w.put(3, 4);  // frame_num
    if (!inst->mode->frame_mbs_only_flag) w.put(0, 1);
    w.ue(0);      // idr_pic_id
    w.put(5, 4);  // pic_order_cnt_lsb
    if ((f.nal_header >> 5) & 3) w.put(0, 2);
    w.se(f.slice_qp_delta);
    w.ue(f.deblocking_idc);
    if (f.deblocking_idc != 1) {
        w.se(-1);
        w.se(2);
    }
    *header_bits = w.bit_count;
    w.put(0xabc, 12);
    w.trailing();
    std::vector<uint8_t> frame(inst->mode->coded_frame_size, 0);
    frame[55] = static_cast<uint8_t>(inst->mode->compression_type);
    size_t p = static_cast<size_t>(inst->mode->slice_scan_start);
    frame[p + 3] = 1;
    frame[p + 4] = f.nal_header;
    const std::vector<uint8_t> payload = add_emulation_prevention(w.bytes);
    std::copy(payload.begin(), payload.end(), frame.begin() + static_cast<long>(p) + 5);
    return frame;
}

struct SetupResult {
    int ok, slice_error, QPY, CurrMbAddr, bit_pos, nal_ref_idc, header_bits;
};

SetupResult run_setup(int mode, const HeaderFields& f) {
    DecoderInstance* inst = open_decoder_instance(mode, 1, CPU_SSE2);
    SetupResult r{};
    const std::vector<uint8_t> frame = frame_with_header(inst, f, &r.header_bits);
    SliceContext* s = &inst->pool->slices[0];
    s->slice_error = 0;
    const int32_t start = inst->mode->slice_scan_start;
    const int32_t end = inst->mode->coded_frame_size - 256;
    s->slice_coded_size = end - start;
    r.ok = setup_slice(*inst->mode, inst->kernels.extract_rbsp, s, frame.data(), start, end);
    r.slice_error = s->slice_error;
    r.QPY = s->QPY;
    r.CurrMbAddr = s->CurrMbAddr;
    r.bit_pos = s->bitstream->bit_pos;
    r.nal_ref_idc = s->nal_ref_idc;
    close_decoder_instance(inst);
    return r;
}

TEST(SliceSetup, HeaderFieldsAndRanges) {
    struct Case {
        int mode;
        HeaderFields f;
        int ok, error, qpy, first_addr;
    };
    const Case cases[] = {
        {35, {0x65, 816, 25, 1}, 1, 0, 51, 816},
        {35, {0x65, 816, 26, 1}, 0, ERR_SLICE_QP, 0, 0},
        {35, {0x65, 0, -38, 0}, 1, 0, -12, 0},
        {35, {0x65, 0, -39, 2}, 0, ERR_SLICE_QP, 0, 0},
        {33, {0x65, 680, 0, 1}, 1, 0, 26, 1360},  // MBAFF: first_mb_in_slice counts pairs
        {33, {0x65, 4080, 0, 1}, 0, ERR_FIRST_MB, 0, 0},  // start address not in the picture
        {35, {0x65, 8160, 0, 1}, 0, ERR_FIRST_MB, 0, 0},
        {35, {0x61, 0, 0, 1}, 0, ERR_NOT_IDR, 0, 0},  // nal_unit_type 1
        {40, {0x05, 360, 3, 1}, 1, ERR_NOT_IDR, 29, 360},  // nal_ref_idc 0: recorded, set-up succeeds
    };
    for (const Case& c : cases) {
        const SetupResult r = run_setup(c.mode, c.f);
        EXPECT_EQ(r.ok, c.ok) << c.mode << " " << c.f.first_mb << " " << c.f.slice_qp_delta;
        EXPECT_EQ(r.slice_error, c.error) << c.mode << " " << c.f.first_mb << " " << c.f.slice_qp_delta;
        if (c.ok) {
            EXPECT_EQ(r.QPY, c.qpy);
            EXPECT_EQ(r.CurrMbAddr, c.first_addr);
            EXPECT_EQ(r.bit_pos, r.header_bits);  // the header ends exactly where parsing stopped
        }
    }
    // The deblocking offsets are read only when disable_deblocking_filter_idc is not 1.
    for (uint32_t idc : {0u, 1u, 2u}) {
        HeaderFields f;
        f.deblocking_idc = idc;
        const SetupResult r = run_setup(41, f);
        EXPECT_EQ(r.ok, 1);
        EXPECT_EQ(r.bit_pos, r.header_bits) << idc;
    }
}

TEST(SliceSetup, EmptyAndNegativePayloads) {
    DecoderInstance* inst = open_decoder_instance(35, 1, CPU_SSE2);
    std::vector<uint8_t> frame(inst->mode->coded_frame_size, 0);
    SliceContext* s = &inst->pool->slices[0];
    // An all-zero payload.
    const int32_t start = inst->mode->slice_scan_start;
    frame[start + 3] = 1;
    frame[start + 4] = 0x65;
    s->slice_error = 0;
    s->slice_coded_size = 1000;
    EXPECT_EQ(setup_slice(*inst->mode, inst->kernels.extract_rbsp, s, frame.data(), start, start + 1000), 0);
    EXPECT_EQ(s->slice_error, ERR_EMPTY_RBSP);
    EXPECT_EQ(s->bitstream->rbsp_len, 0);
    // A start code in the frame's last 256 bytes: the slice has a negative length.
    const int32_t late = inst->mode->coded_frame_size - 4;
    s->slice_error = 0;
    s->slice_coded_size = (inst->mode->coded_frame_size - 256) - late;
    EXPECT_EQ(setup_slice(*inst->mode, inst->kernels.extract_rbsp, s, frame.data(), late, inst->mode->coded_frame_size - 256), 0);
    EXPECT_EQ(s->slice_error, ERR_EMPTY_RBSP);
    close_decoder_instance(inst);
}

}  // namespace
