#include "cavlc/cavlc_residual.h"

#include <cstring>

#include "cavlc/cavlc_block.h"
#include "cavlc/cavlc_nc.h"
#include "mb/macroblock.h"
#include "tables/h264_tables.h"

namespace {

// 4:2:2 chroma DC scan: parse position -> 4 * column + row of the 2x4 array c[col][row]
// (clause 8.5.11.1).
constexpr uint8_t kChromaDc422Index[8] = {0, 1, 4, 2, 3, 5, 6, 7};

// Levels of damaged streams can exceed 32-bit products; valid streams stay exact after the
// truncation to 32 bits.
inline int32_t to_int32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }

// The scaling of clauses 8.5.12.1 and 8.5.13.1 with the factor LevelScale * 2^(qP / 6) taken
// from a per-macroblock table (factor_of): luma 8x8 (p + 2^(5 - per)) >> (6 - per) for per < 6,
// p << (per - 6) otherwise, both equal to (p * 2^per + 32) >> 6; chroma AC likewise
// (p * 2^per + 8) >> 4. |level * factor| < 2^45 for any level.
template <int kShift>
inline int32_t scale_level(int32_t level, int64_t factor) {
    return to_int32((level * factor + (1 << (kShift - 1))) >> kShift);
}

// LevelScale * 2^per by coefficient index, for the macroblock's qP.
template <int N>
inline void fill_factors(int64_t (&factor)[N], const int32_t* level_scale, int per) {
    // LevelScale (weightScale * normAdjust) is below 2^14 and per at most 10: the factor fits
    // in 32 bits.
    for (int k = 0; k < N; ++k) factor[k] = static_cast<uint32_t>(level_scale[k]) << per;
}

// The positions of the four interleaved 4x4 lists of a luma 8x8 block: list i, position p is
// 8x8 scan position 4p + i (clause 8.5.7); by field scan (1) or zig-zag (0).
struct LumaListScans {
    uint8_t pos[2][4][16];
};
constexpr LumaListScans make_luma_list_scans() {
    LumaListScans t{};
    for (int i = 0; i < 4; ++i)
        for (int p = 0; p < 16; ++p) {
            t.pos[0][i][p] = kZigzag8x8Frame[4 * p + i];
            t.pos[1][i][p] = kFieldScan8x8[4 * p + i];
        }
    return t;
}
constexpr LumaListScans kLumaListScans = make_luma_list_scans();

// Token class by nc_sum_of_cell: one look-up on the chain from a block's TotalCoeff to the
// next block's coeff_token, instead of the mean's arithmetic and a look-up by nC.
struct TokenClassOfSum {
    uint8_t of[2 * kNcUnavailable + 1];
};
constexpr TokenClassOfSum make_token_class_of_sum() {
    TokenClassOfSum t{};
    for (int sum = 0; sum <= 2 * kNcUnavailable; ++sum) {
        const int nc = nc_of_sum(sum);  // sums of no two cells give nC above 16
        t.of[sum] = kTokenClassOfNc[nc < 16 ? nc : 16];
    }
    return t;
}
constexpr TokenClassOfSum kTokenClassOfSum = make_token_class_of_sum();
inline uint32_t token_class_of_cell(const NcGrid& grid, intptr_t cell) {
    return kTokenClassOfSum.of[nc_sum_of_cell(grid, cell)];
}

struct MbResidual {
    WorkerContext* ctx;
    CavlcReader r;
    uint8_t* counts;       // this macroblock's 128-byte total_coeff_map entry
    bool field;
    NcGrid& grid;          // the counts nC is predicted from
};

// Stores the levels of one interleaved 4x4 list of a luma 8x8 block, scaled, at their raster
// positions.
struct Luma8x8Sink {
    int32_t* coeffs;
    const uint8_t* scan;     // the list's positions (kLumaListScans)
    const int64_t* factor;   // by raster position
    CAVLC_INLINE void operator()(ScanPos p, int32_t level) {
        const ScanPos k = scan[p];
        coeffs[k] = scale_level<6>(level, factor[k]);
    }
    // The last coefficient may be stored twice.
    CAVLC_INLINE void store_if(bool, ScanPos p, int32_t level) { (*this)(p, level); }
    void clear() {
        for (int p = 0; p < 16; ++p) coeffs[scan[p]] = 0;
    }
};

// Chroma AC levels, scaled, at their raster positions: list position p is scan position p + 1.
struct ChromaAcSink {
    int32_t* coeffs;
    const uint8_t* scan;     // already offset by 1
    const int64_t* factor;   // by raster position
    CAVLC_INLINE void operator()(ScanPos p, int32_t level) {
        const ScanPos k = scan[p];
        coeffs[k] = scale_level<4>(level, factor[k]);
    }
    // The last coefficient may be stored twice.
    CAVLC_INLINE void store_if(bool, ScanPos p, int32_t level) { (*this)(p, level); }
    void clear() {
        for (int p = 0; p < 15; ++p) coeffs[scan[p]] = 0;
    }
};

// 4:2:2 chroma DC levels into c[col][row].
struct ChromaDcSink {
    int32_t c[2][4];
    CAVLC_INLINE void operator()(ScanPos p, int32_t level) {
        const int i = kChromaDc422Index[p];
        c[i >> 2][i & 3] = level;
    }
    // The last coefficient may be stored twice.
    CAVLC_INLINE void store_if(bool, ScanPos p, int32_t level) { (*this)(p, level); }
    void clear() { std::memset(c, 0, sizeof c); }
};

// Luma 8x8 block b8 (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) as four
// interleaved 4x4 lists; `sink` holds the macroblock's scaling.
CAVLC_INLINE void read_luma8x8(MbResidual& m, CavlcReader& r, int b8, Luma8x8Sink sink) {
    const uint8_t(&scans)[4][16] = kLumaListScans.pos[m.field];
    sink.coeffs = m.ctx->luma_coeffs + ((b8 & 1) * 2 + (b8 >> 1)) * 64;
    for (int i = 0; i < 4; ++i) {
        const int blk = 4 * b8 + i;
        const intptr_t cell = kNcLumaCell[blk];
        sink.scan = scans[i];
        const auto tc = static_cast<uint8_t>(read_block_of_class<16>(r, token_class_of_cell(m.grid, cell), sink));
        m.grid.cell[cell] = tc;
        m.counts[blk] = tc;
    }
}

// The DC block of component comp, transformed and scaled into the first coefficient of each
// of its eight 4x4 blocks; those stay as they are when the block is empty.
CAVLC_INLINE void read_chroma_dc(MbResidual& m, CavlcReader& r, int comp, int qp_c) {
    ChromaDcSink sink{};
    const int tc = read_block_of_class<8>(r, kTokenChromaDc, sink);
    if (tc == 0) return;
    const int qp_dc = qp_c + 3;
    int32_t dc[2][4];
    chroma_dc_422(sink.c, qp_dc, m.ctx->scaling.level_scale_4x4[comp][qp_dc % 6][0], dc);
    for (int bx = 0; bx < 2; ++bx)
        for (int by = 0; by < 4; ++by) chroma_block_coeffs(m.ctx, comp, bx, by)[0] = dc[bx][by];
}

CAVLC_INLINE void read_chroma_ac(MbResidual& m, CavlcReader& r, int comp, int qp_c) {
    int64_t factor[16];
    fill_factors(factor, m.ctx->scaling.level_scale_4x4[comp][qp_c % 6], qp_c / 6);
    ChromaAcSink sink{nullptr, (m.field ? kFieldScan4x4 : kZigzag4x4Frame) + 1, factor};
    for (int blk = 0; blk < 8; ++blk) {
        const intptr_t cell = nc_chroma_cell(comp, blk);
        sink.coeffs = chroma_block_coeffs(m.ctx, comp, blk & 1, blk >> 1);
        const auto tc = static_cast<uint8_t>(read_block_of_class<15>(r, token_class_of_cell(m.grid, cell), sink));
        m.grid.cell[cell] = tc;
        m.counts[kChromaCountOffset + 8 * comp + blk] = tc;
    }
}

// Both chroma DC blocks, then (cbp > 31) both components' AC blocks, in the order of clause
// 7.3.5.3, through one copy of the reader.
__attribute__((noinline)) void read_chroma(MbResidual& m, int32_t cbp, int qp_c) {
    CavlcReader r = m.r;
    read_chroma_dc(m, r, 0, qp_c);
    read_chroma_dc(m, r, 1, qp_c);
    if (cbp > 31) {
        read_chroma_ac(m, r, 0, qp_c);
        read_chroma_ac(m, r, 1, qp_c);
    }
    m.r = r;
}

}  // namespace

void cavlc_read_cbp_qp_residual(WorkerContext* ctx) {
    MbTables& tables = *ctx->tables;
    SliceContext* s = ctx->slice;
    const int32_t addr = s->CurrMbAddr;
    MacroblockRecord* mb = tables.mb_records + addr;
    uint8_t* counts = tables.total_coeff_map + static_cast<int64_t>(addr) * kCountsPerMb;

    const int32_t cbp = mb_read_me(s);
    mb->cbp = cbp;
    if (cbp == 0) {
        mb->qp = s->QPY;
        s->last_mb_qp_delta = 0;
        std::memset(counts, 0, 2 * kChromaCountOffset);
        return;
    }
    const int32_t mb_qp_delta = mb_read_se(s);
    mb->mb_qp_delta = mb_qp_delta;
    s->last_mb_qp_delta = mb_qp_delta;
    if (mb_qp_delta < kMinQpDelta || mb_qp_delta > kMaxQpDelta) {
        // Not carried by a 10-bit stream: QPY stays as it was, so it remains in -12..51.
        record_error(s->slice_error, ERR_SLICE_QP);
    } else {
        s->QPY = wrap_qp_y(s->QPY, mb_qp_delta);
    }
    mb->qp = s->QPY;

    // Not cleared: the edge cells of each kind are filled before its blocks are read, and
    // every inner cell is written before a later block of the macroblock reads it.
    NcGrid grid;
    MbResidual m{ctx, load_reader(s), counts, mb->mb_field_decoding_flag != 0, grid};
    fill_nc_grid_edges(*ctx->mode, tables, addr, (cbp & 15) != 0, cbp > 31, grid);
    if (cbp & 15) {
        const int qp = s->QPY + kQpBdOffsetY;
        int64_t factor[64];
        fill_factors(factor, ctx->scaling.level_scale_8x8[qp % 6], qp / 6);
        const Luma8x8Sink luma_sink{nullptr, nullptr, factor};
        CavlcReader r = m.r;
        for (int b8 = 0; b8 < 4; ++b8) {
            if (cbp & (1 << b8)) {
                read_luma8x8(m, r, b8, luma_sink);
            } else {
                std::memset(counts + 4 * b8, 0, 4);
                for (int i = 0; i < 4; ++i) m.grid.cell[kNcLumaCell[4 * b8 + i]] = 0;
            }
        }
        m.r = r;
    } else {
        std::memset(counts, 0, 16);
    }
    const int32_t qp_c = chroma_qp_prime(s->QPY, ctx->mode->chroma_qp_index_offset);
    if (cbp > 15) read_chroma(m, cbp, qp_c);
    if (cbp <= 31) std::memset(counts + kChromaCountOffset, 0, kChromaCountOffset);
    store_reader(m.r, s);
}
