// Per-macroblock neighbour tables (clauses 6.4.9 to 6.4.12) and Intra8x8PredMode prediction
// (clause 8.3.2.1).
#include "mb/neighbours.h"

#include "mb/neighbour_location.h"
#include "mb/neighbour_variants.h"

namespace {

// Works out which macroblock and sample position lie left, above, above-right and above-left of a
// macroblock's blocks, and uses this to turn parsed values into Intra 8x8 modes. build_mb_tables
// must run first: it writes the geometry and the entries inside each macroblock and, without
// MBAFF, those that cross macroblock edges too. Under MBAFF the crossing entries depend on the
// field/frame state of pairs, so setup_mb_neighbours has to run for a macroblock before its modes
// are predicted. The predictors read neighbouring modes from intra_mode_map and write their
// results back, so macroblocks must be handled in decoding order.
struct MbPosition {
    int32_t mb_x, mb_y;
};

// Column and row of address n; under MBAFF rows are those of the pair's frame macroblocks.
MbPosition mb_position(const StreamMode& mode, int32_t n) {
    const int32_t w = mode.PicWidthInMbs;
    if (!mode.MbaffFrameFlag) return {n % w, n / w};
    const int32_t p = n / 2;
    return {p % w, 2 * (p / w) + (n % 2)};
}

// Availability by the fixed slicing: in the picture and in the current macroblock's slice.
bool same_slice(const StreamMode& mode, int32_t addr, int32_t n) {
    // The sign test has to come first: integer division truncates towards zero, so -1 /
    // MbsPerSlice would be 0 and match the first slice.
    return addr >= 0 && addr / mode.MbsPerSlice == n / mode.MbsPerSlice;
}

// Clause 6.4.9 without MBAFF, 6.4.10 with it (pair-level: top macroblocks of the pairs).
NeighbourEntry neighbour_entry(const StreamMode& mode, int32_t n, MbPosition pos) {
    const int32_t w = mode.PicWidthInMbs;
    const bool mbaff = mode.MbaffFrameFlag != 0;
    const int32_t unit = mbaff ? n / 2 : n;
    const int32_t scale = mbaff ? 2 : 1;
    const int32_t a = scale * (unit - 1), b = scale * (unit - w);
    const int32_t c = scale * (unit - w + 1), d = scale * (unit - w - 1);
    NeighbourEntry e;
    e.luma_x = static_cast<uint16_t>(pos.mb_x * 16);
    e.luma_y = static_cast<uint16_t>(pos.mb_y * 16);
    // A negative address wraps in the cast (-1 becomes 65535), so an address may be used only when
    // its avail flag is set; same_slice gets the signed value and rejects it.
    e.addr_a = static_cast<uint16_t>(a);
    e.addr_b = static_cast<uint16_t>(b);
    e.addr_c = static_cast<uint16_t>(c);
    e.addr_d = static_cast<uint16_t>(d);
    // The column tests catch addresses that wrap round the picture edge. In column 0, unit - 1 is
    // the end of the row above, and in the last column unit - w + 1 is the start of the current
    // row; both can belong to the same slice.
    e.avail_a = same_slice(mode, a, n) && pos.mb_x != 0;
    e.avail_b = same_slice(mode, b, n);
    e.avail_c = same_slice(mode, c, n) && pos.mb_x != w - 1;
    e.avail_d = same_slice(mode, d, n) && pos.mb_x != 0;
    return e;
}

void fill_record_geometry(const StreamMode& mode, MacroblockRecord& r, MbPosition pos) {
    r.chroma_y = static_cast<int16_t>(pos.mb_y * mode.MbHeightC);
    r.chroma_x = static_cast<int16_t>(pos.mb_x * 8);
    r.luma_y = static_cast<int16_t>(pos.mb_y * 16);
    r.luma_x = static_cast<int16_t>(pos.mb_x * 16);
    r.mb_y = static_cast<int16_t>(pos.mb_y);
    r.mb_x = static_cast<int16_t>(pos.mb_x);
    // Column and row of the macroblock's first 8x8 block in intra_mode_map, which has two entries
    // per macroblock in each direction.
    r.block8_y = static_cast<int16_t>(2 * pos.mb_y);
    r.block8_x = static_cast<int16_t>(2 * pos.mb_x);
}

inline void set_pos(uint16_t (&dst)[2], int32_t x, int32_t y) {
    dst[0] = static_cast<uint16_t>(x);
    dst[1] = static_cast<uint16_t>(y);
}

// Entries of LumaBlockNeighbours that lie inside the current macroblock.
void fill_luma_constants(LumaBlockNeighbours& t, int32_t n, int32_t x, int32_t y) {
    const auto self = static_cast<uint16_t>(n);
    t.avail[NB_A][1] = t.avail[NB_A][3] = 1;
    t.addr[NB_A][1] = t.addr[NB_A][3] = self;
    set_pos(t.pos[NB_A][1], x + 7, y);
    set_pos(t.pos[NB_A][3], x + 7, y + 8);
    t.avail[NB_B][2] = t.avail[NB_B][3] = 1;
    t.addr[NB_B][2] = t.addr[NB_B][3] = self;
    set_pos(t.pos[NB_B][2], x, y + 7);
    set_pos(t.pos[NB_B][3], x + 8, y + 7);
    t.avail[NB_C][2] = 1;
    set_pos(t.pos[NB_C][2], x + 8, y + 7);
    t.avail[NB_C][3] = 0;  // block 3's upper-right block is decoded later
    t.avail[NB_D][3] = 1;
    set_pos(t.pos[NB_D][3], x + 7, y + 7);
}

// Entries of ChromaBlockNeighbours inside the current macroblock (grid 2 blocks wide).
void fill_chroma_constants(ChromaBlockNeighbours& t, int32_t n, int blocks) {
    for (int k = 0; k < blocks; ++k) {
        if (k & 1) {
            t.left_xy[k][0] = 3;
            t.left_xy[k][1] = static_cast<uint8_t>(4 * (k / 2));
            t.avail[k][0] = 1;
            t.addr[k][0] = static_cast<uint16_t>(n);
        }
        if (k >= 2) {
            t.top_xy[k][0] = static_cast<uint8_t>(4 * (k % 2));
            t.top_xy[k][1] = static_cast<uint8_t>(4 * (k / 2) - 1);
            t.avail[k][1] = 1;
            t.addr[k][1] = static_cast<uint16_t>(n);
        }
    }
}

}  // namespace

// Six locations are enough for the entries that cross the macroblock edge, because the row above
// lies in one macroblock and further positions follow by adding 7 or 8 to B's x. Positions of
// unavailable neighbours are meaningless (an all-zero B still yields x = 8), so readers must test
// avail first.
void store_luma_neighbours(LumaBlockNeighbours& t, const NeighbourLocation abd[3], const NeighbourLocation extra[3]) {
    const NeighbourLocation& a0 = abd[0];
    const NeighbourLocation& b0 = abd[1];
    const NeighbourLocation& d0 = abd[2];
    const NeighbourLocation& a7 = extra[0];
    const NeighbourLocation& c16 = extra[1];
    const NeighbourLocation& a8 = extra[2];
    const auto b0_avail = static_cast<uint8_t>(b0.available);
    const auto b0_addr = static_cast<uint16_t>(b0.mb_addr);

    t.avail[NB_A][0] = static_cast<uint8_t>(a0.available);
    t.addr[NB_A][0] = static_cast<uint16_t>(a0.mb_addr);
    set_pos(t.pos[NB_A][0], a0.pos_x, a0.pos_y);
    // Block 2 needs its own location since under MBAFF rows of the left edge can fall in different
    // macroblocks. For a top frame macroblock beside a field pair, row 7 maps to row 3 of the
    // bottom field macroblock, but row 8 to row 4 of the top one.
    t.avail[NB_A][2] = static_cast<uint8_t>(a8.available);
    t.addr[NB_A][2] = static_cast<uint16_t>(a8.mb_addr);
    set_pos(t.pos[NB_A][2], a8.pos_x, a8.pos_y);

    t.avail[NB_B][0] = t.avail[NB_B][1] = b0_avail;
    t.addr[NB_B][0] = t.addr[NB_B][1] = b0_addr;
    set_pos(t.pos[NB_B][0], b0.pos_x, b0.pos_y);
    set_pos(t.pos[NB_B][1], b0.pos_x + 8, b0.pos_y);

    // Block 0's above-right neighbour is the block above block 1, hence the same position as B of
    // block 1.
    t.avail[NB_C][0] = b0_avail;
    set_pos(t.pos[NB_C][0], b0.pos_x + 8, b0.pos_y);
    t.avail[NB_C][1] = static_cast<uint8_t>(c16.available);
    set_pos(t.pos[NB_C][1], c16.pos_x, c16.pos_y);

    t.avail[NB_D][0] = static_cast<uint8_t>(d0.available);
    set_pos(t.pos[NB_D][0], d0.pos_x, d0.pos_y);
    t.avail[NB_D][1] = b0_avail;
    set_pos(t.pos[NB_D][1], b0.pos_x + 7, b0.pos_y);
    // Availability belongs to the left macroblock or pair as a whole, so that of row 0 also holds
    // for row 7; only the position must come from a7.
    t.avail[NB_D][2] = static_cast<uint8_t>(a0.available);
    set_pos(t.pos[NB_D][2], a7.pos_x, a7.pos_y);
}

namespace {

// The data-dependent part of the tables: luma and chroma block neighbours, top_mb, left_mb.
void derive_block_neighbours(const StreamMode& mode, const NeighbourDerivations& derive, MbTables& tables,
                             int32_t n) {
    NeighbourLocation abd[3], extra[3];
    derive.derive_luma_abd(mode, tables, n, abd);
    derive.derive_luma_extra(mode, tables, n, extra);
    store_luma_neighbours(tables.luma_block_neighbours[n], abd, extra);
    derive.fill_chroma_neighbours(derive.derive_chroma, mode, tables, n);
    MacroblockRecord& r = tables.mb_records[n];
    // Null stands for an unavailable neighbour. The test is needed because an unavailable location
    // carries address 0, which would otherwise point to the first macroblock.
    r.top_mb = abd[1].available ? tables.mb_records + abd[1].mb_addr : nullptr;
    r.left_mb = abd[0].available ? tables.mb_records + abd[0].mb_addr : nullptr;
}

// Returns a reference, so callers can write the entry. Bit 0 of b selects the column and bit 1 the
// row.
inline int32_t& intra_mode_entry(MbTables& tables, int32_t mb_addr, int b) {
    const MacroblockRecord& r = tables.mb_records[mb_addr];
    return tables.intra_mode_map[intra_mode_index(tables, r.block8_x + (b & 1), r.block8_y + (b >> 1))];
}

// Dividing luma sample coordinates by 8 gives the block column and row, so (23, 40) reads column
// 2, row 5. This matches intra_mode_entry since both count positions by macroblock address, for
// field macroblocks too.
inline int32_t intra_mode_at(const MbTables& tables, const uint16_t (&pos)[2]) {
    return tables.intra_mode_map[intra_mode_index(tables, pos[0] >> 3, pos[1] >> 3)];
}

}  // namespace

NeighbourDerivations select_neighbour_derivations(const StreamMode& mode) {
    const bool is_422 = mode.chroma_format_idc == 2;
    NeighbourDerivations d;
    if (mode.MbaffFrameFlag) {
        d.derive_chroma = is_422 ? derive_chroma_mbaff_422 : derive_chroma_mbaff_420;
        d.derive_luma_abd = derive_luma_abd_mbaff;
        d.derive_luma_extra = derive_luma_extra_mbaff;
        d.setup_mbaff = is_422 ? setup_mbaff_422 : setup_mbaff_420;
    } else {
        // Stays null without MBAFF; setup_mb_neighbours returns before it would call it.
        d.setup_mbaff = nullptr;
        d.derive_chroma = derive_chroma_frame;
        d.derive_luma_abd = derive_luma_abd_frame;
        d.derive_luma_extra = derive_luma_extra_frame;
    }
    d.fill_chroma_neighbours = is_422 ? fill_chroma_neighbours_422 : fill_chroma_neighbours_420;
    return d;
}

void build_mb_tables(const StreamMode& mode, const NeighbourDerivations& derive, MbTables& tables) {
    // Must be set before any access through intra_mode_index, which uses it as the column stride.
    tables.intra_mode_rows = 2 * mode.FrameHeightInMbs;
    // Mode 2 is DC, the value prediction also falls back to. The count is (2 * PicWidthInMbs) * (2
    // * FrameHeightInMbs).
    for (int32_t i = 0; i < 4 * mode.PicWidthInMbs * mode.FrameHeightInMbs; ++i) tables.intra_mode_map[i] = 2;
    const int chroma_blocks = mode.chroma_format_idc == 2 ? 8 : 4;
    for (int32_t n = 0; n < mode.PicSizeInMbs; ++n) {
        const MbPosition pos = mb_position(mode, n);
        const NeighbourEntry e = neighbour_entry(mode, n, pos);
        tables.mb_neighbours[n] = e;
        fill_record_geometry(mode, tables.mb_records[n], pos);
        fill_luma_constants(tables.luma_block_neighbours[n], n, e.luma_x, e.luma_y);
        fill_chroma_constants(tables.chroma_block_neighbours[n], n, chroma_blocks);
    }
    // Without MBAFF nothing depends on decoded data: derive everything now.
    if (!mode.MbaffFrameFlag)
        for (int32_t n = 0; n < mode.PicSizeInMbs; ++n) derive_block_neighbours(mode, derive, tables, n);
}

// Under MBAFF, call this once the field/frame state of the current pair is known, since the choice
// of neighbour depends on it. The edge locations are only scratch space here and are dropped on
// return.
void setup_mb_neighbours(const StreamMode& mode, const NeighbourDerivations& derive, MbTables& tables,
                         int32_t mb_addr) {
    if (!mode.MbaffFrameFlag) return;
    MbEdges edges;
    derive.setup_mbaff(tables, mb_addr, edges);
}

// Makes the macroblock count as DC for later neighbours. Without it they would read whatever modes
// were last stored at this place.
void reset_intra_modes(MbTables& tables, int32_t mb_addr) {
    for (int b = 0; b < 4; ++b) intra_mode_entry(tables, mb_addr, b) = 2;
}

namespace {

inline int32_t min_mode(int32_t a, int32_t b) { return a < b ? a : b; }

// Intra8x8PredMode from predIntra8x8PredMode and the parsed value (clause 8.3.2.1).
inline int32_t chosen_mode(int32_t pred, int32_t parsed) {
    // A parsed value of -1 means the prediction is taken as it is. Other values skip the predicted
    // mode, which would be redundant to code: with pred = 2, parsed 1 stays 1, 2 becomes 3 and 7
    // becomes 8.
    return parsed == -1 ? pred : (parsed < pred ? parsed : parsed + 1);
}

}  // namespace

// Handles one block, and must be called for b = 0, 1, 2, 3 in that order because later blocks read
// the modes that earlier calls stored in the map.
int32_t predict_intra8x8_mode(MbTables& tables, int32_t mb_addr, int b, int32_t parsed) {
    const LumaBlockNeighbours& t = tables.luma_block_neighbours[mb_addr];
    int32_t pred = 2;
    // Both neighbours have to be available; if one is missing, the prediction is DC whatever the
    // other holds.
    if (t.avail[NB_A][b] && t.avail[NB_B][b])
        pred = min_mode(intra_mode_at(tables, t.pos[NB_A][b]), intra_mode_at(tables, t.pos[NB_B][b]));
    const int32_t mode = chosen_mode(pred, parsed);
    intra_mode_entry(tables, mb_addr, b) = mode;
    return mode;
}

// Gives the same result as four calls of predict_intra8x8_mode, but carries the modes inside the
// macroblock in locals and writes the map at the end. With no neighbours available and parsed =
// {-1, 0, 5, -1}, m0 = 2, m1 = 0, m2 = 6 and m3 = min(6, 0) = 0.
void predict_intra8x8_modes(MbTables& tables, int32_t mb_addr, const int32_t parsed[4]) {
    const LumaBlockNeighbours& t = tables.luma_block_neighbours[mb_addr];
    // Block 1's left and block 2's upper neighbour is block 0; block 3's are blocks 2 and 1.
    const int32_t m0 = chosen_mode(t.avail[NB_A][0] && t.avail[NB_B][0]
                                       ? min_mode(intra_mode_at(tables, t.pos[NB_A][0]), intra_mode_at(tables, t.pos[NB_B][0]))
                                       : 2,
                                   parsed[0]);
    // Only the neighbour outside the macroblock needs a test: the upper one for block 1, the left
    // one for block 2, none for block 3.
    const int32_t m1 = chosen_mode(t.avail[NB_B][1] ? min_mode(m0, intra_mode_at(tables, t.pos[NB_B][1])) : 2, parsed[1]);
    const int32_t m2 = chosen_mode(t.avail[NB_A][2] ? min_mode(intra_mode_at(tables, t.pos[NB_A][2]), m0) : 2, parsed[2]);
    const int32_t m3 = chosen_mode(min_mode(m2, m1), parsed[3]);
    const MacroblockRecord& r = tables.mb_records[mb_addr];
    int32_t* column0 = tables.intra_mode_map + intra_mode_index(tables, r.block8_x, r.block8_y);
    // The map is column-major, so the next block column is one column length away and the block
    // below is the next element. That is why m2, not m1, follows m0.
    int32_t* column1 = column0 + tables.intra_mode_rows;
    column0[0] = m0;
    column0[1] = m2;
    column1[0] = m1;
    column1[1] = m3;
}

namespace {

// One derivation with maxW and maxH known at compile time.
template <int kMaxW, int kMaxH, bool kLuma>
NeighbourLocation derive_location(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, int xN, int yN) {
    const NeighbourPick p = mode.MbaffFrameFlag
                                ? pick_mbaff(tables, mb_addr, xN, yN, kMaxW, kMaxH)
                                : pick_frame(tables.mb_neighbours[mb_addr], mb_addr, xN, yN, kMaxW, kMaxH);
    return finish_location(tables, p, xN, kMaxW, kMaxH, kLuma);
}

}  // namespace

// Takes any location relative to the macroblock's upper-left sample. Check available before using
// the result, as an unavailable one has mb_addr 0, which is also a valid address.
NeighbourLocation derive_neighbour_location(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, int xN, int yN,
                                            bool luma) {
    if (luma) return derive_location<16, 16, true>(mode, tables, mb_addr, xN, yN);
    // Chroma is 8 samples wide in both supported layouts, so the height alone tells 4:2:2 (16)
    // from 4:2:0 (8).
    if (mode.MbHeightC == 16) return derive_location<8, 16, false>(mode, tables, mb_addr, xN, yN);
    return derive_location<8, 8, false>(mode, tables, mb_addr, xN, yN);
}
