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

// Edge blocks in an MBAFF frame: the general derivation of clause 6.4.12.2 per block.
void fill_edges_mbaff(const StreamMode& mode, const MbTables& tables, int32_t addr, NcTable luma, NcTable chroma) {
    for (int i = 0; i < 4; ++i) {
        const NeighbourLocation top = derive_neighbour_location(mode, tables, addr, 4 * i, -1, true);
        if (top.available)
            luma.set_top(luma4x4_blk_idx(i, 0),
                         top.mb_addr * kCountsPerMb + luma4x4_blk_idx(top.xW >> 2, top.yW >> 2));
        const NeighbourLocation left = derive_neighbour_location(mode, tables, addr, -1, 4 * i, true);
        if (left.available)
            luma.set_left(luma4x4_blk_idx(0, i),
                          left.mb_addr * kCountsPerMb + luma4x4_blk_idx(left.xW >> 2, left.yW >> 2));
    }
    for (int bx = 0; bx < 2; ++bx) {
        const NeighbourLocation top = derive_neighbour_location(mode, tables, addr, 4 * bx, -1, false);
        if (!top.available) continue;
        const int32_t pos = top.mb_addr * kCountsPerMb + chroma_blk(top.xW >> 2, top.yW >> 2);
        for (int c = 0; c < 2; ++c) chroma.set_top(8 * c + chroma_blk(bx, 0), pos + 8 * c);
    }
    for (int by = 0; by < 4; ++by) {
        const NeighbourLocation left = derive_neighbour_location(mode, tables, addr, -1, 4 * by, false);
        if (!left.available) continue;
        const int32_t pos = left.mb_addr * kCountsPerMb + chroma_blk(left.xW >> 2, left.yW >> 2);
        for (int c = 0; c < 2; ++c) chroma.set_left(8 * c + chroma_blk(0, by), pos + 8 * c);
    }
}

// Both nc_neighbours tables of one macroblock.
void fill_nc_tables(const StreamMode& mode, MbTables& tables, int32_t addr) {
    NcTable luma{tables.nc_neighbours[0] + static_cast<int64_t>(addr) * kNcEntriesPerMb};
    NcTable chroma{tables.nc_neighbours[1] + static_cast<int64_t>(addr) * kNcEntriesPerMb};
    luma.e[0] = 0;
    chroma.e[0] = 0;
    fill_inner(luma, chroma, addr * kCountsPerMb);
    if (mode.MbaffFrameFlag) fill_edges_mbaff(mode, tables, addr, luma, chroma);
    else fill_edges_frame(tables, addr, luma, chroma);
}

}  // namespace

void cavlc_build_nc_tables(const StreamMode& mode, MbTables& tables) {
    if (mode.MbaffFrameFlag) return;
    for (int32_t addr = 0; addr < mode.PicSizeInMbs; ++addr) fill_nc_tables(mode, tables, addr);
}

void cavlc_prepare_mb(WorkerContext* ctx) {
    const StreamMode& mode = *ctx->mode;
    const int32_t addr = ctx->slice->CurrMbAddr;
    setup_mb_neighbours(mode, ctx->instance->ops.neighbours, *ctx->tables, addr);
    if (mode.MbaffFrameFlag) fill_nc_tables(mode, *ctx->tables, addr);
}
