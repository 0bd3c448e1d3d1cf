#include "cavlc/cavlc_nc.h"

#include "api/decoder_instance.h"
#include "mb/neighbours.h"

namespace {

// Chroma 4x4 block index inside a 4:2:2 macroblock (two blocks per row, four rows).
inline int chroma_blk(int bx, int by) { return 2 * by + bx; }

struct NcTable {
    int32_t* e;
    void set_top(int b, int32_t pos) {
        e[0] |= 1 << b;
        e[1 + 2 * b] = pos;
    }
    void set_left(int b, int32_t pos) {
        e[0] |= 1 << (16 + b);
        e[2 + 2 * b] = pos;
    }
};

// Blocks inside the macroblock: always available.
void fill_inner(NcTable luma, NcTable chroma, int32_t base) {
    for (int y4 = 0; y4 < 4; ++y4)
        for (int x4 = 0; x4 < 4; ++x4) {
            const int b = luma4x4_blk_idx(x4, y4);
            if (y4 > 0) luma.set_top(b, base + luma4x4_blk_idx(x4, y4 - 1));
            if (x4 > 0) luma.set_left(b, base + luma4x4_blk_idx(x4 - 1, y4));
        }
    for (int c = 0; c < 2; ++c)
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 2; ++bx) {
                const int b = 8 * c + chroma_blk(bx, by);
                if (by > 0) chroma.set_top(b, base + 8 * c + chroma_blk(bx, by - 1));
                if (bx > 0) chroma.set_left(b, base + 8 * c + chroma_blk(bx - 1, by));
            }
}

// Edge blocks without MBAFF: the left and upper macroblocks' adjacent blocks (clause 6.4.12.1).
void fill_edges_frame(const MbTables& tables, int32_t addr, NcTable luma, NcTable chroma) {
    const NeighbourEntry& n = tables.mb_neighbours[addr];
    const int32_t a = n.addr_a * kCountsPerMb;
    const int32_t b = n.addr_b * kCountsPerMb;
    for (int i = 0; i < 4; ++i) {
        if (n.avail_b) luma.set_top(luma4x4_blk_idx(i, 0), b + luma4x4_blk_idx(i, 3));
        if (n.avail_a) luma.set_left(luma4x4_blk_idx(0, i), a + luma4x4_blk_idx(3, i));
    }
    for (int c = 0; c < 2; ++c) {
        for (int bx = 0; bx < 2; ++bx)
            if (n.avail_b) chroma.set_top(8 * c + chroma_blk(bx, 0), b + 8 * c + chroma_blk(bx, 3));
        for (int by = 0; by < 4; ++by)
            if (n.avail_a) chroma.set_left(8 * c + chroma_blk(0, by), a + 8 * c + chroma_blk(1, by));
    }
}

// Masks of entry 0: neighbours inside the macroblock, and those across the upper and left edge.
struct NcMasks {
    int32_t inner, top_edge, left_edge;
};

constexpr NcMasks luma_masks() {
    NcMasks m{0, 0, 0};
    for (int y4 = 0; y4 < 4; ++y4)
        for (int x4 = 0; x4 < 4; ++x4) {
            const int b = 8 * (y4 >> 1) + 4 * (x4 >> 1) + 2 * (y4 & 1) + (x4 & 1);
            (y4 > 0 ? m.inner : m.top_edge) |= 1 << b;
            (x4 > 0 ? m.inner : m.left_edge) |= 1 << (16 + b);
        }
    return m;
}

constexpr NcMasks chroma_masks() {
    NcMasks m{0, 0, 0};
    for (int b = 0; b < 16; ++b) {
        (b % 8 >= 2 ? m.inner : m.top_edge) |= 1 << b;
        (b % 2 != 0 ? m.inner : m.left_edge) |= 1 << (16 + b);
    }
    return m;
}

constexpr NcMasks kLumaMasks = luma_masks();
constexpr NcMasks kChromaMasks = chroma_masks();

// Edge blocks in an MBAFF frame from the macroblock's edge locations (clause 6.4.12.2): every
// upper block lies in mbAddrB's row yW, the left blocks of rows 0, 4, 8, 12 in the
// macroblocks A(-1,0), A(-1,4), A(-1,8), A(-1,12) found for luma; 4:2:2 chroma has the same
// mbAddrN and yW. The entries inside the macroblock were written by cavlc_build_nc_tables.
void fill_edges_mbaff(MbTables& tables, int32_t addr, const MbEdges& edges) {
    int32_t* luma = tables.nc_neighbours[0] + static_cast<int64_t>(addr) * kNcEntriesPerMb;
    int32_t* chroma = tables.nc_neighbours[1] + static_cast<int64_t>(addr) * kNcEntriesPerMb;
    int32_t luma_mask = kLumaMasks.inner, chroma_mask = kChromaMasks.inner;
    const EdgePick& top = edges.at[EDGE_B];
    if (top.available) {
        luma_mask |= kLumaMasks.top_edge;
        chroma_mask |= kChromaMasks.top_edge;
        const int32_t base = top.mb_addr * kCountsPerMb;
        const int row = top.yW >> 2;
        for (int i = 0; i < 4; ++i) luma[1 + 2 * luma4x4_blk_idx(i, 0)] = base + luma4x4_blk_idx(i, row);
        for (int c = 0; c < 2; ++c)
            for (int bx = 0; bx < 2; ++bx) chroma[1 + 2 * (8 * c + bx)] = base + 8 * c + chroma_blk(bx, row);
    }
    if (edges.at[EDGE_A0].available) {  // the four rows lie in the same pair
        luma_mask |= kLumaMasks.left_edge;
        chroma_mask |= kChromaMasks.left_edge;
        const EdgePick* rows[4] = {&edges.at[EDGE_A0], &edges.at[EDGE_A4], &edges.at[EDGE_A8], &edges.at[EDGE_A12]};
        for (int i = 0; i < 4; ++i) {
            const int32_t base = rows[i]->mb_addr * kCountsPerMb;
            const int row = rows[i]->yW >> 2;
            luma[2 + 2 * luma4x4_blk_idx(0, i)] = base + luma4x4_blk_idx(3, row);
            for (int c = 0; c < 2; ++c) chroma[2 + 2 * (8 * c + chroma_blk(0, i))] = base + 8 * c + chroma_blk(1, row);
        }
    }
    luma[0] = luma_mask;
    chroma[0] = chroma_mask;
}

// Both nc_neighbours tables of one macroblock: the inner entries, and without MBAFF the edges.
void fill_nc_tables(const StreamMode& mode, MbTables& tables, int32_t addr) {
    NcTable luma{tables.nc_neighbours[0] + static_cast<int64_t>(addr) * kNcEntriesPerMb};
    NcTable chroma{tables.nc_neighbours[1] + static_cast<int64_t>(addr) * kNcEntriesPerMb};
    luma.e[0] = 0;
    chroma.e[0] = 0;
    fill_inner(luma, chroma, addr * kCountsPerMb);
    if (!mode.MbaffFrameFlag) fill_edges_frame(tables, addr, luma, chroma);
}

}  // namespace

// CAVLC streams are 4:2:2: the chroma tables hold four rows of two blocks per component.
void cavlc_build_nc_tables(const StreamMode& mode, MbTables& tables) {
    for (int32_t addr = 0; addr < mode.PicSizeInMbs; ++addr) fill_nc_tables(mode, tables, addr);
}

void fill_nc_grid_edges(const StreamMode& mode, const MbTables& tables, int32_t addr, bool luma, bool chroma,
                        NcGrid& grid) {
    const uint8_t* map = tables.total_coeff_map;
    uint8_t* g = grid.cell;
    if (!mode.MbaffFrameFlag) {
        // Rows and columns of the left and upper macroblocks (clause 6.4.12.1).
        const NeighbourEntry& n = tables.mb_neighbours[addr];
        const uint8_t* top = map + n.addr_b * kCountsPerMb;
        const uint8_t* left = map + n.addr_a * kCountsPerMb;
        if (luma) {
            for (int i = 0; i < 4; ++i) {
                g[1 + i] = n.avail_b ? top[luma4x4_blk_idx(i, 3)] : kNcUnavailable;
                g[(i + 1) * kNcGridStride] = n.avail_a ? left[luma4x4_blk_idx(3, i)] : kNcUnavailable;
            }
        }
        if (chroma) {
            for (int c = 0; c < 2; ++c) {
                uint8_t* gc = g + kNcGridChroma[c];
                const int base = kChromaCountOffset + 8 * c;
                for (int bx = 0; bx < 2; ++bx) gc[1 + bx] = n.avail_b ? top[base + chroma_blk(bx, 3)] : kNcUnavailable;
                for (int by = 0; by < 4; ++by)
                    gc[(by + 1) * kNcGridStride] = n.avail_a ? left[base + chroma_blk(1, by)] : kNcUnavailable;
            }
        }
        return;
    }
    // MBAFF: the edge entries that cavlc_prepare_mb wrote for this macroblock.
    const int32_t* lt = tables.nc_neighbours[0] + static_cast<int64_t>(addr) * kNcEntriesPerMb;
    const int32_t* ct = tables.nc_neighbours[1] + static_cast<int64_t>(addr) * kNcEntriesPerMb;
    if (luma) {
        const uint32_t mask = static_cast<uint32_t>(lt[0]);
        for (int i = 0; i < 4; ++i) {
            const int bt = luma4x4_blk_idx(i, 0), bl = luma4x4_blk_idx(0, i);
            g[1 + i] = (mask >> bt) & 1 ? map[lt[1 + 2 * bt]] : kNcUnavailable;
            g[(i + 1) * kNcGridStride] = (mask >> (16 + bl)) & 1 ? map[lt[2 + 2 * bl]] : kNcUnavailable;
        }
    }
    if (chroma) {
        const uint32_t mask = static_cast<uint32_t>(ct[0]);
        const uint8_t* cmap = map + kChromaCountOffset;
        for (int c = 0; c < 2; ++c) {
            uint8_t* gc = g + kNcGridChroma[c];
            for (int bx = 0; bx < 2; ++bx) {
                const int b = 8 * c + bx;
                gc[1 + bx] = (mask >> b) & 1 ? cmap[ct[1 + 2 * b]] : kNcUnavailable;
            }
            for (int by = 0; by < 4; ++by) {
                const int b = 8 * c + 2 * by;
                gc[(by + 1) * kNcGridStride] = (mask >> (16 + b)) & 1 ? cmap[ct[2 + 2 * b]] : kNcUnavailable;
            }
        }
    }
}

void cavlc_prepare_mb(WorkerContext* ctx) {
    if (!ctx->mode->MbaffFrameFlag) return;  // every table was filled at open
    const int32_t addr = ctx->slice->CurrMbAddr;
    MbEdges edges;
    ctx->instance->ops.neighbours.setup_mbaff(*ctx->tables, addr, edges);
    fill_edges_mbaff(*ctx->tables, addr, edges);
}
