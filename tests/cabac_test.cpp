// CABAC engine, context initialisation and macroblock-layer syntax. Bitstreams are produced
// bin by bin with the arithmetic encoder of clause 9.3.4.2, using encoder-side context
// models initialised like the decoder's and chosen by the standard's ctxIdxInc rules.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/decoder_instance.h"
#include "cabac/cabac.h"
#include "cabac/cabac_engine.h"
#include "cabac_encoder.h"
#include "common/error_codes.h"
#include "corpus.h"
#include "frame/worker_pool.h"
#include "mb/macroblock.h"
#include "mb/mb_type_values.h"
#include "mb/neighbours.h"
#include "modes.h"
#include "recon/pcm.h"
#include "tables/h264_tables.h"
#include "TavlinDecoder.h"

namespace {

// ---------------------------------------------------------------------------------------
// Engine

// An engine over `bytes` (followed by nothing: the stream end is the vector's size).
struct EngineOver {
    std::vector<uint8_t> bytes;
    int32_t read_pos = 0;
    CabacEngine e{};
    explicit EngineOver(std::vector<uint8_t> b, int32_t first = 0) : bytes(std::move(b)) {
        cabac_start_engine(&e, bytes.data(), static_cast<int32_t>(bytes.size()), &read_pos, first);
    }
    int32_t bit_pointer() const { return 8 * read_pos - e.cabac_lookahead_bits; }
    // Sets codIOffset, keeping the lookahead bits.
    void set_offset(uint32_t offset) {
        const int s = e.cabac_lookahead_bits;
        cabac_set_value_bits(&e, (static_cast<uint64_t>(offset) << s) | (cabac_value_bits(&e) & ((uint64_t{1} << s) - 1)));
    }
};

// A model is the byte pStateIdx + 128 * valMPS, which the engine's tables are indexed by.
TEST(CabacEngine, ModelIsOneStateByte) {
    CabacContextModel m{5, 1};
    EXPECT_EQ(cabac_model_state(&m), 128u + 5u);
    cabac_set_model_state(&m, 62);
    EXPECT_EQ(m.pStateIdx, 62);
    EXPECT_EQ(m.valMPS, 0);
}

TEST(CabacEngine, StartReadsNineBits) {
    EngineOver eng({0xA5, 0x80, 0x00, 0x00}, 1);
    EXPECT_EQ(eng.e.codIRange, 510u);
    EXPECT_EQ(cabac_offset(&eng.e), 0x100u);  // 1000 0000 0
    EXPECT_EQ(eng.bit_pointer(), 8 + 9);
}

TEST(CabacEngine, StateTransitionsAtTheEnds) {
    EngineOver eng(std::vector<uint8_t>(8, 0));
    // State 62 decoding its MPS stays at 62.
    eng.e.codIRange = 300;
    eng.set_offset(0);
    CabacContextModel top{62, 1};
    EXPECT_EQ(decode_decision(&eng.e, &top), 1);
    EXPECT_EQ(top.pStateIdx, 62);
    EXPECT_EQ(top.valMPS, 1);
    // State 0 decoding its LPS flips valMPS and stays at 0.
    eng.e.codIRange = 300;
    eng.set_offset(299);
    CabacContextModel bottom{0, 0};
    EXPECT_EQ(decode_decision(&eng.e, &bottom), 1);
    EXPECT_EQ(bottom.pStateIdx, 0);
    EXPECT_EQ(bottom.valMPS, 1);
}

TEST(CabacEngine, StateTablesMatchTables9_44And9_45) {
    const CabacStateTables& t = kCabacStateTables;
    for (int p = 0; p < 64; ++p) {
        for (int mps = 0; mps < 2; ++mps) {
            const CabacContextModel m{static_cast<uint8_t>(p), static_cast<uint8_t>(mps)};
            const uint32_t s = cabac_model_state(&m);
            for (uint32_t range = 256; range < 512; ++range) {
                const uint32_t rLPS = kRangeTabLps[p][(range >> 6) & 3];
                // DecodeDecision renormalises rMPS by one step at most, taking the step from
                // rMPS's bit 8.
                const uint32_t rMPS = range - rLPS;
                ASSERT_GE(rMPS, 128u) << p << " " << range;
                ASSERT_EQ((rMPS >> 8) ^ 1u, kCabacRenormShift[rMPS]) << p << " " << range;
                uint32_t ra, na;
                cabac_lps_lookup(s, range, ra, na);
                ASSERT_EQ(ra, rLPS) << p << " " << range;
                ASSERT_EQ(na, kCabacRenormShift[rLPS]) << p << " " << range;
            }
            CabacContextModel after;
            cabac_set_model_state(&after, t.next_state[255 - s]);
            EXPECT_EQ(after.pStateIdx, kTransIdxMps[p]);
            EXPECT_EQ(after.valMPS, mps);
            cabac_set_model_state(&after, t.next_state[256 + s]);
            EXPECT_EQ(after.pStateIdx, kTransIdxLps[p]);
            EXPECT_EQ(after.valMPS, p == 0 ? 1 - mps : mps);
        }
    }
    // The renormalisation brings every range to 256..511.
    for (uint32_t r = 2; r < 512; ++r) {
        ASSERT_GE(r << kCabacRenormShift[r], 256u) << r;
        ASSERT_LT(r << kCabacRenormShift[r], 512u) << r;
    }
}

// The register-held state of the residual loops decodes exactly as the engine does, across
// reloads and up to and past the stream end.
TEST(CabacEngine, CoreDecodesLikeTheEngine) {
    std::vector<uint8_t> bytes(203);
    uint32_t x = 12345;
    for (auto& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    EngineOver a(bytes), b(bytes);
    CabacCore core = cabac_core_load(&b.e);
    CabacContextModel ca[4] = {{0, 0}, {20, 1}, {45, 0}, {62, 1}};
    CabacContextModel cb[4] = {{0, 0}, {20, 1}, {45, 0}, {62, 1}};
    for (int i = 0; i < 4000; ++i) {
        const int k = i & 3;
        if (i % 7 == 3) {
            ASSERT_EQ(decode_bypass(&a.e), decode_bypass(&core)) << i;
        } else {
            ASSERT_EQ(decode_decision(&a.e, &ca[k]), decode_decision(&core, &cb[k])) << i;
            ASSERT_EQ(ca[k].pStateIdx, cb[k].pStateIdx);
            ASSERT_EQ(ca[k].valMPS, cb[k].valMPS);
        }
    }
    cabac_core_store(core, &b.e);
    EXPECT_EQ(a.e.cabac_value, b.e.cabac_value);
    EXPECT_EQ(a.e.codIRange, b.e.codIRange);
    EXPECT_EQ(a.bit_pointer(), b.bit_pointer());
    EXPECT_GT(a.read_pos, static_cast<int32_t>(bytes.size()));
}

// The selections of DecodeDecision and DecodeBypass (conditional moves on x86-64) agree with
// their plain forms, on both sides of and exactly at the comparison's boundary.
TEST(CabacEngine, SelectionsMatchThePlainForms) {
    uint64_t x = 88172645463325252ull;
    auto next = [&x] { x ^= x << 13; x ^= x >> 7; x ^= x << 17; return x; };
    for (int i = 0; i < 20000; ++i) {
        const int32_t shift = 7 + static_cast<int32_t>(next() % 48);
        const uint32_t range = 256 + static_cast<uint32_t>(next() % 255);
        const uint32_t rLPS = 6 + static_cast<uint32_t>(next() % 100);
        const uint32_t rMPS = range - rLPS;
        // codIOffset below codIRange; every few cases at rMPS (also with no lookahead bits set)
        // or just below it.
        uint64_t offset = next() % range;
        if (i % 4 == 1) offset = rMPS - (i % 8 == 1 ? 1 : 0);
        const uint64_t lookahead = i % 16 == 5 ? 0 : next() & ((uint64_t{1} << shift) - 1);
        const uint64_t value = (offset << shift) | lookahead;
        // The engine holds V - (codIRange << shift).
        const uint64_t held = value - (static_cast<uint64_t>(range) << shift);
        uint64_t va = held, vb = held;
        uint32_t ra = rMPS, rb = rMPS;
        const uint32_t nMPS = (rMPS >> 8) ^ 1, nLPS = kCabacRenormShift[rLPS];
        uint32_t na = nMPS, nb = nMPS;
        const int64_t mask = cabac_select_lps(va, ra, na, shift, rLPS, nLPS);
        ASSERT_EQ(mask, cabac_select_lps_c(vb, rb, nb, shift, rLPS, nLPS)) << i;
        ASSERT_EQ(va, vb) << i;
        ASSERT_EQ(ra, rb) << i;
        ASSERT_EQ(na, nb) << i;
        // Against the comparison itself: an LPS when codIOffset >= rMPS; V after it less the
        // new range scaled.
        const bool lps = offset >= rMPS;
        ASSERT_EQ(mask, lps ? 0 : -1) << i;
        ASSERT_EQ(ra, lps ? rLPS : rMPS) << i;
        ASSERT_EQ(na, lps ? nLPS : nMPS) << i;
        const uint64_t v_after = lps ? value - (static_cast<uint64_t>(rMPS) << shift) : value;
        ASSERT_EQ(va, v_after - (static_cast<uint64_t>(ra) << shift)) << i;
        // A bypass bin compares the offset, one bit longer, with codIRange.
        const uint64_t scaled = static_cast<uint64_t>(range) << (shift - 1);
        va = vb = value - 2 * scaled;
        const int64_t zero = cabac_bypass_select(va, range, shift - 1);
        ASSERT_EQ(zero, cabac_bypass_select_c(vb, range, shift - 1)) << i;
        ASSERT_EQ(va, vb) << i;
        const bool one = value >= scaled;
        ASSERT_EQ(zero, one ? 0 : -1) << i;
        ASSERT_EQ(va, (one ? value - scaled : value) - scaled) << i;
    }
}

TEST(CabacEngine, LpsWithRangeTwoShiftsSevenBitsAcrossAReload) {
    // Bytes 0, 1 loaded, 7 bits left (the low bits 101 1011 of byte 1): the 7-bit
    // renormalisation takes them all and the next six bytes are loaded.
    EngineOver eng({0x00, 0x5B, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    eng.read_pos = 2;
    eng.e.cabac_lookahead_bits = 7;
    eng.e.codIRange = 400;
    cabac_set_value_bits(&eng.e, 0x5B);
    eng.set_offset(399);
    CabacContextModel c{63, 0};  // rangeTabLPS[63][*] = 2
    EXPECT_EQ(decode_decision(&eng.e, &c), 1);
    EXPECT_EQ(eng.e.codIRange, 2u << 7);
    // offset (399 - 398) << 7 | 101 1011
    EXPECT_EQ(cabac_offset(&eng.e), (1u << 7) | 0x5Bu);
    EXPECT_EQ(eng.read_pos, 8);
    EXPECT_EQ(eng.bit_pointer(), 9 + 7);
    // The next bins come from byte 2: a bypass 1 (offset 2 * 219 + 1 >= 256).
    EXPECT_EQ(decode_bypass(&eng.e), 1);
}

TEST(CabacEngine, RawReadsAlignAndRestartTakesTheNextByte) {
    struct Case {
        int window_bits;  // unread bits when the raw read starts
        int expected_skip;
    };
    for (const Case& k : {Case{8, 0}, Case{11, 3}, Case{5, 5}, Case{0, 0}}) {
        EngineOver eng({0x00, 0x00, 0xC3, 0x5A, 0xFF, 0x81, 0x00, 0x00});
        eng.read_pos = 4;
        eng.e.cabac_lookahead_bits = k.window_bits;
        cabac_set_value_bits(&eng.e, 0xC35Au & ((1u << k.window_bits) - 1u));
        const int32_t start = eng.bit_pointer();
        const int32_t aligned = start + k.expected_skip;
        ASSERT_EQ(aligned % 8, 0) << k.window_bits;
        // 10 bits at the aligned position, then 6 more without alignment.
        const auto bits_at = [&](int32_t pos, int n) {
            uint32_t v = 0;
            for (int i = 0; i < n; ++i) v = (v << 1) | ((eng.bytes[(pos + i) / 8] >> (7 - (pos + i) % 8)) & 1);
            return v;
        };
        EXPECT_EQ(cabac_read_raw_bits(&eng.e, 10, true), bits_at(aligned, 10)) << k.window_bits;
        EXPECT_EQ(cabac_read_raw_bits(&eng.e, 6, false), bits_at(aligned + 10, 6)) << k.window_bits;
        // Restart: 9 fresh bits from the byte boundary after the samples, range 510.
        cabac_restart(&eng.e);
        EXPECT_EQ(eng.e.codIRange, 510u);
        EXPECT_EQ(cabac_offset(&eng.e), bits_at(aligned + 16, 9)) << k.window_bits;
    }
}

TEST(CabacEngine, BypassExpGolomb) {
    CabacEncoder enc;
    const uint32_t values[] = {0, 1, 2, 5, 100, 65534};
    for (uint32_t v : values) enc.bypass_exp_golomb(v);
    for (int i = 0; i < 16; ++i) enc.bypass(1);  // more than 15 leading ones
    enc.bypass(0);
    std::vector<uint8_t> bytes = enc.finish();
    bytes.resize(bytes.size() + 8, 0);
    EngineOver eng(bytes);
    for (uint32_t v : values) EXPECT_EQ(decode_bypass_exp_golomb(&eng.e), static_cast<int32_t>(v));
    EXPECT_EQ(decode_bypass_exp_golomb(&eng.e), -1);
}

TEST(CabacEngine, NeverReadsPastTheStreamEnd) {
    // The engine is started on the last byte: all later bits read as zero.
    std::vector<uint8_t> bytes{0xFF, 0xFF, 0xFF};
    EngineOver eng(bytes, 2);
    CabacContextModel c{10, 1};
    for (int i = 0; i < 20000; ++i) {
        decode_decision(&eng.e, &c);
        decode_bypass(&eng.e);
    }
    EXPECT_GT(eng.read_pos, 3);
}

TEST(CabacInit, ContextStatesFromSliceQp) {
    SliceContext a{}, b{};
    CabacMbContexts ma, mb;
    CabacResidualContexts ra, rb;
    a.mb_contexts = &ma;
    a.residual_contexts = &ra;
    b.mb_contexts = &mb;
    b.residual_contexts = &rb;
    a.QPY = -12;
    b.QPY = 0;
    init_contexts(&a);
    init_contexts(&b);
    EXPECT_EQ(std::memcmp(&ma, &mb, sizeof ma), 0);  // SliceQPY -12 initialises with QP 0
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0);

    // ctxIdx 3 (m 20, n -15) at QP 26: preCtxState (20 * 26 >> 4) - 15 = 17 -> state 46, MPS 0.
    a.QPY = 26;
    init_contexts(&a);
    EXPECT_EQ(ma.mb_type[0][0].pStateIdx, 46);
    EXPECT_EQ(ma.mb_type[0][0].valMPS, 0);
    // Every model is a valid state after initialisation at the extremes.
    for (int qp : {-12, 51}) {
        a.QPY = qp;
        init_contexts(&a);
        const auto* models = reinterpret_cast<const CabacContextModel*>(&ra);
        for (size_t i = 0; i < sizeof ra / sizeof(CabacContextModel); ++i) {
            EXPECT_LE(models[i].pStateIdx, 62) << i;
            EXPECT_LE(models[i].valMPS, 1) << i;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Macroblock syntax: a small 4x2-macroblock picture with hand-set neighbour tables.

constexpr int kW = 4, kMbs = 8;

class CabacSyntax : public ::testing::Test {
protected:
    StreamMode mode{};
    DecoderInstance inst{};
    std::vector<MacroblockRecord> records = std::vector<MacroblockRecord>(kMbs);
    std::vector<NeighbourEntry> neighbours = std::vector<NeighbourEntry>(kMbs);
    std::vector<LumaBlockNeighbours> luma_nb = std::vector<LumaBlockNeighbours>(kMbs);
    std::vector<ChromaBlockNeighbours> chroma_nb = std::vector<ChromaBlockNeighbours>(kMbs);
    std::vector<uint16_t> plane16 = std::vector<uint16_t>(64 * 32 + 2 * 32 * 16);
    std::vector<uint8_t> plane8 = std::vector<uint8_t>(64 * 32 + 2 * 32 * 16);
    PicturePlanes pic{};
    SliceBitstream bs{};
    std::vector<uint8_t> buffer;
    CabacMbContexts mb_ctx{}, enc_mb_ctx{};
    CabacResidualContexts res_ctx{}, enc_res_ctx{};
    SliceContext slice{};
    std::unique_ptr<WorkerContext> ctx = std::make_unique<WorkerContext>();
    CabacEncoder enc;

    void SetUp() override {
        inst.mode = &mode;
        inst.tables.mb_records = records.data();
        inst.tables.mb_neighbours = neighbours.data();
        inst.tables.luma_block_neighbours = luma_nb.data();
        inst.tables.chroma_block_neighbours = chroma_nb.data();
        mode.PicWidthInMbs = kW;
        mode.FrameHeightInMbs = 2;
        mode.PicSizeInMbs = kMbs;
        mode.MbsPerSlice = kMbs;
        mode.MbHeightC = 8;
        mode.chroma_format_idc = 1;
        inst.geometry.luma_width = 64;
        inst.geometry.chroma_width = 32;
        mode.chroma_qp_index_offset = mode.second_chroma_qp_index_offset = 0;
        inst.ops.entropy = cabac_entropy_ops();
        inst.ops.neighbours = select_neighbour_derivations(mode);
        inst.call_kernels.pcm_store = pcm_store_variant(PcmOutput::kOwnPlanes);
        pic.y16 = plane16.data();
        pic.cb16 = pic.y16 + 64 * 32;
        pic.cr16 = pic.cb16 + 32 * 16;
        pic.y8 = plane8.data();
        pic.cb8 = pic.y8 + 64 * 32;
        pic.cr8 = pic.cb8 + 32 * 16;
        inst.picture = pic;
        for (int i = 0; i < kMbs; ++i) {
            MacroblockRecord& r = records[i];
            r.mb_x = static_cast<int16_t>(i % kW);
            r.mb_y = static_cast<int16_t>(i / kW);
            r.luma_x = static_cast<int16_t>(16 * r.mb_x);
            r.luma_y = static_cast<int16_t>(16 * r.mb_y);
            r.chroma_x = static_cast<int16_t>(8 * r.mb_x);
            r.chroma_y = static_cast<int16_t>(8 * r.mb_y);
            // Chroma blocks inside the macroblock (the rest stays unavailable).
            ChromaBlockNeighbours& c = chroma_nb[i];
            const uint16_t self = static_cast<uint16_t>(i);
            c.left_xy[1][0] = 3, c.left_xy[1][1] = 0, c.avail[1][0] = 1, c.addr[1][0] = self;
            c.left_xy[3][0] = 3, c.left_xy[3][1] = 4, c.avail[3][0] = 1, c.addr[3][0] = self;
            c.top_xy[2][0] = 0, c.top_xy[2][1] = 3, c.avail[2][1] = 1, c.addr[2][1] = self;
            c.top_xy[3][0] = 4, c.top_xy[3][1] = 3, c.avail[3][1] = 1, c.addr[3][1] = self;
        }
        for (auto& set : ctx->scaling.level_scale_4x4)
            for (auto& row : set)
                for (int32_t& v : row) v = 16;
        for (auto& row : ctx->scaling.level_scale_8x8)
            for (int32_t& v : row) v = 16;
        slice.bitstream = &bs;
        slice.mb_contexts = &mb_ctx;
        slice.residual_contexts = &res_ctx;
        ctx->instance = &inst;
        ctx->mode = &mode;
        ctx->tables = &inst.tables;
        ctx->slice = &slice;
        set_qp(26);
    }

    // Decoder and encoder contexts initialised for SliceQPY = qp.
    void set_qp(int qp) {
        slice.QPY = qp;
        init_contexts(&slice);
        enc_mb_ctx = mb_ctx;
        enc_res_ctx = res_ctx;
    }

    // Ends the slice in the encoder and starts the decoder's engine on the result.
    void start_decoding() {
        buffer = enc.finish();
        bs.rbsp_len = bs.code_len = static_cast<int32_t>(buffer.size());
        buffer.resize(buffer.size() + 32, 0);
        bs.rbsp_buffer = buffer.data();
        bs.rbsp_capacity = static_cast<int32_t>(buffer.size());
        cabac_start(&slice, 0);
    }

    // An Intra 8x8 macroblock at `addr` ready for its coded_block_pattern.
    MacroblockRecord* begin_mb(int addr, int field = 0) {
        slice.CurrMbAddr = addr;
        ctx->coeff_cbp = -1;  // the residual read directly below leaves no pattern: clear all
        start_macroblock(addr, ctx.get());
        MacroblockRecord* mb = &records[addr];
        mb->mb_type = MB_TYPE_INTRA8x8;
        mb->mb_field_decoding_flag = field;
        return mb;
    }

    // coded_block_pattern bins of a macroblock without available neighbours.
    void encode_cbp(int cbp) {
        auto inner = [&](int b) { return ((cbp >> b) & 1) ? 0 : 1; };
        const int luma_inc[4] = {0, inner(0), 2 * inner(0), inner(2) + 2 * inner(1)};
        for (int b = 0; b < 4; ++b) enc.decision(enc_res_ctx.coded_block_pattern[0][luma_inc[b]], (cbp >> b) & 1);
        const int chroma = cbp >> 4;
        enc.decision(enc_res_ctx.coded_block_pattern[1][0], chroma != 0);
        if (chroma) enc.decision(enc_res_ctx.coded_block_pattern[2][0], chroma == 2);
    }
    // mb_qp_delta as k unary bins (Table 9-3 order), with the first-bin context of `last`.
    void encode_qp_delta_bins(int k, int last) {
        for (int i = 0; i <= k; ++i) {
            CabacContextModel& c = enc_mb_ctx.mb_qp_delta[i == 0 ? (last != 0) : i == 1 ? 2 : 3];
            enc.decision(c, i < k);
        }
    }
    // coeff_abs_level_minus1 and sign of one coefficient (eq1/gt1 as in clause 9.3.3.1.3).
    void encode_level(int type, int level, int& eq1, int& gt1, int max_other = 4) {
        const int abs_level = level < 0 ? -level : level;
        const int v = abs_level - 1;
        enc.decision(enc_res_ctx.level_first[type][gt1 ? 0 : std::min(4, 1 + eq1)], v > 0);
        if (v > 0) {
            CabacContextModel& o = enc_res_ctx.level_other[type][std::min(max_other, gt1)];
            for (int i = 1; i < 14; ++i) {
                enc.decision(o, i < v);
                if (i >= v) break;
            }
            if (v >= 14) enc.bypass_exp_golomb(static_cast<uint32_t>(v - 14));
            ++gt1;
        } else {
            ++eq1;
        }
        enc.bypass(level < 0);
    }

    // Significance map of a luma 8x8 block (frame scan) whose first `count` positions are
    // significant, the last of them last.
    void encode_leading_sig_map(int count) {
        auto& sig = enc_res_ctx.significant_frame[CABAC_BLK_LUMA8x8];
        auto& last = enc_res_ctx.last_frame[CABAC_BLK_LUMA8x8];
        for (int i = 0; i < count; ++i) {
            enc.decision(sig[kSigCoeffCtxInc8x8Frame[i]], 1);
            enc.decision(last[kLastCoeffCtxInc8x8[i]], i == count - 1);
        }
    }

    int decode_end() { return inst.ops.entropy.check_end_of_slice(1, ctx.get()); }
};

TEST_F(CabacSyntax, MbQpDelta) {
    struct Case {
        int qp, last, k;
        int delta, qp_after, error;
    };
    const Case cases[] = {
        {26, 0, 1, 1, 27, 0},   {26, 0, 2, -1, 25, 0},   {26, 5, 3, 2, 28, 0},
        {51, 0, 1, 1, -12, 0},  {-12, 0, 2, -1, 51, 0},  {26, 0, 0, 0, 26, 0},
        {26, 0, 64, -32, 58 - 64, 0},
        {26, 0, 63, 32, 26, ERR_SLICE_QP},  // outside -32..31: QPY unchanged
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "QPY " << k.qp << " k " << k.k);
        enc = CabacEncoder{};
        set_qp(26);
        slice.QPY = k.qp;
        slice.last_mb_qp_delta = k.last;
        slice.slice_error = 0;
        encode_cbp(16);
        encode_qp_delta_bins(k.k, k.last);
        enc.decision(enc_res_ctx.coded_block_flag[CABAC_BLK_CHROMA_DC][3], 0);  // Cb DC
        enc.decision(enc_res_ctx.coded_block_flag[CABAC_BLK_CHROMA_DC][3], 0);  // Cr DC
        start_decoding();
        MacroblockRecord* mb = begin_mb(0);
        inst.ops.entropy.read_cbp_qp_residual(ctx.get());
        EXPECT_EQ(mb->cbp, 16);
        EXPECT_EQ(mb->mb_qp_delta, k.delta);
        EXPECT_EQ(slice.QPY, k.qp_after);
        EXPECT_EQ(mb->qp, k.qp_after);
        EXPECT_EQ(slice.slice_error, k.error);
        EXPECT_EQ(decode_end(), 1);
    }
}

TEST_F(CabacSyntax, ZeroPatternResetsLastQpDelta) {
    slice.last_mb_qp_delta = 3;
    encode_cbp(0);
    // Next macroblock: cbp 16 with mb_qp_delta +1, first bin with ctxIdx 60.
    encode_cbp(16);
    encode_qp_delta_bins(1, 0);
    enc.decision(enc_res_ctx.coded_block_flag[CABAC_BLK_CHROMA_DC][3], 0);
    enc.decision(enc_res_ctx.coded_block_flag[CABAC_BLK_CHROMA_DC][3], 0);
    start_decoding();
    MacroblockRecord* mb = begin_mb(0);
    inst.ops.entropy.read_cbp_qp_residual(ctx.get());
    EXPECT_EQ(mb->cbp, 0);
    EXPECT_EQ(mb->qp, 26);
    EXPECT_EQ(slice.last_mb_qp_delta, 0);
    mb = begin_mb(1);
    inst.ops.entropy.read_cbp_qp_residual(ctx.get());
    EXPECT_EQ(mb->mb_qp_delta, 1);
    EXPECT_EQ(decode_end(), 1);
}

// Significance map running to 62 without a last flag makes 63 significant; the level at 63
// is coeff_abs_level_minus1 = 14 with a zero Exp-Golomb suffix. All four reader variants.
TEST_F(CabacSyntax, Luma8x8MapToTheLastPosition) {
    struct Case {
        int field, qpy;
        int32_t at63, at62;  // LevelScale 16: 15 and -1 dequantised at qP = QPY + 12
    };
    const Case cases[] = {
        {0, 24, 240, -16},  // per 6: shift left
        {0, 12, 60, -4},    // per 4: (15 * 16 + 2) >> 2, (-16 + 2) >> 2
        {1, 30, 480, -32},  // per 7
        {1, 12, 60, -4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "field " << k.field << " QPY " << k.qpy);
        enc = CabacEncoder{};
        set_qp(k.qpy);
        slice.last_mb_qp_delta = 0;
        encode_cbp(1);
        encode_qp_delta_bins(0, 0);
        auto& sig = k.field ? enc_res_ctx.significant_field[CABAC_BLK_LUMA8x8] : enc_res_ctx.significant_frame[CABAC_BLK_LUMA8x8];
        auto& last = k.field ? enc_res_ctx.last_field[CABAC_BLK_LUMA8x8] : enc_res_ctx.last_frame[CABAC_BLK_LUMA8x8];
        const uint8_t* sig_inc = k.field ? kSigCoeffCtxInc8x8Field : kSigCoeffCtxInc8x8Frame;
        for (int i = 0; i < 62; ++i) enc.decision(sig[sig_inc[i]], 0);
        enc.decision(sig[sig_inc[62]], 1);
        enc.decision(last[kLastCoeffCtxInc8x8[62]], 0);
        int eq1 = 0, gt1 = 0;
        encode_level(CABAC_BLK_LUMA8x8, 15, eq1, gt1);
        encode_level(CABAC_BLK_LUMA8x8, -1, eq1, gt1);
        start_decoding();
        begin_mb(0, k.field);
        inst.ops.entropy.read_cbp_qp_residual(ctx.get());
        EXPECT_EQ(slice.slice_error, 0);
        const uint8_t* scan = k.field ? kFieldScan8x8 : kZigzag8x8Frame;
        EXPECT_EQ(ctx->luma_coeffs[scan[63]], k.at63);
        EXPECT_EQ(ctx->luma_coeffs[scan[62]], k.at62);
        int nonzero = 0;
        for (int32_t v : ctx->luma_coeffs) nonzero += v != 0;
        EXPECT_EQ(nonzero, 2);
        EXPECT_EQ(decode_end(), 1);
    }
}

// Levels of the four 8x8 blocks land in their buffer slots; ctxIdxInc of later levels
// follows the counts of ones and larger levels.
TEST_F(CabacSyntax, Luma8x8BlocksAndLevelContexts) {
    set_qp(24);  // qP 36: level * 16
    encode_cbp(15);
    encode_qp_delta_bins(0, 0);
    const int32_t levels[4][3] = {{1, -1, 3}, {2, 20, -1}, {-1, 1, 1}, {100, 1, -2}};  // positions 0, 1, 2
    for (int b8 = 0; b8 < 4; ++b8) {
        encode_leading_sig_map(3);
        int eq1 = 0, gt1 = 0;
        for (int i = 2; i >= 0; --i) encode_level(CABAC_BLK_LUMA8x8, levels[b8][i], eq1, gt1);
    }
    start_decoding();
    begin_mb(0);
    inst.ops.entropy.read_cbp_qp_residual(ctx.get());
    for (int b8 = 0; b8 < 4; ++b8) {
        const int32_t* block = ctx->luma_coeffs + ((b8 & 1) * 2 + (b8 >> 1)) * 64;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(block[kZigzag8x8Frame[i]], 16 * levels[b8][i]) << b8 << " " << i;
    }
    EXPECT_EQ(decode_end(), 1);
}

// The level contexts saturate: the first bin's model stays at 4 from the fourth level of 1
// on and is 0 after any larger level; the prefix model stops after 4 larger levels.
TEST_F(CabacSyntax, Luma8x8LevelContextsSaturate) {
    set_qp(24);  // qP 36: level * 16
    encode_cbp(1);
    encode_qp_delta_bins(0, 0);
    // Positions 0..19 significant; levels in decoding order, from position 19 down.
    const int32_t levels[20] = {1, -1, 1, 1, 1, 2, -3, 2, 7, 2, 30, 1, -1, 15, 1, 2, 1, -14, 1, 1};
    encode_leading_sig_map(20);
    int eq1 = 0, gt1 = 0;
    for (int32_t level : levels) encode_level(CABAC_BLK_LUMA8x8, level, eq1, gt1);
    start_decoding();
    begin_mb(0);
    inst.ops.entropy.read_cbp_qp_residual(ctx.get());
    EXPECT_EQ(slice.slice_error, 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ctx->luma_coeffs[kZigzag8x8Frame[19 - i]], 16 * levels[i]) << i;
    EXPECT_EQ(decode_end(), 1);
}

TEST_F(CabacSyntax, OverlongLevelSuffixStopsTheResidual) {
    encode_cbp(1);
    encode_qp_delta_bins(0, 0);
    enc.decision(enc_res_ctx.significant_frame[CABAC_BLK_LUMA8x8][0], 1);
    enc.decision(enc_res_ctx.last_frame[CABAC_BLK_LUMA8x8][0], 1);
    enc.decision(enc_res_ctx.level_first[CABAC_BLK_LUMA8x8][1], 1);
    for (int i = 1; i < 14; ++i) enc.decision(enc_res_ctx.level_other[CABAC_BLK_LUMA8x8][0], 1);
    for (int i = 0; i < 40; ++i) enc.bypass(1);
    start_decoding();
    begin_mb(0);
    inst.ops.entropy.read_cbp_qp_residual(ctx.get());
    EXPECT_EQ(slice.slice_error, ERR_COEFF_TOKEN);
}

// Chroma DC of one level 1 at position 0 gives f = 1 in all four blocks; chroma AC
// coded_block_flag contexts follow the flags of blocks inside the macroblock and count
// unavailable neighbours as coded.
TEST_F(CabacSyntax, ChromaDcAndAc) {
    set_qp(26);  // QP'C 38: per 6, rem 2
    encode_cbp(32 | 0);
    encode_qp_delta_bins(0, 0);
    auto& cbf_dc = enc_res_ctx.coded_block_flag[CABAC_BLK_CHROMA_DC];
    auto& cbf_ac = enc_res_ctx.coded_block_flag[CABAC_BLK_CHROMA_AC];
    int eq1 = 0, gt1 = 0;
    enc.decision(cbf_dc[3], 1);  // Cb DC
    enc.decision(enc_res_ctx.significant_frame[CABAC_BLK_CHROMA_DC][0], 1);
    enc.decision(enc_res_ctx.last_frame[CABAC_BLK_CHROMA_DC][0], 1);
    encode_level(CABAC_BLK_CHROMA_DC, 1, eq1, gt1, 3);
    enc.decision(cbf_dc[3], 0);  // Cr DC
    // Cb AC block 0 (neighbours unavailable: ctxIdxInc 3) holds -2 at scan position 1.
    enc.decision(cbf_ac[3], 1);
    enc.decision(enc_res_ctx.significant_frame[CABAC_BLK_CHROMA_AC][1], 1);
    enc.decision(enc_res_ctx.last_frame[CABAC_BLK_CHROMA_AC][1], 1);
    eq1 = gt1 = 0;
    encode_level(CABAC_BLK_CHROMA_AC, -2, eq1, gt1);
    enc.decision(cbf_ac[1 + 2], 0);  // block 1: left = block 0 (coded), top unavailable
    enc.decision(cbf_ac[1 + 2], 0);  // block 2: left unavailable, top = block 0
    enc.decision(cbf_ac[0], 0);      // block 3: left = block 2, top = block 1, both not coded
    enc.decision(cbf_ac[3], 0);      // Cr block 0
    enc.decision(cbf_ac[0 + 2], 0);  // Cr block 1: left = Cr block 0 (not coded)
    enc.decision(cbf_ac[1 + 0], 0);  // Cr block 2
    enc.decision(cbf_ac[0], 0);      // Cr block 3
    start_decoding();
    MacroblockRecord* mb = begin_mb(0);
    inst.ops.entropy.read_cbp_qp_residual(ctx.get());
    EXPECT_EQ(mb->cbp, 32);
    EXPECT_EQ(slice.slice_error, 0);
    const int32_t dc = (16 << 6) >> 5;
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            EXPECT_EQ(chroma_block_coeffs(ctx.get(), 0, bx, by)[0], dc);
            EXPECT_EQ(chroma_block_coeffs(ctx.get(), 1, bx, by)[0], 0);
        }
    EXPECT_EQ(chroma_block_coeffs(ctx.get(), 0, 0, 0)[kZigzag4x4Frame[1]], (-2 * 16) << 2);
    EXPECT_EQ(mb->coded_block_flags, (uint64_t{1} << kCbfChromaDcBit) | (uint64_t{1} << kCbfChromaAcBit));
    EXPECT_EQ(decode_end(), 1);
}

TEST_F(CabacSyntax, MacroblockElements) {
    // Left neighbour I_PCM with chroma mode 0, top neighbour Intra 8x8 with mode 2 and the
    // transform flag set.
    records[4].mb_type = MB_TYPE_IPCM;
    records[1].mb_type = MB_TYPE_INTRA8x8;
    records[1].intra_chroma_pred_mode = 2;
    records[1].transform_size_8x8_flag = 1;
    records[5].left_mb = &records[4];
    records[5].top_mb = &records[1];
    enc.decision(enc_mb_ctx.mb_type[0][1], 0);                  // I_NxN; left I_PCM counts
    enc.decision(enc_mb_ctx.transform_size_8x8_flag[1], 1);
    enc.decision(enc_res_ctx.intra_pred_mode[0], 1);           // predicted mode
    enc.decision(enc_res_ctx.intra_pred_mode[0], 0);           // rem 6 = 011 LSB first
    for (int b : {0, 1, 1}) enc.decision(enc_res_ctx.intra_pred_mode[1], b);
    enc.decision(enc_res_ctx.intra_chroma_pred_mode[1], 1);    // mode 3
    enc.decision(enc_res_ctx.intra_chroma_pred_mode[3], 1);
    enc.decision(enc_res_ctx.intra_chroma_pred_mode[3], 1);
    start_decoding();
    slice.CurrMbAddr = 5;
    const EntropyOps& ops = inst.ops.entropy;
    EXPECT_EQ(ops.read_mb_type(ctx.get()), 0);
    EXPECT_EQ(ops.read_transform_flag(ctx.get()), 1);
    EXPECT_EQ(ops.read_intra_mode(ctx.get()), -1);
    EXPECT_EQ(ops.read_intra_mode(ctx.get()), 6);
    EXPECT_EQ(ops.read_chroma_pred_mode(&records[5], ctx.get()), 3);
    EXPECT_EQ(decode_end(), 1);
}

TEST_F(CabacSyntax, FieldFlagAndNoEndFlagAfterTheTopMacroblock) {
    mode.MbaffFrameFlag = 1;
    neighbours[2].addr_a = 0;
    neighbours[2].avail_a = 1;
    records[0].mb_field_decoding_flag = 1;
    enc.decision(enc_mb_ctx.mb_field_decoding_flag[1], 1);
    start_decoding();
    slice.CurrMbAddr = 2;
    EXPECT_EQ(inst.ops.entropy.read_mb_field_flag(ctx.get()), 1);
    const CabacEngine before = slice.cabac;
    const int32_t pos = bs.read_pos;
    EXPECT_EQ(inst.ops.entropy.check_end_of_slice(0, ctx.get()), 0);
    EXPECT_EQ(std::memcmp(&before, &slice.cabac, sizeof before), 0);
    EXPECT_EQ(bs.read_pos, pos);
    EXPECT_EQ(decode_end(), 1);
}

// I_PCM: mb_type bins, samples from the next byte boundary, then a fresh engine whose
// contexts carry on.
TEST_F(CabacSyntax, PcmSamplesAndRestart) {
    enc.decision(enc_mb_ctx.mb_type[0][0], 1);
    enc.terminate(1);
    enc.out.align_with(0);
    std::vector<uint16_t> samples(384);
    for (int i = 0; i < 384; ++i) samples[i] = static_cast<uint16_t>(i == 5 ? 1023 : (i * 37 + 11) % 1024);
    for (uint16_t s : samples) enc.out.put(s, 10);
    enc.restart();
    // Next macroblock: its left neighbour is I_PCM.
    enc.decision(enc_mb_ctx.mb_type[0][1], 0);
    start_decoding();
    slice.CurrMbAddr = 0;
    records[0].mb_field_decoding_flag = 0;
    EXPECT_EQ(inst.ops.entropy.read_mb_type(ctx.get()), kMbTypeIPcm);
    records[0].mb_type = MB_TYPE_IPCM;
    inst.ops.entropy.read_pcm_samples(&bs, ctx.get());
    EXPECT_EQ(slice.cabac.codIRange, 510u);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) EXPECT_EQ(pic.y16[r * 64 + c], samples[16 * r + c]);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(pic.cb16[r * 32 + c], samples[256 + 8 * r + c]);
            EXPECT_EQ(pic.cr16[r * 32 + c], samples[320 + 8 * r + c]);
        }
    EXPECT_EQ(pic.y8[5], 255);
    slice.CurrMbAddr = 1;
    records[1].left_mb = &records[0];
    EXPECT_EQ(inst.ops.entropy.read_mb_type(ctx.get()), 0);
    EXPECT_EQ(decode_end(), 1);
}

// ---------------------------------------------------------------------------------------
// Damaged slices through the exported interface: nothing may crash, hang or leave a buffer
// (the sanitizer build checks the last two).

// Offsets of the slice start codes of a coded frame.
std::vector<size_t> start_codes(const uint8_t* frame, size_t size, size_t from) {
    std::vector<size_t> out;
    for (size_t i = from; i + 4 <= size; ++i)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 0 && frame[i + 3] == 1) out.push_back(i);
    return out;
}

enum class Damage { AllOnes, AllZero, BitFlips, Truncated };

void decode_damaged(int mode, Damage damage) {
    const std::vector<std::string> names = corpus::file_names(mode);
    ASSERT_FALSE(names.empty());
    corpus::File file = corpus::load(names.front());
    void* h = TavlinOpenDecoder(static_cast<CompressionType>(mode), 4);
    ASSERT_NE(h, nullptr);
    const DecoderInstance* inst = static_cast<DecoderInstance*>(h);
    std::vector<uint8_t> frame(file.frame(0), file.frame(0) + file.coded_frame_size);
    const std::vector<size_t> starts = start_codes(frame.data(), frame.size() - 256, inst->mode->slice_scan_start);
    uint32_t rng = 12345;
    auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
    for (size_t s = 0; s < starts.size(); ++s) {
        const size_t begin = starts[s] + 4 + 12;  // keep the NAL header and the slice header
        const size_t end = s + 1 < starts.size() ? starts[s + 1] : frame.size() - 256;
        for (size_t i = begin; i < end; ++i) {
            switch (damage) {
            case Damage::AllOnes: frame[i] = 0xFF; break;
            case Damage::AllZero: frame[i] = 0x00; break;
            case Damage::BitFlips:
                if (next() % 64 == 0) frame[i] ^= static_cast<uint8_t>(1u << (next() >> 29));
                break;
            case Damage::Truncated:
                if (i >= begin + (end - begin) / 3) frame[i] = 0;
                break;
            }
        }
    }
    std::vector<uint8_t> out(static_cast<size_t>(inst->geometry.output_width) * inst->geometry.output_height * 4);
    for (int format : {0, 2}) {
        const int r = TavlinDecodeAFrame(h, frame.data(), out.data(), format, format == 2 ? 8 : 10);
        EXPECT_TRUE(r == 0 || r == 1);
    }
    TavlinCloseDecoder(h);
}

class CabacDamaged : public ::testing::TestWithParam<int> {};

TEST_P(CabacDamaged, NeverCrashes) {
    SKIP_WITHOUT_CORPUS();
    for (Damage d : {Damage::AllOnes, Damage::AllZero, Damage::BitFlips, Damage::Truncated}) {
        SCOPED_TRACE(static_cast<int>(d));
        decode_damaged(GetParam(), d);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CabacDamaged, ::testing::Values(1, 8));

// ---------------------------------------------------------------------------------------
// Corpus slices parse to their exact end: every slice decodes all its macroblocks without a
// code and its end_of_slice_flag is read on the last byte of the RBSP.
TEST(CabacCorpusParse, SlicesEndOnTheirLastByte) {
    SKIP_WITHOUT_CORPUS();
    for (int mode : kCabacModes) {
        for (const std::string& name : corpus::file_names(mode)) {
            corpus::File file = corpus::load(name);
            void* h = TavlinOpenDecoder(static_cast<CompressionType>(mode), 2);
            ASSERT_NE(h, nullptr);
            const DecoderInstance* inst = static_cast<DecoderInstance*>(h);
            std::vector<uint8_t> out(static_cast<size_t>(inst->geometry.output_width) * inst->geometry.output_height * 4);
            for (int f = 0; f < file.frame_count(); ++f) {
                const int r = TavlinDecodeAFrame(h, file.frame(f), out.data(), 0, 10);
                EXPECT_EQ(r, 0) << name << " frame " << f << " error " << inst->call.error_code;
                for (int s = 0; s < kSliceCount; ++s) {
                    const SliceContext& sl = inst->pool->slices[s];
                    EXPECT_EQ(sl.slice_error, 0) << name << " frame " << f << " slice " << s;
                    EXPECT_EQ(sl.CurrMbAddr, (s + 1) * inst->mode->MbsPerSlice) << name << " frame " << f << " slice " << s;
                    const int32_t bit = 8 * sl.bitstream->read_pos - sl.cabac.cabac_lookahead_bits;
                    EXPECT_EQ((bit + 7) / 8, sl.bitstream->rbsp_len) << name << " frame " << f << " slice " << s;
                }
            }
            TavlinCloseDecoder(h);
        }
    }
}

}  // namespace
