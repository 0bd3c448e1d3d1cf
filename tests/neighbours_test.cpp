// Neighbour tables and derivations against a reference written from H.264 clauses 6.4.9,
// 6.4.10 and 6.4.12 (Table 6-4 as data), over every macroblock of every stream geometry and
// every field/frame state of the current and neighbouring macroblock pairs.
#include <gtest/gtest.h>

#include <cstring>

#include <cstdio>
#include <memory>
#include <string>
#include <tuple>

#include "api/lifecycle.h"
#include "cavlc/cavlc_nc.h"
#include "common/aligned_alloc.h"
#include "common/cpu_features.h"
#include "mb/neighbours.h"
#include "modes.h"
#include "tables/stream_modes.h"

namespace {

// A zeroed instance with the mode's parameters and its per-frame tables.
struct TestInstance {
    DecoderInstance* inst = nullptr;
    explicit TestInstance(int mode) {
        inst = aligned_new_array<DecoderInstance>(1);
        prepare_instance(inst, *find_stream_mode(mode), detect_cpu_features());
        ok = alloc_frame_tables(inst) == 1;
    }
    ~TestInstance() {
        free_frame_tables(inst);
        aligned_free(inst);
    }
    TestInstance(const TestInstance&) = delete;
    TestInstance& operator=(const TestInstance&) = delete;
    bool ok = false;
};

// ---------------------------------------------------------------------------------------------
// Reference derivation.

struct Ref {
    bool available;
    int addr, xW, yW;
};
constexpr Ref kNa{false, 0, 0, 0};

struct RefGeometry {
    int W, size, per_slice;
    bool mbaff;
    int maxHC;
    explicit RefGeometry(const DecoderInstance* i)
        : W(i->mode->PicWidthInMbs), size(i->mode->PicSizeInMbs), per_slice(i->mode->PicSizeInMbs / 10),
          mbaff(i->mode->MbaffFrameFlag != 0), maxHC(i->mode->chroma_format_idc == 2 ? 16 : 8) {}
};

bool ref_in_slice(const RefGeometry& g, int addr, int curr) {
    return addr >= 0 && addr < g.size && addr / g.per_slice == curr / g.per_slice;
}

// Clause 6.4.9 (addresses) / 6.4.10 (top macroblock of each pair) with availability.
struct RefNeighbours {
    int addr[4];  // A, B, C, D
    bool avail[4];
};

RefNeighbours ref_neighbours(const RefGeometry& g, int n) {
    const int u = g.mbaff ? n / 2 : n;
    const int s = g.mbaff ? 2 : 1;
    RefNeighbours r;
    r.addr[0] = s * (u - 1);
    r.addr[1] = s * (u - g.W);
    r.addr[2] = s * (u - g.W + 1);
    r.addr[3] = s * (u - g.W - 1);
    r.avail[0] = u % g.W != 0 && ref_in_slice(g, r.addr[0], n);
    r.avail[1] = ref_in_slice(g, r.addr[1], n);
    r.avail[2] = (u + 1) % g.W != 0 && ref_in_slice(g, r.addr[2], n);
    r.avail[3] = u % g.W != 0 && ref_in_slice(g, r.addr[3], n);
    return r;
}

// Clause 6.4.12.1.
Ref ref_frame(const RefNeighbours& nb, int n, int xN, int yN, int maxW, int maxH) {
    int k;
    if (yN > maxH - 1) return kNa;
    if (xN < 0 && yN < 0) k = 3;
    else if (xN < 0) k = 0;
    else if (xN <= maxW - 1 && yN < 0) k = 1;
    else if (xN <= maxW - 1) return {true, n, xN, yN};
    else if (yN < 0) k = 2;
    else return kNa;
    if (!nb.avail[k]) return kNa;
    return {true, nb.addr[k], (xN + maxW) % maxW, (yN + maxH) % maxH};
}

// Table 6-4, one row per line of the table, in its order.
enum Region { R_D, R_A, R_B, R_CURR, R_C, R_C_INSIDE, R_BELOW };
enum Cond { ANY, EVEN, ODD, UPPER, LOWER };
enum YM { YN, YN_PLUS_MAXH_SHR1, TWO_YN, YN_SHR1, YN_SHL1, YN_SHL1_MINUS_MAXH, YN_SHL1_PLUS1,
          YN_SHL1_PLUS1_MINUS_MAXH, NONE };
struct Row {
    Region region;
    int curr_frame, top;  // -1: any
    char x;               // A, B, C, D; S = CurrMbAddr; N = not available
    int x_frame;          // -1: any
    Cond cond;
    int offset;           // mbAddrN = mbAddrX + offset
    YM ym;
};
const Row kTable64[] = {
    {R_D, 1, 1, 'D', -1, ANY, 1, YN},
    {R_D, 1, 0, 'A', 1, ANY, 0, YN},
    {R_D, 1, 0, 'A', 0, ANY, 1, YN_PLUS_MAXH_SHR1},
    {R_D, 0, 1, 'D', 1, ANY, 1, TWO_YN},
    {R_D, 0, 1, 'D', 0, ANY, 0, YN},
    {R_D, 0, 0, 'D', -1, ANY, 1, YN},
    {R_A, 1, 1, 'A', 1, ANY, 0, YN},
    {R_A, 1, 1, 'A', 0, EVEN, 0, YN_SHR1},
    {R_A, 1, 1, 'A', 0, ODD, 1, YN_SHR1},
    {R_A, 1, 0, 'A', 1, ANY, 1, YN},
    {R_A, 1, 0, 'A', 0, EVEN, 0, YN_PLUS_MAXH_SHR1},
    {R_A, 1, 0, 'A', 0, ODD, 1, YN_PLUS_MAXH_SHR1},
    {R_A, 0, 1, 'A', 1, UPPER, 0, YN_SHL1},
    {R_A, 0, 1, 'A', 1, LOWER, 1, YN_SHL1_MINUS_MAXH},
    {R_A, 0, 1, 'A', 0, ANY, 0, YN},
    {R_A, 0, 0, 'A', 1, UPPER, 0, YN_SHL1_PLUS1},
    {R_A, 0, 0, 'A', 1, LOWER, 1, YN_SHL1_PLUS1_MINUS_MAXH},
    {R_A, 0, 0, 'A', 0, ANY, 1, YN},
    {R_B, 1, 1, 'B', -1, ANY, 1, YN},
    {R_B, 1, 0, 'S', -1, ANY, -1, YN},
    {R_B, 0, 1, 'B', 1, ANY, 1, TWO_YN},
    {R_B, 0, 1, 'B', 0, ANY, 0, YN},
    {R_B, 0, 0, 'B', -1, ANY, 1, YN},
    {R_CURR, -1, -1, 'S', -1, ANY, 0, YN},
    {R_C, 1, 1, 'C', -1, ANY, 1, YN},
    {R_C, 1, 0, 'N', -1, ANY, 0, NONE},
    {R_C, 0, 1, 'C', 1, ANY, 1, TWO_YN},
    {R_C, 0, 1, 'C', 0, ANY, 0, YN},
    {R_C, 0, 0, 'C', -1, ANY, 1, YN},
    {R_C_INSIDE, -1, -1, 'N', -1, ANY, 0, NONE},
    {R_BELOW, -1, -1, 'N', -1, ANY, 0, NONE},
};

// Index range of each region's rows in kTable64, so a look-up scans only those.
struct RegionRows {
    int first[R_BELOW + 1], last[R_BELOW + 1];
};
RegionRows region_rows() {
    RegionRows r;
    const int count = static_cast<int>(sizeof kTable64 / sizeof kTable64[0]);
    for (int k = 0; k <= R_BELOW; ++k) {
        r.first[k] = count;
        r.last[k] = -1;
    }
    for (int i = 0; i < count; ++i) {
        const Region k = kTable64[i].region;
        if (i < r.first[k]) r.first[k] = i;
        r.last[k] = i;
    }
    return r;
}

int ym_value(YM ym, int yN, int maxH) {
    switch (ym) {
        case YN: return yN;
        case YN_PLUS_MAXH_SHR1: return (yN + maxH) >> 1;
        case TWO_YN: return 2 * yN;
        case YN_SHR1: return yN >> 1;
        case YN_SHL1: return yN << 1;
        case YN_SHL1_MINUS_MAXH: return (yN << 1) - maxH;
        case YN_SHL1_PLUS1: return (yN << 1) + 1;
        case YN_SHL1_PLUS1_MINUS_MAXH: return (yN << 1) + 1 - maxH;
        case NONE: break;
    }
    return 0;
}

// Field/frame state as the reference sees it: field[k] of pairs A..D, and of the current pair.
struct PairState {
    bool curr_field;
    bool field[4];
};

// Clause 6.4.12.2.
Ref ref_mbaff(const RefNeighbours& nb, int n, const PairState& st, int xN, int yN, int maxW, int maxH) {
    Region region;
    if (yN > maxH - 1) region = R_BELOW;
    else if (xN < 0) region = yN < 0 ? R_D : R_A;
    else if (xN <= maxW - 1) region = yN < 0 ? R_B : R_CURR;
    else region = yN < 0 ? R_C : R_C_INSIDE;
    const int curr_frame = st.curr_field ? 0 : 1;
    const int top = n % 2 == 0 ? 1 : 0;
    static const RegionRows rows = region_rows();
    for (int i = rows.first[region]; i <= rows.last[region]; ++i) {
        const Row& r = kTable64[i];
        if (r.region != region) continue;
        if (r.curr_frame != -1 && r.curr_frame != curr_frame) continue;
        if (r.top != -1 && r.top != top) continue;
        if (r.x == 'N') return kNa;
        int x_addr = n;
        if (r.x != 'S') {
            const int k = r.x == 'A' ? 0 : r.x == 'B' ? 1 : r.x == 'C' ? 2 : 3;
            if (!nb.avail[k]) return kNa;
            x_addr = nb.addr[k];
            const int x_frame = st.field[k] ? 0 : 1;
            if (r.x_frame != -1 && r.x_frame != x_frame) continue;
        }
        if (r.cond == EVEN && yN % 2 != 0) continue;
        if (r.cond == ODD && yN % 2 == 0) continue;
        if (r.cond == UPPER && yN >= maxH / 2) continue;
        if (r.cond == LOWER && yN < maxH / 2) continue;
        const int yM = ym_value(r.ym, yN, maxH);
        return {true, x_addr + r.offset, (xN + maxW) % maxW, (yM + maxH) % maxH};
    }
    ADD_FAILURE() << "no row of Table 6-4 for (" << xN << ", " << yN << ")";
    return kNa;
}

// MB-address-space position of the macroblock's upper-left luma sample.
std::pair<int, int> ref_luma_origin(const RefGeometry& g, int n) {
    if (!g.mbaff) return {16 * (n % g.W), 16 * (n / g.W)};
    const int p = n / 2;
    return {16 * (p % g.W), 16 * (2 * (p / g.W) + n % 2)};
}

// ---------------------------------------------------------------------------------------------
// Comparison helpers.

struct Checker {
    int failures = 0;
    int mode = 0, n = 0, state = 0;
    bool luma = true;
    const RefGeometry* g = nullptr;

    void fail(const std::string& what) {
        if (++failures <= 20) ADD_FAILURE() << "mode " << mode << " mb " << n << " state " << state << ": " << what;
    }
    void location(const char* name, const NeighbourLocation& got, const Ref& want) {
        if (got.available != (want.available ? 1 : 0)) {
            fail(std::string(name) + " available " + std::to_string(got.available));
            return;
        }
        if (!want.available) return;
        if (got.mb_addr != want.addr || got.xW != want.xW || got.yW != want.yW) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%s got mb %d (%d,%d) want mb %d (%d,%d)", name, got.mb_addr, got.xW,
                          got.yW, want.addr, want.xW, want.yW);
            fail(buf);
            return;
        }
        if (luma) {
            const auto [x0, y0] = ref_luma_origin(*g, want.addr);
            if (got.pos_x != x0 + want.xW || got.pos_y != y0 + want.yW) fail(std::string(name) + " pos");
        }
    }
};

// Reference for location (xN, yN) of macroblock n in the current state.
struct RefContext {
    const RefGeometry& g;
    int n;
    PairState st;
    RefNeighbours nb;
    Ref luma(int xN, int yN) const {
        return g.mbaff ? ref_mbaff(nb, n, st, xN, yN, 16, 16) : ref_frame(nb, n, xN, yN, 16, 16);
    }
    Ref chroma(int xN, int yN) const {
        return g.mbaff ? ref_mbaff(nb, n, st, xN, yN, 8, g.maxHC) : ref_frame(nb, n, xN, yN, 8, g.maxHC);
    }
};

void check_installed_derivations(const DecoderInstance* inst, const RefContext& rc, Checker& ck) {
    NeighbourLocation abd[3], extra[3], chroma[6];
    inst->ops.neighbours.derive_luma_abd(*inst->mode, inst->tables, rc.n, abd);
    inst->ops.neighbours.derive_luma_extra(*inst->mode, inst->tables, rc.n, extra);
    inst->ops.neighbours.derive_chroma(*inst->mode, inst->tables, rc.n, chroma);
    ck.luma = true;
    ck.location("A(-1,0)", abd[0], rc.luma(-1, 0));
    ck.location("B(0,-1)", abd[1], rc.luma(0, -1));
    ck.location("D(-1,-1)", abd[2], rc.luma(-1, -1));
    ck.location("A(-1,7)", extra[0], rc.luma(-1, 7));
    ck.location("C(16,-1)", extra[1], rc.luma(16, -1));
    ck.location("A(-1,8)", extra[2], rc.luma(-1, 8));
    ck.luma = false;
    ck.location("chroma (-1,0)", chroma[0], rc.chroma(-1, 0));
    ck.location("chroma (0,-1)", chroma[1], rc.chroma(0, -1));
    ck.location("chroma (4,-1)", chroma[2], rc.chroma(4, -1));
    ck.location("chroma (-1,4)", chroma[3], rc.chroma(-1, 4));
    if (rc.g.maxHC == 16) {
        ck.location("chroma (-1,8)", chroma[4], rc.chroma(-1, 8));
        ck.location("chroma (-1,12)", chroma[5], rc.chroma(-1, 12));
    }
}

// Each table entry is the neighbouring sample of the block's upper-left corner.
void check_block_tables(const DecoderInstance* inst, const RefContext& rc, Checker& ck) {
    const LumaBlockNeighbours& t = inst->tables.luma_block_neighbours[rc.n];
    const int dx[4] = {-1, 0, 8, -1}, dy[4] = {0, -1, -1, -1};
    for (int b = 0; b < 4; ++b) {
        for (int k = 0; k < 4; ++k) {
            const Ref want = rc.luma(8 * (b % 2) + dx[k], 8 * (b / 2) + dy[k]);
            auto name = [&] { return "luma table kind " + std::to_string(k) + " block " + std::to_string(b); };
            if (t.avail[k][b] != (want.available ? 1 : 0)) {
                ck.fail(name() + " avail");
                continue;
            }
            if (!want.available) continue;
            if (k < 2 && t.addr[k][b] != want.addr) ck.fail(name() + " addr");
            const auto [x0, y0] = ref_luma_origin(rc.g, want.addr);
            if (t.pos[k][b][0] != x0 + want.xW || t.pos[k][b][1] != y0 + want.yW) ck.fail(name() + " pos");
        }
    }
    const ChromaBlockNeighbours& c = inst->tables.chroma_block_neighbours[rc.n];
    const int blocks = rc.g.maxHC == 16 ? 8 : 4;
    for (int k = 0; k < blocks; ++k) {
        const int x = 4 * (k % 2), y = 4 * (k / 2);
        const Ref want[2] = {rc.chroma(x - 1, y), rc.chroma(x, y - 1)};
        const uint8_t* xy[2] = {c.left_xy[k], c.top_xy[k]};
        for (int side = 0; side < 2; ++side) {
            auto name = [&] { return "chroma block " + std::to_string(k) + (side ? " top" : " left"); };
            if (c.avail[k][side] != (want[side].available ? 1 : 0)) {
                ck.fail(name() + " avail");
                continue;
            }
            if (!want[side].available) continue;
            if (c.addr[k][side] != want[side].addr || xy[side][0] != want[side].xW || xy[side][1] != want[side].yW)
                ck.fail(name() + " location");
        }
    }
    const MacroblockRecord& r = inst->tables.mb_records[rc.n];
    const Ref top = rc.luma(0, -1), left = rc.luma(-1, 0);
    if (r.top_mb != (top.available ? inst->tables.mb_records + top.addr : nullptr)) ck.fail("top_mb");
    if (r.left_mb != (left.available ? inst->tables.mb_records + left.addr : nullptr)) ck.fail("left_mb");
}

// The nC neighbours of 4x4 block b (clause 9.2.1): the blocks holding the samples above
// (index 0) and left of (index 1) its upper-left corner. Luma: luma4x4BlkIdx b; chroma:
// component b / 8, block b % 8 (two per row).
struct NcRefs {
    Ref at[2];
};
NcRefs nc_refs(const RefContext& rc, bool chroma, int b) {
    int x4, y4;
    if (chroma) x4 = b % 2, y4 = (b % 8) / 2;
    else x4 = 2 * ((b / 4) % 2) + b % 2, y4 = 2 * (b / 8) + (b / 2) % 2;
    return {{chroma ? rc.chroma(4 * x4, 4 * y4 - 1) : rc.luma(4 * x4, 4 * y4 - 1),
             chroma ? rc.chroma(4 * x4 - 1, 4 * y4) : rc.luma(4 * x4 - 1, 4 * y4)}};
}

// CAVLC: the nc_neighbours entries of every 4x4 block are its nC neighbours.
void check_nc_tables(const DecoderInstance* inst, const RefContext& rc, Checker& ck) {
    const int32_t* tab[2] = {inst->tables.nc_neighbours[0] + rc.n * kNcEntriesPerMb,
                             inst->tables.nc_neighbours[1] + rc.n * kNcEntriesPerMb};
    for (int chroma = 0; chroma < 2; ++chroma)
        for (int b = 0; b < 16; ++b) {
            const NcRefs refs = nc_refs(rc, chroma != 0, b);
            const Ref* want = refs.at;
            for (int side = 0; side < 2; ++side) {
                const std::string name = std::string(chroma ? "nC chroma" : "nC luma") + " block " + std::to_string(b) +
                                         (side ? " left" : " top");
                const bool avail = (tab[chroma][0] >> (16 * side + b)) & 1;
                if (avail != want[side].available) {
                    ck.fail(name + " avail");
                    continue;
                }
                if (!avail) continue;
                const Ref& w = want[side];
                const int blk = chroma ? 8 * (b / 8) + 2 * (w.yW / 4) + w.xW / 4 : luma4x4_blk_idx(w.xW / 4, w.yW / 4);
                if (tab[chroma][1 + 2 * b + side] != w.addr * kCountsPerMb + blk) ck.fail(name + " position");
            }
        }
}

// CAVLC: nC from the count grid of a macroblock (edge cells from the neighbouring
// macroblocks' counts, inner cells the macroblock's own) equals clause 9.2.1 on the reference
// neighbours, for counts that differ from block to block.
uint8_t count_at(int addr, int byte) { return static_cast<uint8_t>((addr * 7 + byte * 5) % 17); }

void fill_count_map(DecoderInstance* inst, int mbs) {
    for (int addr = 0; addr < mbs; ++addr)
        for (int byte = 0; byte < 2 * kChromaCountOffset; ++byte)
            inst->tables.total_coeff_map[addr * kCountsPerMb + byte] = count_at(addr, byte);
}

void check_nc_grid(const DecoderInstance* inst, const RefContext& rc, Checker& ck) {
    const uint8_t* map = inst->tables.total_coeff_map;
    NcGrid grid;
    std::memset(grid.cell, 0xEE, sizeof grid.cell);
    fill_nc_grid_edges(*inst->mode, inst->tables, rc.n, true, true, grid);
    for (int b = 0; b < 16; ++b) grid.cell[kNcLumaCell[b]] = map[rc.n * kCountsPerMb + b];
    for (int c = 0; c < 2; ++c)
        for (int blk = 0; blk < 8; ++blk)
            grid.cell[nc_chroma_cell(c, blk)] = map[rc.n * kCountsPerMb + kChromaCountOffset + 8 * c + blk];
    for (int chroma = 0; chroma < 2; ++chroma)
        for (int b = 0; b < 16; ++b) {
            const NcRefs refs = nc_refs(rc, chroma != 0, b);
            const Ref* want = refs.at;
            int n[2] = {0, 0};
            for (int side = 0; side < 2; ++side) {
                if (!want[side].available) continue;
                const Ref& w = want[side];
                const int blk = chroma ? kChromaCountOffset + 8 * (b / 8) + 2 * (w.yW / 4) + w.xW / 4
                                       : luma4x4_blk_idx(w.xW / 4, w.yW / 4);
                n[side] = count_at(w.addr, blk);
            }
            const int expected = want[0].available && want[1].available ? (n[0] + n[1] + 1) >> 1 : n[0] + n[1];
            const int cell = chroma ? nc_chroma_cell(b / 8, b % 8) : kNcLumaCell[b];
            if (nc_of_cell(grid, cell) != expected)
                ck.fail(std::string(chroma ? "grid nC chroma" : "grid nC luma") + " block " + std::to_string(b));
        }
}

// Locations inside the macroblock (0 <= xN < maxW, 0 <= yN < maxH) are checked only when
// `inside` is set: Table 6-4 makes them independent of the pair state.
void check_general_routine(const DecoderInstance* inst, const RefContext& rc, bool inside, Checker& ck) {
    for (int luma = 1; luma >= 0; --luma) {
        ck.luma = luma != 0;
        const int maxW = luma ? 16 : 8, maxH = luma ? 16 : rc.g.maxHC;
        for (int yN = -1; yN < maxH; ++yN) {
            const int step = inside || yN < 0 ? 1 : maxW + 1;
            for (int xN = -1; xN <= maxW; xN += step) {
                const NeighbourLocation got = derive_neighbour_location(*inst->mode, inst->tables, rc.n, xN, yN, luma != 0);
                ck.location(luma ? "general luma" : "general chroma", got, luma ? rc.luma(xN, yN) : rc.chroma(xN, yN));
            }
        }
    }
}

// Picture row of row y of macroblock n (an MBAFF picture is stored as a frame).
int picture_row(const RefGeometry& g, const DecoderInstance* inst, int n, int y) {
    if (!g.mbaff) return 16 * (n / g.W) + y;
    const int pair_row = (n / 2) / g.W;
    const bool bottom = n % 2 != 0;
    if (inst->tables.mb_records[n].mb_field_decoding_flag) return 32 * pair_row + 2 * y + (bottom ? 1 : 0);
    return 32 * pair_row + (bottom ? 16 : 0) + y;
}

// The samples found for A(-1, y) lie immediately to the left in the same picture row; those
// for B, C and D lie in the nearest row above of the same field (frame macroblock: the row
// directly above; field macroblock: two rows above).
void check_picture_geometry(const DecoderInstance* inst, const RefGeometry& g, int n, Checker& ck) {
    const int row0 = picture_row(g, inst, n, 0);
    const int above = row0 - (g.mbaff && inst->tables.mb_records[n].mb_field_decoding_flag ? 2 : 1);
    for (int y = 0; y < 16; ++y) {
        const NeighbourLocation a = derive_neighbour_location(*inst->mode, inst->tables, n, -1, y, true);
        if (a.available && picture_row(g, inst, a.mb_addr, a.yW) != picture_row(g, inst, n, y))
            ck.fail("A(-1," + std::to_string(y) + ") not in the same picture row");
    }
    for (int xN : {-1, 0, 15, 16}) {
        const NeighbourLocation l = derive_neighbour_location(*inst->mode, inst->tables, n, xN, -1, true);
        if (l.available && picture_row(g, inst, l.mb_addr, l.yW) != above)
            ck.fail("(" + std::to_string(xN) + ",-1) not in the row above");
    }
}

void set_pair_field(DecoderInstance* inst, int top_addr, bool field) {
    if (top_addr < 0 || top_addr + 1 >= inst->mode->PicSizeInMbs) return;
    inst->tables.mb_records[top_addr].mb_field_decoding_flag = field ? 1 : 0;
    inst->tables.mb_records[top_addr + 1].mb_field_decoding_flag = field ? 1 : 0;
}

std::tuple<int, int, int, int, int> geometry_key(const DecoderInstance* i) {
    return {i->mode->PicWidthInMbs, i->mode->FrameHeightInMbs, i->mode->MbsPerSlice, i->mode->MbaffFrameFlag, i->mode->chroma_format_idc};
}

// Earlier mode of kAllModes with the same geometry (and so identical tables), or 0.
int earlier_mode_with_same_geometry(int mode) {
    TestInstance ti(mode);
    for (int other : kAllModes) {
        if (other == mode) break;
        TestInstance to(other);
        if (geometry_key(to.inst) == geometry_key(ti.inst)) return other;
    }
    return 0;
}

class NeighboursPerMode : public testing::TestWithParam<int> {};

// MBAFF: 32 states per macroblock, the current pair and pairs A, B, C, D each field or frame.
TEST_P(NeighboursPerMode, EveryMacroblockAndPairStateMatchesTheReference) {
    const int mode = GetParam();
    if (const int same = earlier_mode_with_same_geometry(mode)) {
        // Same geometry as a mode checked in full: its tables must be identical to that
        // mode's (they differ only in coded frame size and scaling matrices).
        TestInstance a(mode), b(same);
        const size_t mbs = static_cast<size_t>(a.inst->mode->PicSizeInMbs);
        EXPECT_EQ(std::memcmp(a.inst->tables.mb_neighbours, b.inst->tables.mb_neighbours, mbs * sizeof(NeighbourEntry)), 0);
        EXPECT_EQ(std::memcmp(a.inst->tables.luma_block_neighbours, b.inst->tables.luma_block_neighbours,
                              mbs * sizeof(LumaBlockNeighbours)), 0);
        EXPECT_EQ(std::memcmp(a.inst->tables.chroma_block_neighbours, b.inst->tables.chroma_block_neighbours,
                              mbs * sizeof(ChromaBlockNeighbours)), 0);
        for (size_t i = 0; i < mbs; ++i) {
            const MacroblockRecord &ra = a.inst->tables.mb_records[i], &rb = b.inst->tables.mb_records[i];
            ASSERT_TRUE(ra.luma_x == rb.luma_x && ra.luma_y == rb.luma_y && ra.chroma_x == rb.chroma_x &&
                        ra.chroma_y == rb.chroma_y && ra.mb_x == rb.mb_x && ra.mb_y == rb.mb_y)
                << "mode " << mode << " macroblock " << i;
        }
        EXPECT_EQ(a.inst->ops.neighbours.derive_luma_abd, b.inst->ops.neighbours.derive_luma_abd);
        EXPECT_EQ(a.inst->ops.neighbours.derive_chroma, b.inst->ops.neighbours.derive_chroma);
        return;
    }
    TestInstance ti(mode);
    ASSERT_TRUE(ti.ok);
    DecoderInstance* inst = ti.inst;
    const RefGeometry g(inst);
    Checker ck;
    ck.g = &g;
    ck.mode = mode;
    const int states = g.mbaff ? 32 : 1;
    const bool cavlc = inst->mode->entropy_coding_mode_flag == 0;
    SliceContext slice{};
    const auto ctx = std::make_unique<WorkerContext>();
    ctx->instance = inst;
    ctx->mode = inst->mode;
    ctx->tables = &inst->tables;
    ctx->slice = &slice;
    if (cavlc) fill_count_map(inst, g.size);
    for (int n = 0; n < g.size && ck.failures < 20; ++n) {
        const RefNeighbours nb = ref_neighbours(g, n);
        for (int s = 0; s < states; ++s) {
            PairState st{(s & 1) != 0, {(s & 2) != 0, (s & 4) != 0, (s & 8) != 0, (s & 16) != 0}};
            if (g.mbaff) {
                set_pair_field(inst, n & ~1, st.curr_field);
                for (int k = 0; k < 4; ++k) set_pair_field(inst, nb.addr[k], st.field[k]);
            }
            ck.n = n;
            ck.state = s;
            if (cavlc) {
                slice.CurrMbAddr = n;
                inst->ops.entropy.prepare_mb(ctx.get());
            } else {
                setup_mb_neighbours(*inst->mode, inst->ops.neighbours, inst->tables, n);
            }
            const RefContext rc{g, n, st, nb};
            check_installed_derivations(inst, rc, ck);
            check_block_tables(inst, rc, ck);
            if (cavlc) {
                check_nc_tables(inst, rc, ck);
                check_nc_grid(inst, rc, ck);
            }
            check_general_routine(inst, rc, s == 0 || s == states - 1, ck);
            check_picture_geometry(inst, g, n, ck);
        }
    }
    EXPECT_EQ(ck.failures, 0);
}

INSTANTIATE_TEST_SUITE_P(AllModes, NeighboursPerMode, testing::ValuesIn(kAllModes));

// ---------------------------------------------------------------------------------------------
// Static tables.

TEST(Neighbours, StaticEntriesAtSliceStartsAndPictureEdges) {
    TestInstance ti(40);  // 80 x 45 macroblocks, 360 per slice: slice 1 starts mid-row 4
    ASSERT_TRUE(ti.ok);
    const DecoderInstance* inst = ti.inst;
    struct Case {
        int n;
        int a, b, c, d;  // expected availability
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},      // first macroblock of the picture
        {360, 0, 0, 0, 0},    // first macroblock of slice 1, column 40
        {361, 1, 0, 0, 0},    // above lies in slice 0
        {400, 0, 0, 0, 0},    // column 0 below slice 0
        {439, 1, 0, 1, 0},    // above-right is the slice's first macroblock
        {440, 1, 1, 1, 0},    // above-left is the last macroblock of slice 0
        {159, 1, 1, 0, 1},    // last column
        {160, 0, 1, 1, 0},    // first column
    };
    for (const Case& c : cases) {
        const NeighbourEntry& e = inst->tables.mb_neighbours[c.n];
        EXPECT_EQ(e.avail_a, c.a) << c.n;
        EXPECT_EQ(e.avail_b, c.b) << c.n;
        EXPECT_EQ(e.avail_c, c.c) << c.n;
        EXPECT_EQ(e.avail_d, c.d) << c.n;
        EXPECT_EQ(e.addr_b, static_cast<uint16_t>(c.n - 80)) << c.n;  // stored truncated to 16 bits
    }
    const MacroblockRecord& r = inst->tables.mb_records[161];
    EXPECT_EQ(std::make_tuple(r.mb_x, r.mb_y, r.luma_x, r.luma_y, r.chroma_x, r.chroma_y, r.block8_x, r.block8_y),
              std::make_tuple(1, 2, 16, 32, 8, 32, 2, 4));
    for (int i = 0; i < 4 * inst->mode->PicWidthInMbs * inst->mode->FrameHeightInMbs; ++i) ASSERT_EQ(inst->tables.intra_mode_map[i], 2) << i;
}

TEST(Neighbours, MbaffGeometryAndBottomFrameMacroblock) {
    TestInstance ti(33);  // 4:2:2, 120 pairs per row
    ASSERT_TRUE(ti.ok);
    DecoderInstance* inst = ti.inst;
    const MacroblockRecord& r = inst->tables.mb_records[243];  // bottom macroblock of pair 121
    EXPECT_EQ(std::make_tuple(r.mb_x, r.mb_y, r.luma_x, r.luma_y, r.chroma_y, r.block8_y),
              std::make_tuple(1, 3, 16, 48, 48, 6));
    const NeighbourEntry& e = inst->tables.mb_neighbours[243];
    EXPECT_EQ(std::make_tuple(e.addr_a, e.addr_b, e.addr_c, e.addr_d), std::make_tuple(240, 2, 4, 0));
    EXPECT_EQ(std::make_tuple(e.avail_a, e.avail_b, e.avail_c, e.avail_d), std::make_tuple(1, 1, 1, 1));

    // Bottom frame macroblock in the first pair row: B is its own top macroblock, C is never
    // available, even though the pair above-right exists for the top macroblock.
    const int n = 2 * 5 + 1;
    setup_mb_neighbours(*inst->mode, inst->ops.neighbours, inst->tables, n);
    const LumaBlockNeighbours& t = inst->tables.luma_block_neighbours[n];
    EXPECT_EQ(t.avail[NB_B][0], 1);
    EXPECT_EQ(t.addr[NB_B][0], n - 1);
    EXPECT_EQ(t.pos[NB_B][0][1], 15);
    EXPECT_EQ(t.avail[NB_C][1], 0);
    EXPECT_EQ(inst->tables.mb_records[n].top_mb, inst->tables.mb_records + n - 1);
}

TEST(Neighbours, FrameMacroblockBesideFieldPairAlternatesRows) {
    TestInstance ti(1);  // 4:2:0 MBAFF, 90 pairs per row
    ASSERT_TRUE(ti.ok);
    DecoderInstance* inst = ti.inst;
    const int a = 2 * 91, top = 2 * 92;  // left pair 91 field, current pair 92 frame
    set_pair_field(inst, a, true);
    for (int y = 0; y < 16; ++y) {
        const NeighbourLocation lt = derive_neighbour_location(*inst->mode, inst->tables, top, -1, y, true);
        const NeighbourLocation lb = derive_neighbour_location(*inst->mode, inst->tables, top + 1, -1, y, true);
        EXPECT_EQ(lt.mb_addr, a + (y & 1)) << y;
        EXPECT_EQ(lt.yW, y >> 1) << y;
        EXPECT_EQ(lb.mb_addr, a + (y & 1)) << y;
        EXPECT_EQ(lb.yW, (y + 16) >> 1) << y;
    }
    // Above-left of the bottom frame macroblock: bottom field macroblock of the left pair, row 7.
    const NeighbourLocation d = derive_neighbour_location(*inst->mode, inst->tables, top + 1, -1, -1, true);
    EXPECT_EQ(std::make_tuple(d.available, d.mb_addr, d.xW, d.yW), std::make_tuple(1, a + 1, 15, 7));
    const NeighbourLocation dc = derive_neighbour_location(*inst->mode, inst->tables, top + 1, -1, -1, false);
    EXPECT_EQ(std::make_tuple(dc.available, dc.mb_addr, dc.xW, dc.yW), std::make_tuple(1, a + 1, 7, 3));
}

// ---------------------------------------------------------------------------------------------
// Intra8x8PredMode (clause 8.3.2.1).

void set_modes(const DecoderInstance* inst, int n, int m0, int m1, int m2, int m3) {
    const MacroblockRecord& r = inst->tables.mb_records[n];
    const int m[4] = {m0, m1, m2, m3};
    for (int b = 0; b < 4; ++b)
        inst->tables.intra_mode_map[intra_mode_index(inst->tables, r.block8_x + b % 2, r.block8_y + b / 2)] = m[b];
}

TEST(Neighbours, Intra8x8ModePrediction) {
    TestInstance ti(3);  // 4:2:0 progressive, 90 macroblocks per row
    ASSERT_TRUE(ti.ok);
    DecoderInstance* inst = ti.inst;
    const int n = 91, left = 90, above = 1;
    set_modes(inst, left, 8, 3, 8, 6);   // right column: blocks 1 and 3
    set_modes(inst, above, 8, 8, 5, 1);  // bottom row: blocks 2 and 3
    setup_mb_neighbours(*inst->mode, inst->ops.neighbours, inst->tables, n);
    reset_intra_modes(inst->tables, n);
    // Block 0: min(left 3, above 5) = 3. Parsed: -1 keeps it, below it stays, else + 1.
    struct Case {
        int parsed, mode;
    };
    for (const Case& c : {Case{-1, 3}, Case{2, 2}, Case{3, 4}, Case{7, 8}})
        EXPECT_EQ(predict_intra8x8_mode(inst->tables, n, 0, c.parsed), c.mode) << c.parsed;
    // Block 0 now holds 8; block 1: min(block 0 = 8, above block 3 = 1) = 1.
    EXPECT_EQ(predict_intra8x8_mode(inst->tables, n, 1, -1), 1);
    // Block 2: min(left block 3 = 6, block 0 = 8) = 6; block 3: min(block 2, block 1).
    EXPECT_EQ(predict_intra8x8_mode(inst->tables, n, 2, 0), 0);
    EXPECT_EQ(predict_intra8x8_mode(inst->tables, n, 3, -1), 0);
    EXPECT_EQ(inst->tables.intra_mode_map[intra_mode_index(inst->tables, 2 * 1 + 1, 2 * 1 + 1)], 0);

    // An I_PCM left neighbour keeps 2 in the map: prediction is min(2, above).
    reset_intra_modes(inst->tables, left);
    EXPECT_EQ(predict_intra8x8_mode(inst->tables, n, 0, -1), 2);

    // Unavailable neighbours predict 2 whatever the map holds: first macroblock of slice 1.
    const int first = inst->mode->MbsPerSlice;
    set_modes(inst, first - 1, 0, 0, 0, 0);
    set_modes(inst, first - 90, 0, 0, 0, 0);
    setup_mb_neighbours(*inst->mode, inst->ops.neighbours, inst->tables, first);
    EXPECT_EQ(predict_intra8x8_mode(inst->tables, first, 0, -1), 2);
    EXPECT_EQ(predict_intra8x8_mode(inst->tables, first, 0, 2), 3);
}

// The four-block derivation used in decoding gives the map entries of the block-by-block one,
// over macroblocks at slice and picture edges and inside, every pair state under MBAFF, and
// neighbouring modes and parsed values spread over their ranges.
TEST(Neighbours, Intra8x8ModesOfAMacroblockMatchBlockByBlock) {
    for (int mode : {1, 3, 33}) {
        TestInstance ti(mode);
        ASSERT_TRUE(ti.ok);
        DecoderInstance* inst = ti.inst;
        const RefGeometry g(inst);
        const int map_size = 4 * inst->mode->PicWidthInMbs * inst->mode->FrameHeightInMbs;
        for (int i = 0; i < map_size; ++i) inst->tables.intra_mode_map[i] = (i * 7 + i / 5) % 9;
        const int states = g.mbaff ? 32 : 1;
        int checked = 0;
        for (int n = 0; n < g.size; n += (n % 97 == 0 ? 1 : 13)) {
            const RefNeighbours nb = ref_neighbours(g, n);
            const MacroblockRecord& r = inst->tables.mb_records[n];
            int32_t* entry[4];
            for (int b = 0; b < 4; ++b)
                entry[b] = &inst->tables.intra_mode_map[intra_mode_index(inst->tables, r.block8_x + b % 2, r.block8_y + b / 2)];
            for (int s = 0; s < states; ++s) {
                if (g.mbaff) {
                    set_pair_field(inst, n & ~1, (s & 1) != 0);
                    for (int k = 0; k < 4; ++k) set_pair_field(inst, nb.addr[k], ((s >> (k + 1)) & 1) != 0);
                }
                setup_mb_neighbours(*inst->mode, inst->ops.neighbours, inst->tables, n);
                int32_t parsed[4], saved[4], want[4];
                for (int b = 0; b < 4; ++b) {
                    parsed[b] = (n * 7 + s * 3 + b * 5) % 9 - 1;
                    saved[b] = *entry[b];
                }
                reset_intra_modes(inst->tables, n);
                for (int b = 0; b < 4; ++b) predict_intra8x8_mode(inst->tables, n, b, parsed[b]);
                for (int b = 0; b < 4; ++b) {
                    want[b] = *entry[b];
                    *entry[b] = saved[b];
                }
                predict_intra8x8_modes(inst->tables, n, parsed);
                for (int b = 0; b < 4; ++b) {
                    ASSERT_EQ(*entry[b], want[b]) << "mode " << mode << " mb " << n << " state " << s << " block " << b;
                    *entry[b] = saved[b];
                }
                ++checked;
            }
        }
        EXPECT_GT(checked, 100);
    }
}

TEST(Neighbours, Intra8x8ModePredictionFieldBesideFramePair) {
    TestInstance ti(1);
    ASSERT_TRUE(ti.ok);
    DecoderInstance* inst = ti.inst;
    const int a = 2 * 91, n = 2 * 92;  // top field macroblock, left pair frame
    set_pair_field(inst, n, true);
    set_modes(inst, a, 0, 4, 0, 6);      // top frame macroblock of the left pair
    set_modes(inst, a + 1, 0, 7, 0, 0);  // its bottom macroblock
    set_modes(inst, 2 * 2, 0, 0, 8, 8);  // pair above (frame): bottom macroblock is B
    set_modes(inst, 2 * 2 + 1, 0, 0, 8, 8);
    setup_mb_neighbours(*inst->mode, inst->ops.neighbours, inst->tables, n);
    reset_intra_modes(inst->tables, n);
    // Block 0: left is A row 0 (mode 4), above is the bottom frame macroblock of pair 2 (mode 8).
    EXPECT_EQ(predict_intra8x8_mode(inst->tables, n, 0, -1), 4);
    // Block 2: A(-1,8) of a top field macroblock lies in the left pair's bottom macroblock, row 0.
    EXPECT_EQ(predict_intra8x8_mode(inst->tables, n, 2, -1), 4);  // min(7, block 0 = 4)
    set_modes(inst, n, 8, 8, 2, 2);
    EXPECT_EQ(predict_intra8x8_mode(inst->tables, n, 2, -1), 7);
}

}  // namespace
