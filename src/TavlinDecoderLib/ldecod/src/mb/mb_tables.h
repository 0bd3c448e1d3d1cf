// Per-macroblock tables: neighbour entries, macroblock records, block neighbours.
// All are indexed by macroblock address (MBAFF: pair p has addresses 2p and 2p+1).
#pragma once
#include <cstdint>

// Static neighbours of a macroblock (pair-level under MBAFF).
struct NeighbourEntry {
    uint16_t luma_x, luma_y;
    uint16_t addr_a, addr_b, addr_c, addr_d;  // left, above, above-right, above-left
    uint8_t avail_a, avail_b, avail_c, avail_d;
};

// Internal mb_type values.
enum : int32_t { MB_TYPE_INTRA8x8 = 13, MB_TYPE_IPCM = 14 };

struct MacroblockRecord {
    int32_t qp;
    int32_t mb_qp_delta;
    MacroblockRecord* top_mb;   // holder of luma location B(0,-1) when available, else null
    MacroblockRecord* left_mb;  // holder of luma location A(-1,0) when available, else null
    int32_t mb_type;
    int32_t cbp;                 // coded_block_pattern; -1 for I_PCM
    uint64_t coded_block_flags;  // CABAC: bit 17 Cb DC, 18 Cr DC, 19 + bx + 4by Cb AC, 35 + ... Cr AC
    int32_t intra_chroma_pred_mode;
    int32_t mb_field_decoding_flag;
    int32_t transform_size_8x8_flag;
    // Static geometry (build_mb_tables).
    int16_t chroma_y, chroma_x, luma_y, luma_x, mb_y, mb_x, block8_y, block8_x;
};

// CABAC coded_block_flags bit positions.
constexpr int kCbfChromaDcBit = 17;     // + component
constexpr int kCbfChromaAcBit = 19;     // + 16 * component + bx + 4 * by

// Result of one neighbour-location derivation (H.264 clause 6.4.12).
struct NeighbourLocation {
    int32_t available;
    int32_t mb_addr;
    int32_t xW, yW;
    int32_t pos_x, pos_y;  // luma only: luma_x/luma_y of mbAddrN + xW/yW (MB-address space)
};

enum NeighbourKind { NB_A = 0, NB_B = 1, NB_C = 2, NB_D = 3 };

// Neighbours of the four 8x8 luma blocks (b: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).
struct LumaBlockNeighbours {
    uint8_t avail[4][4];    // [kind][b]
    uint16_t addr[2][4];    // [A or B][b]
    uint16_t pos[4][4][2];  // [kind][b] -> (x, y) in MB-address space
};

// Left and upper neighbour of each 4x4 chroma block k (raster order, grid 2 blocks wide).
struct ChromaBlockNeighbours {
    uint8_t left_xy[8][2];
    uint8_t top_xy[8][2];
    uint8_t avail[8][2];    // left, top
    uint16_t addr[8][2];    // left, top
};

// The per-macroblock tables of an instance. Their static parts are filled at open; the
// workers write the data-dependent parts of the macroblocks they decode (records, MBAFF
// neighbour entries, intra modes, CAVLC counts), each slice only its own macroblocks.
struct MbTables {
    NeighbourEntry* mb_neighbours;
    LumaBlockNeighbours* luma_block_neighbours;
    ChromaBlockNeighbours* chroma_block_neighbours;
    MacroblockRecord* mb_records;
    int32_t* intra_mode_map;     // IntraModeMap: (2 PicWidthInMbs) x (2 FrameHeightInMbs), column-major
    int32_t intra_mode_rows;     // 2 FrameHeightInMbs: the map's column length
    int32_t* nc_neighbours[2];   // CAVLC only: 36 int32 per macroblock, luma then chroma
    uint8_t* total_coeff_map;    // CAVLC only: 128 bytes per macroblock
};

// IntraModeMap entry of 8x8 block column x8, row y8 of the picture.
inline int32_t intra_mode_index(const MbTables& t, int x8, int y8) { return x8 * t.intra_mode_rows + y8; }
