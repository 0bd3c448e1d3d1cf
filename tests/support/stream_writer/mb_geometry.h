// Picture geometry and neighbour derivation for the test stream writer and generator: a
// table-only decoder instance whose mb_field_decoding_flag values follow the stream being
// written, answering the neighbour locations of H.264 clause 6.4.12.
#pragma once
#include <cstdint>
#include <vector>

#include "api/decoder_instance.h"
#include "mb/neighbours.h"
#include "tables/stream_modes.h"

// What later macroblocks read about an earlier one when their syntax depends on it.
struct WrittenMb {
    int pcm = 0;
    int field = 0;
    int transform_8x8 = 0;
    int cbp = 0;
    int chroma_pred_mode = 0;
    uint32_t coded_block_flags = 0;  // CABAC: bit c chroma DC, bit 2 + 8c + blk chroma AC
    uint8_t total_coeff[3][16] = {};  // CAVLC: luma by luma4x4BlkIdx, Cb and Cr by chroma4x4BlkIdx
};

struct MbGeometry {
    const StreamMode* mode = nullptr;
    DecoderInstance* inst = nullptr;
    std::vector<WrittenMb> mbs;

    explicit MbGeometry(int compression_type);
    ~MbGeometry();
    MbGeometry(const MbGeometry&) = delete;
    MbGeometry& operator=(const MbGeometry&) = delete;

    bool ok() const { return inst != nullptr; }
    bool mbaff() const { return mode->mb_adaptive_frame_field_flag != 0; }
    bool cabac() const { return mode->entropy_coding_mode_flag != 0; }
    int mb_height_c() const { return mode->MbHeightC; }

    void set_field(int32_t mb_addr, int flag) { inst->tables.mb_records[mb_addr].mb_field_decoding_flag = flag; }
    NeighbourLocation luma(int32_t mb_addr, int xN, int yN) const;
    NeighbourLocation chroma(int32_t mb_addr, int xN, int yN) const;
    // Top macroblock of the left (A) or upper (B) pair, or -1 when unavailable (clause 6.4.10).
    int32_t pair_neighbour(int32_t mb_addr, int kind) const;
};

// luma4x4BlkIdx of the 4x4 block holding luma location (x, y) of a macroblock (clause 6.4.13.1).
inline int luma4x4_blk_idx(int x, int y) { return 8 * (y / 8) + 4 * (x / 8) + 2 * ((y % 8) / 4) + ((x % 8) / 4); }
