// CAVLC macroblock layer: code tables, levels, residual blocks, QP, chroma DC, nC, I_PCM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/lifecycle.h"
#include "bit_writer.h"
#include "cavlc/cavlc.h"
#include "cavlc/cavlc_block.h"
#include "cavlc/cavlc_nc.h"
#include "cavlc/cavlc_residual.h"
#include "cavlc/cavlc_vlc.h"
#include "common/cpu_features.h"
#include "frame/image.h"
#include "mb/neighbours.h"
#include "recon/pcm.h"
#include "tables/h264_tables.h"
#include "tables/stream_modes.h"

namespace {

// The coefficients of one block by scan position, as the block reader stores them.
struct BlockSink {
    int32_t coeff[16] = {};
    int stores = 0;
    void operator()(int p, int32_t level) {
        ASSERT_GE(p, 0);
        ASSERT_LT(p, 16);
        coeff[p] = level;
        ++stores;
    }
    void store_if(bool keep, int p, int32_t level) {
        if (keep) (*this)(p, level);
    }
    void clear() { std::memset(coeff, 0, sizeof coeff); }
};

constexpr int kMode = 35;  // 1920x1080 progressive 4:2:2 CAVLC

// A decoder instance without worker pool, with one slice over a hand-built RBSP.
class CavlcTest : public ::testing::Test {
protected:
    DecoderInstance inst{};
    SliceBitstream bs{};
    SliceContext slice{};
    WorkerContext ctx{};
    std::vector<uint8_t> buffer;

    void SetUp() override {
        prepare_instance(&inst, *find_stream_mode(kMode), detect_cpu_features());
        ASSERT_EQ(alloc_frame_tables(&inst), 1);
        inst.call_kernels = select_call_kernels(inst.kernels, *inst.mode, 0, 10);
        fill_frame_neighbours();
        ctx.instance = &inst;
        ctx.mode = inst.mode;
        ctx.tables = &inst.tables;
        ctx.slice = &slice;
        ctx.scaling = inst.scaling;
        slice.bitstream = &bs;
        slice.CurrMbAddr = 0;
    }
    void TearDown() override { free_frame_tables(&inst); }

    // Static neighbours of a progressive picture with its ten fixed slices.
    void fill_frame_neighbours() {
        const int w = inst.mode->PicWidthInMbs;
        for (int n = 0; n < inst.mode->PicSizeInMbs; ++n) {
            NeighbourEntry& e = inst.tables.mb_neighbours[n];
            const int x = n % w;
            const auto same = [&](int a) { return a >= 0 && a / inst.mode->MbsPerSlice == n / inst.mode->MbsPerSlice; };
            e.luma_x = static_cast<uint16_t>(16 * x);
            e.luma_y = static_cast<uint16_t>(16 * (n / w));
            e.addr_a = static_cast<uint16_t>(n - 1);
            e.addr_b = static_cast<uint16_t>(n - w);
            e.avail_a = same(n - 1) && x != 0;
            e.avail_b = same(n - w);
        }
    }

    void load(const BitWriter& w, int start_bit = 0) {
        buffer = w.bytes;
        buffer.resize(buffer.size() + kRbspPadding, 0);
        bs.rbsp_buffer = buffer.data();
        bs.rbsp_capacity = static_cast<int32_t>(buffer.size());
        bs.rbsp_len = static_cast<int32_t>(w.bytes.size());
        bs.bit_pos = start_bit;
        slice.slice_coded_size = bs.rbsp_len;
        slice.bit_cache = 0;
        slice.bit_cache_bits = 0;
        slice.slice_error = 0;
    }

    const EntropyOps& ops() const { return cavlc_entropy_ops(); }
    MacroblockRecord* mb() { return inst.tables.mb_records + slice.CurrMbAddr; }
    uint8_t* counts(int addr) { return inst.tables.total_coeff_map + addr * kCountsPerMb; }

    // The residual of the current macroblock, with the bits before it already consumed.
    void read_residual() {
        std::memset(ctx.luma_coeffs, 0, sizeof ctx.luma_coeffs);
        std::memset(ctx.chroma_coeffs, 0, sizeof ctx.chroma_coeffs);
        ops().prepare_mb(&ctx);
        ops().read_cbp_qp_residual(&ctx);
    }
};

// Every codeword of every list decodes to its value and length, whatever bits follow.
TEST(CavlcVlc, EveryCodewordDecodes) {
    const CavlcTables& t = cavlc_tables();
    struct List {
        const char* name;
        const VlcTable* table;
        const CoeffTokenCode* tokens;
        const RunCode* runs;
        int count;
    };
    const List lists[] = {
        {"nC 0", &t.coeff_token[0], kCoeffTokenNc0, nullptr, 62},
        {"nC 2", &t.coeff_token[1], kCoeffTokenNc2, nullptr, 62},
        {"nC 4", &t.coeff_token[2], kCoeffTokenNc4, nullptr, 62},
        {"nC -2", &t.coeff_token_chroma_dc, kCoeffTokenChromaDc422, nullptr, 30},
        {"tz 1", &t.total_zeros[0], nullptr, kTotalZeros4x4_1, 16},
        {"tz 2", &t.total_zeros[1], nullptr, kTotalZeros4x4_2, 15},
        {"tz 7", &t.total_zeros[6], nullptr, kTotalZeros4x4_7, 10},
        {"tz 11", &t.total_zeros[10], nullptr, kTotalZeros4x4_11, 6},
        {"tz 15", &t.total_zeros[14], nullptr, kTotalZeros4x4_15, 2},
        {"dc tz 1", &t.total_zeros_chroma_dc[0], nullptr, kTotalZerosChromaDc422_1, 8},
        {"dc tz 4", &t.total_zeros_chroma_dc[3], nullptr, kTotalZerosChromaDc422_4, 5},
        {"dc tz 7", &t.total_zeros_chroma_dc[6], nullptr, kTotalZerosChromaDc422_7, 2},
        {"run 1", &t.run_before[0], nullptr, kRunBefore_1, 2},
        {"run 6", &t.run_before[5], nullptr, kRunBefore_6, 7},
        {"run >6", &t.run_before[6], nullptr, kRunBefore_7, 15},
    };
    const uint32_t tails[] = {0, 0xffffffffu, 0x5a5a5a5au};
    for (const List& l : lists) {
        for (int i = 0; i < l.count; ++i) {
            const int len = l.tokens ? l.tokens[i].length : l.runs[i].length;
            const uint32_t code = l.tokens ? l.tokens[i].code : l.runs[i].code;
            const int value = l.tokens ? (l.tokens[i].total_coeff << 2) | l.tokens[i].trailing_ones : l.runs[i].value;
            for (uint32_t tail : tails) {
                const uint32_t window = (code << (32 - len)) | (tail >> len);
                const VlcEntry e = vlc_lookup(*l.table, window);
                EXPECT_EQ(e.length, len) << l.name << " entry " << i;
                EXPECT_EQ(e.value, value) << l.name << " entry " << i;
            }
        }
    }
    for (const CoeffTokenCode& c : kCoeffTokenNc8) {
        const VlcEntry e = flc_lookup(t.coeff_token_flc, static_cast<uint32_t>(c.code) << 26);
        EXPECT_EQ(e.length, 6);
        EXPECT_EQ(e.value, (c.total_coeff << 2) | c.trailing_ones);
    }
}

// The 3-bit run_before tables of zerosLeft 1..6 decode every window as the full tables do, and
// every window starts with a codeword (the block reader does not check them).
TEST(CavlcVlc, ShortRunBeforeTablesMatchTheFullOnes) {
    const CavlcTables& t = cavlc_tables();
    for (int zeros_left = 1; zeros_left <= 6; ++zeros_left)
        for (uint32_t w = 0; w < 8; ++w) {
            const VlcEntry full = vlc_lookup(t.run_before[zeros_left - 1], w << 29);
            const VlcEntry e = t.run_before_short[zeros_left][w];
            EXPECT_NE(e.length, 0) << zeros_left << " " << w;
            EXPECT_EQ(e.length, full.length) << zeros_left << " " << w;
            EXPECT_EQ(e.value, full.value) << zeros_left << " " << w;
            EXPECT_LE(e.value, zeros_left) << zeros_left << " " << w;
        }
}

// No total_zeros of a 4x4 list or a 4:2:2 chroma DC block places a coefficient beyond the
// block (the block reader checks this for chroma AC blocks only), over every 9-bit window.
TEST(CavlcVlc, TotalZerosStayInsideTheirBlocks) {
    const CavlcTables& t = cavlc_tables();
    for (uint32_t w = 0; w < 512; ++w) {
        const uint64_t cache = static_cast<uint64_t>(w) << 55;
        for (int tc = 1; tc < 16; ++tc) {
            const VlcEntry e = total_zeros_lookup(t, tc, cache);
            EXPECT_LE(tc + e.value, 16) << tc << " " << w;
        }
        for (int tc = 1; tc < 8; ++tc) {
            const VlcEntry e = vlc_lookup(t.total_zeros_chroma_dc[tc - 1], w << 23);
            EXPECT_LE(tc + e.value, 8) << tc << " " << w;
        }
    }
}

// The two-run table of zerosLeft 0..6 gives, for every 6-bit window, the run the full table of
// zerosLeft decodes, then the run the full table of the zerosLeft it leaves decodes from the
// bits after it (none, from no bits, once no zeros are left); the half-pair table the first alone.
TEST(CavlcVlc, RunBeforePairsMatchTwoFullLookUps) {
    const CavlcTables& t = cavlc_tables();
    const auto full = [&](int zeros_left, uint32_t window) {
        return zeros_left ? vlc_lookup(t.run_before[zeros_left - 1], window) : VlcEntry{0, 0};
    };
    for (int zeros_left = 0; zeros_left <= 6; ++zeros_left)
        for (uint32_t w = 0; w < 64; ++w) {
            const uint32_t window = w << 26;
            const VlcEntry first = full(zeros_left, window);
            const VlcEntry second = full(zeros_left - first.value, window << first.length);
            const RunPair e = t.run_before_pair[1][zeros_left][w];
            EXPECT_EQ(e.step1, 1 + first.value) << zeros_left << " " << w;
            EXPECT_EQ(e.step2, 1 + second.value) << zeros_left << " " << w;
            EXPECT_EQ(e.runs, first.value + second.value) << zeros_left << " " << w;
            EXPECT_EQ(e.length, first.length + second.length) << zeros_left << " " << w;
            const RunPair half = t.run_before_pair[0][zeros_left][w];
            EXPECT_EQ(half.step1, 1 + first.value) << zeros_left << " " << w;
            EXPECT_EQ(half.step2, 0) << zeros_left << " " << w;
            EXPECT_EQ(half.runs, first.value) << zeros_left << " " << w;
            EXPECT_EQ(half.length, first.length) << zeros_left << " " << w;
        }
}

// The joint coeff_token and sign flag tables hold exactly the tokens below TotalCoeff 16 whose
// code and flags fit in their bits, decoded as the token tables and the flags that follow give,
// with the level table row of the block's first level.
TEST(CavlcVlc, TokenAndSignTablesMatchTheTokenTables) {
    const CavlcTables& t = cavlc_tables();
    for (int c = 0; c < kTokenClasses; ++c)
        for (uint32_t w = 0; w < (1u << kTokenTableBits); ++w) {
            const uint32_t window = w << (32 - kTokenTableBits);
            const VlcEntry token = c == kTokenNc8        ? flc_lookup(t.coeff_token_flc, window)
                                   : c == kTokenChromaDc ? vlc_lookup(t.coeff_token_chroma_dc, window)
                                                         : vlc_lookup(t.coeff_token[c], window);
            const int t1 = token.value & 3;
            const int tc = token.value >> 2;
            const bool held = token.length != 0 && token.length + t1 <= kTokenTableBits && tc < 16;
            const TokenEntry e = t.token_and_signs[c][w];
            ASSERT_EQ(e.length != 0, held) << c << " " << w;
            if (!held) continue;
            EXPECT_EQ(e.total_coeff, tc) << c << " " << w;
            EXPECT_EQ(e.trailing_ones, t1) << c << " " << w;
            EXPECT_EQ(e.length, token.length + t1) << c << " " << w;
            EXPECT_EQ(token_entry_signs(e), ((window << token.length) >> 29) & (7u << (3 - t1)) & 7u) << c << " " << w;
            // suffixLength 1 for more than ten coefficients with fewer than three trailing ones,
            // the first level raised (rows 7, 8) when TrailingOnes is below 3.
            EXPECT_EQ(token_entry_level_row(e), (t1 == 3 ? 0 : tc > 10 ? 8 : 7) << kLevelTableBits) << c << " " << w;
        }
}

// total_zeros never places a coefficient beyond a 16-coefficient or chroma DC block (the block
// reader checks only the 15-coefficient chroma AC blocks against their size), and the directly
// indexed 4x4 lists decode every window as the leading-zero indexed ones.
TEST(CavlcVlc, TotalZerosStayInsideTheBlock) {
    const CavlcTables& t = cavlc_tables();
    for (int tc = 1; tc < 16; ++tc)
        for (uint32_t w = 0; w < 512; ++w) {
            const uint32_t window = w << 23 | 0x5a5a5au;
            const VlcEntry direct = total_zeros_lookup(t, tc, static_cast<uint64_t>(window) << 32);
            const VlcEntry full = vlc_lookup(t.total_zeros[tc - 1], window);
            EXPECT_EQ(direct.length, full.length) << tc << " " << w;
            EXPECT_EQ(direct.value, full.value) << tc << " " << w;
        }
    for (int tc = 1; tc < 16; ++tc)
        for (const VlcEntry& e : t.total_zeros[tc - 1].entries) EXPECT_LE(tc + e.value, 16) << tc;
    for (int tc = 1; tc < 8; ++tc)
        for (const VlcEntry& e : t.total_zeros_chroma_dc[tc - 1].entries) EXPECT_LE(tc + e.value, 8) << tc;
}

TEST(CavlcVlc, BitPatternsWithoutCodeword) {
    const CavlcTables& t = cavlc_tables();
    EXPECT_EQ(vlc_lookup(t.coeff_token[0], 0x00000000u).length, 0);  // 16 zeros and more
    EXPECT_EQ(vlc_lookup(t.coeff_token[0], 0x00008000u).length, 0);  // 0000 0000 0000 0001
    EXPECT_EQ(vlc_lookup(t.coeff_token[1], 0x00010000u).length, 0);  // 15 zeros, then 1
    EXPECT_EQ(vlc_lookup(t.coeff_token_chroma_dc, 0x00000000u).length, 0);
    EXPECT_EQ(flc_lookup(t.coeff_token_flc, 0x2u << 26).length, 0);      // 000010
    EXPECT_EQ(vlc_lookup(t.total_zeros[0], 0x00000000u).length, 0);      // 9 zeros
    EXPECT_EQ(vlc_lookup(t.run_before[6], 0x00000000u).length, 0);       // 11 zeros
}

// Levels after the trailing ones, with the escapes of clause 9.2.2.1.
TEST_F(CavlcTest, LevelEscapes) {
    struct Case {
        const char* name;
        int tc, t1;
        std::string bits;
        std::vector<int32_t> levels;  // level[t1..tc-1]
        int consumed;
    };
    const std::string z14(14, '0'), z15(15, '0'), z16(16, '0'), z21(21, '0');
    std::string ones_after_escape;
    for (int i = 0; i < 10; ++i) ones_after_escape += "1 00";  // suffixLength 2: level 1
    const Case cases[] = {
        {"prefix 14, suffixLength 0, first level +2", 1, 0, z14 + "1 0101", {-11}, 19},
        {"prefix 14, suffixLength 0, after three trailing ones", 4, 3, z14 + "1 0101", {-10}, 19},
        {"prefix 15, suffixLength 0", 4, 3, z15 + "1 000000000011", {-17}, 28},
        {"prefix 16 escape", 4, 3, z16 + "1 0000000000010", {2065}, 30},
        {"prefix 21, the longest code", 4, 3, z21 + "1 000000000000000000", {129040}, 40},
        {"prefix 15, suffixLength 1, then suffixLength 2", 11, 0, z15 + "1 000000000001" + ones_after_escape,
         {-17, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 58},
        {"suffixLength increments", 4, 0, "0001 00001 0 0001 11 1 101", {-3, 5, -8, -3}, 20},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.put(c.bits).put(0xffffffff, 32);
        load(w);
        CavlcReader r = load_reader(&slice);
        int32_t level[16] = {};
        ASSERT_TRUE(read_levels(r, c.tc, c.t1, level)) << c.name;
        EXPECT_EQ(std::vector<int32_t>(level + c.t1, level + c.tc), c.levels) << c.name;
        EXPECT_EQ(reader_bit_pos(r), c.consumed) << c.name;
        EXPECT_EQ(slice.slice_error, 0) << c.name;
    }
}

// Every level table entry decodes as the bit-wise level decoder does: same level, same bits
// consumed, same next suffixLength; codes too long for the table are left to it.
TEST_F(CavlcTest, LevelTablesMatchBitwiseDecoding) {
    const CavlcTables& t = cavlc_tables();
    int held = 0;
    for (int row = 0; row < kLevelRows; ++row)
        for (uint32_t w = 0; w < (1u << kLevelTableBits); ++w) {
            const uint32_t e = t.level[(row << kLevelTableBits) | w];
            if (level_entry_length(e) == 0) {
                EXPECT_EQ(e, 0u) << row << " " << w;
                continue;
            }
            ++held;
            const int bump = row >= kFirstLevelRow ? 2 : 0;
            BitWriter bits;
            bits.put(w, kLevelTableBits).put(0x5a5a5a5a, 32);
            load(bits);
            CavlcReader r = load_reader(&slice);
            reader_ensure(r, 24);
            int suffix_length = bump ? row - kFirstLevelRow : row;
            int32_t level = 0;
            ASSERT_TRUE(read_level_bitwise(r, suffix_length, bump, level));
            EXPECT_EQ(level_entry_level(e), level) << row << " " << w;
            EXPECT_EQ(level_entry_length(e), reader_bit_pos(r)) << row << " " << w;
            EXPECT_EQ(level_entry_next_row(e), static_cast<uint32_t>(suffix_length) << kLevelTableBits)
                << row << " " << w;
        }
    EXPECT_GT(held, 1000);
}

TEST_F(CavlcTest, OverlongLevelPrefixEndsBlock) {
    for (int zeros : {22, 40, 200}) {
        // nC 0: TotalCoeff 2 with TrailingOnes 1 (0001 00), its sign, then the second level.
        BitWriter v;
        v.put("000100").put("0").put_zeros(zeros).put("1").put(0, 32);
        load(v);
        CavlcReader r = load_reader(&slice);
        BlockSink sink;
        EXPECT_EQ(read_coeff_block<16>(r, read_coeff_token(r, 0), sink), 0) << zeros;
        EXPECT_EQ(slice.slice_error, ERR_COEFF_TOKEN) << zeros;
        slice.slice_error = 0;
    }
}

// coeff_token, TotalCoeff limits, total_zeros and damaged blocks.
TEST_F(CavlcTest, ResidualBlocks) {
    std::string levels16, levels15;
    for (int i = 0; i < 16; ++i) levels16 += "10";  // suffixLength 1, level_prefix 0
    levels15 = levels16.substr(2);
    struct Case {
        const char* name;
        int nC, max;
        std::string bits;
        int tc;
        std::vector<int32_t> levels, runs;  // lowest frequency first
        int consumed;
        int32_t error;
    };
    const Case cases[] = {
        {"no codeword: empty, nothing consumed", 0, 16, "0000000000000000", 0, {}, {}, 0, ERR_COEFF_TOKEN},
        {"TotalCoeff 0", 0, 16, "1", 0, {}, {}, 1, 0},
        {"one trailing one with total_zeros 3", 0, 16, "01 1 0011", 1, {-1}, {3}, 7, 0},
        {"runs from the highest frequency down", 0, 16, "00000111 001 10 100 01", 2, {1, 3}, {1, 2}, 18, 0},
        {"TotalCoeff 16 reads no total_zeros", 8, 16, "111100" + levels16, 16, {}, {}, 38, 0},
        {"TotalCoeff 15 of 15 reads no total_zeros", 8, 15, "111000" + levels15, 15, {}, {}, 36, 0},
        {"TotalCoeff 16 in a 15-coefficient block", 8, 15, "111100", 0, {}, {}, 6, ERR_COEFF_TOKEN},
        {"total_zeros beyond a 15-coefficient block", 0, 15, "01 0 000000001", 0, {}, {}, 3, ERR_COEFF_TOKEN},
        {"total_zeros without codeword", 0, 16, "01 0 000000000", 0, {}, {}, 3, ERR_COEFF_TOKEN},
        {"run_before beyond zerosLeft after a stored level", 0, 16, "00011 000 011 111 00001", 0, {}, {}, 14,
         ERR_COEFF_TOKEN},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.put(c.bits).put(0, 32);
        load(w);
        CavlcReader r = load_reader(&slice);
        BlockSink sink;
        const VlcEntry token = read_coeff_token(r, c.nC);
        const int tc = c.max == 16 ? read_coeff_block<16>(r, token, sink) : read_coeff_block<15>(r, token, sink);
        EXPECT_EQ(tc, c.tc) << c.name;
        EXPECT_EQ(reader_bit_pos(r), c.consumed) << c.name;
        EXPECT_EQ(slice.slice_error, c.error) << c.name;
        int32_t expected[16] = {};
        for (int j = 0, pos = -1; j < static_cast<int>(c.levels.size()); ++j) {
            pos += c.runs[j] + 1;
            expected[pos] = c.levels[j];
        }
        if (tc == 16 || tc == 15) {
            for (int j = 0; j < tc - 1; ++j) expected[j] = 1;
            expected[tc - 1] = 2;  // first parsed: +2 as TrailingOnes < 3
        }
        for (int j = 0; j < 16; ++j) EXPECT_EQ(sink.coeff[j], expected[j]) << c.name << " " << j;
    }
}

TEST(CavlcQp, WrapAndChromaQp) {
    EXPECT_EQ(wrap_qp_y(51, 1), -12);
    EXPECT_EQ(wrap_qp_y(-12, -1), 51);
    EXPECT_EQ(wrap_qp_y(20, 31), 51);
    EXPECT_EQ(wrap_qp_y(20, -32), -12);
    EXPECT_EQ(chroma_qp_prime(52, 3), 39 + 12);   // qPI 51 -> QPC 39
    EXPECT_EQ(chroma_qp_prime(-23, 3), 0);        // qPI -12
    EXPECT_EQ(chroma_qp_prime(26, 3), 29 + 12);   // qPI 29 below the table
    EXPECT_EQ(chroma_qp_prime(27, 3), 29 + 12);   // qPI 30 -> 29
}

// mb_qp_delta through the macroblock layer: wrap-around, range limit, cbp 0.
TEST_F(CavlcTest, MbQpDelta) {
    struct Case {
        int32_t qp, delta, expected_qp, error;
    };
    const Case cases[] = {{51, 1, -12, 0}, {-12, -1, 51, 0}, {30, -5, 25, 0}, {30, 32, 30, ERR_SLICE_QP}, {30, -33, 30, ERR_SLICE_QP}};
    for (const Case& c : cases) {
        BitWriter w;
        w.ue(29).se(c.delta).put("1111");  // cbp 1: four empty luma 4x4 lists
        load(w);
        slice.QPY = c.qp;
        read_residual();
        EXPECT_EQ(slice.QPY, c.expected_qp) << c.qp << " " << c.delta;
        EXPECT_EQ(mb()->qp, c.expected_qp);
        EXPECT_EQ(mb()->cbp, 1);
        EXPECT_EQ(slice.slice_error, c.error);
        EXPECT_EQ(bs.bit_pos, w.bit_count);
    }
    // coded_block_pattern 0: no mb_qp_delta, all counts 0.
    std::memset(counts(0), 9, kCountsPerMb);
    BitWriter w;
    w.ue(3).put("1");
    load(w);
    slice.QPY = 40;
    read_residual();
    EXPECT_EQ(bs.bit_pos, 5);
    EXPECT_EQ(slice.QPY, 40);
    EXPECT_EQ(mb()->qp, 40);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(counts(0)[i], 0);
}

// Coefficients land at the 8x8 scan position 4k + i of their list (frame and field scan),
// chroma AC at its 4x4 scan position, dequantised; counts go to total_coeff_map.
TEST_F(CavlcTest, CoefficientPlacementAndScaling) {
    for (int field = 0; field <= 1; ++field) {
        BitWriter w;
        w.ue(42 /* cbp 33: luma block 0, chroma AC */).se(0);
        w.put("01 0 011");  // list 0: +1 at k = 1 -> 8x8 scan position 4
        w.put("01 1 1");    // list 1: -1 at k = 0 -> position 1 (nC 1 from list 0)
        w.put("1 1");       // lists 2, 3 empty
        w.put("1 1");       // chroma DC of Cb and Cr empty
        w.put("01 0 1");    // Cb AC block 0: +1 at scan position 1
        for (int i = 0; i < 15; ++i) w.put("1");
        load(w);
        slice.QPY = 28;
        mb()->mb_field_decoding_flag = field;
        read_residual();
        mb()->mb_field_decoding_flag = 0;
        ASSERT_EQ(slice.slice_error, 0);
        EXPECT_EQ(bs.bit_pos, w.bit_count);
        EXPECT_EQ(mb()->cbp, 33);

        const uint8_t* scan8 = field ? kFieldScan8x8 : kZigzag8x8Frame;
        const uint8_t* scan4 = field ? kFieldScan4x4 : kZigzag4x4Frame;
        const int qp = 28 + 12, per = qp / 6;  // 40: per 6, rem 4
        const int32_t* ls8 = inst.scaling.level_scale_8x8[qp % 6];
        for (int k = 0; k < 256; ++k) {
            int32_t expected = 0;
            if (k == scan8[4]) expected = ls8[k] << (per - 6);
            if (k == scan8[1]) expected = -(ls8[k] << (per - 6));
            EXPECT_EQ(ctx.luma_coeffs[k], expected) << "field " << field << " k " << k;
        }
        const int qpc = chroma_qp_prime(28, inst.mode->chroma_qp_index_offset);  // QP'C 42: per 7, rem 0
        const int32_t* cb0 = chroma_block_coeffs(&ctx, 0, 0, 0);
        for (int k = 0; k < 16; ++k) {
            const int32_t expected = k == scan4[1] ? inst.scaling.level_scale_4x4[0][qpc % 6][k] << (qpc / 6 - 4) : 0;
            EXPECT_EQ(cb0[k], expected) << "field " << field << " k " << k;
        }
        const uint8_t expected_counts[32] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(counts(0), expected_counts, 32), 0);
    }
}

// The 2x4 chroma DC transform against the matrix product A4 c A2, and the DC scaling on both
// sides of per = 4.
TEST(CavlcChromaDc, TransformAndScaling) {
    const int a4[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    const int32_t c[2][4] = {{5, -3, 0, 7}, {2, 0, -1, 4}};
    int32_t dc[2][4];
    chroma_dc_422(c, 36, 1, dc);  // per 6: dcC = f
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 2; ++col) {
            int32_t f = 0;
            for (int k = 0; k < 4; ++k) f += a4[row][k] * (c[0][k] + (col ? -c[1][k] : c[1][k]));
            EXPECT_EQ(dc[col][row], f) << row << " " << col;
        }
    struct Case {
        int qp_dc;
        int32_t f, L, expected;
    };
    const Case cases[] = {
        {27, 1, 18, (18 + 2) >> 2},         // per 4
        {29, -3, 23, (-69 + 2) >> 2},       // per 4, negative
        {30, 1, 16, (16 * 2 + 2) >> 2},     // per 5
        {23, 1, 29, (29 + 4) >> 3},         // per 3
        {23, -1, 29, (-29 + 4) >> 3},       // per 3, negative
        {0, 5, 16, (80 + 32) >> 6},         // per 0
        {54, 7, 25, 7 * 25 << 3},           // per 9
    };
    for (const Case& k : cases) {
        const int32_t one[2][4] = {{k.f, 0, 0, 0}, {0, 0, 0, 0}};  // f = k.f in all eight blocks
        chroma_dc_422(one, k.qp_dc, k.L, dc);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(dc[i / 4][i % 4], k.expected) << k.qp_dc << " " << k.f;
    }
}

// A chroma DC block through the macroblock layer: scan placement and scaling.
TEST_F(CavlcTest, ChromaDcBlock) {
    // QPY 9 with chroma_qp_index_offset 3: QP'C 24, qP,DC 27 (per 4, rem 3).
    struct Case {
        const char* name;
        std::string cb_bits;
        int32_t sign_col1;  // dcC of column-1 blocks relative to column 0
    };
    const Case cases[] = {
        {"level 1 at position 0", "01 0 1", 1},
        {"level 1 at position 2, column 1 of row 0", "01 0 011", -1},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.ue(16 /* cbp 16 */).se(0).put(c.cb_bits).put("1");
        load(w);
        slice.QPY = 9;
        read_residual();
        ASSERT_EQ(slice.slice_error, 0) << c.name;
        EXPECT_EQ(bs.bit_pos, w.bit_count) << c.name;
        const int32_t L = inst.scaling.level_scale_4x4[0][3][0];
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 2; ++bx) {
                const int32_t expected = ((bx ? c.sign_col1 * L : L) + 2) >> 2;
                EXPECT_EQ(chroma_block_coeffs(&ctx, 0, bx, by)[0], expected) << c.name;
                EXPECT_EQ(chroma_block_coeffs(&ctx, 1, bx, by)[0], 0) << c.name;
            }
        for (int i = 16; i < 32; ++i) EXPECT_EQ(counts(0)[i], 0);
    }
}

TEST_F(CavlcTest, ChromaDcTokenWithoutCodeword) {
    BitWriter w;
    w.ue(16).se(0).put_zeros(16).put("1").put(0xffff, 16);
    load(w);
    slice.QPY = 20;
    read_residual();
    EXPECT_EQ(slice.slice_error, ERR_CHROMA_DC_TOKEN);
    for (int i = 0; i < 512; ++i) EXPECT_EQ(ctx.chroma_coeffs[i], 0);
}

// nC from neighbouring counts: I_PCM neighbours count 16, slice edges are unavailable.
TEST_F(CavlcTest, NcNeighbours) {
    const int w = inst.mode->PicWidthInMbs;
    const int addr = w + 1;  // left: w, top: 1, both in slice 0
    std::memset(counts(w), 16, 32);
    std::memset(counts(1), 16, 32);
    std::memset(counts(addr), 0, 32);
    slice.CurrMbAddr = addr;
    ops().prepare_mb(&ctx);
    const int32_t* luma = inst.tables.nc_neighbours[0] + addr * kNcEntriesPerMb;
    const int32_t* chroma = inst.tables.nc_neighbours[1] + addr * kNcEntriesPerMb;
    EXPECT_EQ(nc_of_block(luma, inst.tables.total_coeff_map, 0), 16);
    EXPECT_EQ(nc_of_block(chroma, inst.tables.total_coeff_map + kChromaCountOffset, 0), 16);
    EXPECT_EQ(nc_of_block(chroma, inst.tables.total_coeff_map + kChromaCountOffset, 8), 16);
    EXPECT_EQ(nc_of_block(luma, inst.tables.total_coeff_map, luma4x4_blk_idx(1, 0)), 8);  // top 16, left 0
    EXPECT_EQ(nc_of_block(luma, inst.tables.total_coeff_map, luma4x4_blk_idx(0, 3)), 8);  // left 16, top 0
    EXPECT_EQ(nc_of_block(luma, inst.tables.total_coeff_map, luma4x4_blk_idx(3, 3)), 0);

    // The first macroblock of slice 1 has no neighbours although the picture has them.
    const int first = inst.mode->MbsPerSlice;  // mid-row: left and top exist in slice 0
    std::memset(counts(first - 1), 16, 32);
    std::memset(counts(first - w), 16, 32);
    slice.CurrMbAddr = first;
    ops().prepare_mb(&ctx);
    const int32_t* first_luma = inst.tables.nc_neighbours[0] + first * kNcEntriesPerMb;
    const int32_t* first_chroma = inst.tables.nc_neighbours[1] + first * kNcEntriesPerMb;
    EXPECT_EQ(first_luma[0] & 0x33, 0);          // top edge: blocks 0, 1, 4, 5
    EXPECT_EQ(first_luma[0] & 0x05050000, 0);    // left edge: blocks 0, 2, 8, 10
    EXPECT_NE(first_luma[0] & (1 << 2), 0);      // block 2 sees block 0 above it
    EXPECT_EQ(nc_of_block(first_luma, inst.tables.total_coeff_map, 0), 0);
    EXPECT_EQ(nc_of_block(first_chroma, inst.tables.total_coeff_map + kChromaCountOffset, 0), 0);
}

// I_PCM: alignment, 512 samples of 10 bits, the cache emptied.
TEST_F(CavlcTest, PcmSamples) {
    for (int start : {0, 3, 8}) {
        BitWriter w;
        w.put_zeros(start);
        w.align_with(0);
        for (int i = 0; i < 512; ++i) w.put((i * 37 + 5) & 0x3ff, 10);
        w.put(0xff, 8);
        load(w, start);
        slice.bit_cache = 0xdeadbeef;
        slice.bit_cache_bits = 7;
        slice.CurrMbAddr = 0;
        ops().read_pcm_samples(&bs, &ctx);
        const int aligned = (start + 7) & ~7;
        EXPECT_EQ(bs.bit_pos, aligned + 5120) << start;
        EXPECT_EQ(slice.bit_cache, 0u);
        EXPECT_EQ(slice.bit_cache_bits, 0);
        const PicturePlanes* pic = &inst.picture;
        for (int r = 0; r < 16; ++r)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(pic->y16[r * inst.geometry.luma_width + x], ((16 * r + x) * 37 + 5) & 0x3ff) << start;
        for (int r = 0; r < 16; ++r)
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(pic->cb16[r * inst.geometry.chroma_width + x], ((256 + 8 * r + x) * 37 + 5) & 0x3ff);
                ASSERT_EQ(pic->cr16[r * inst.geometry.chroma_width + x], ((384 + 8 * r + x) * 37 + 5) & 0x3ff);
            }
    }
}

// A damaged I_PCM macroblock at the end of the buffer reads zeros beyond it.
TEST_F(CavlcTest, PcmAtBufferEnd) {
    BitWriter w;
    w.put(0x3ff, 10).put(0x155, 10).put(0, 4);
    load(w, 0);
    bs.rbsp_capacity = static_cast<int32_t>(w.bytes.size());  // no padding at all
    ops().read_pcm_samples(&bs, &ctx);
    EXPECT_EQ(inst.picture.y16[0], 0x3ff);
    EXPECT_EQ(inst.picture.y16[1], 0x155);
    EXPECT_EQ(inst.picture.y16[2], 0);
}

// A refill beyond the slice's coded size records code 29 and the readers see zeros.
TEST_F(CavlcTest, ReadOverrunGivesZeroBits) {
    BitWriter w;
    w.put(0xffffffff, 32);
    load(w, 16);
    slice.slice_coded_size = 1;  // byte 2 lies beyond it
    CavlcReader r = load_reader(&slice);
    BlockSink sink;
    EXPECT_EQ(read_coeff_block<16>(r, read_coeff_token(r, 0), sink), 0);
    EXPECT_EQ(slice.slice_error, ERR_READ_OVERRUN);
}

}  // namespace
