// A small decoder instance for reconstruction tests: one stream mode's planes and tables,
// one slice and one worker context; macroblock geometry and availability set by the test.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>

#include "recon/chroma_intra.h"
#include "api/cpu_features.h"
#include "api/instance.h"
#include "recon/luma_intra.h"

struct ReconFixture {
    DecoderInstance inst{};
    SliceContext slice{};
    WorkerContext ctx{};

    explicit ReconFixture(int32_t type, int bit_depth = 10, int output_format = 0) {
        fill_stream_mode(&inst, type);
        ok = alloc_frame_tables(&inst) == 1;
        ctx.instance = &inst;
        ctx.slice = &slice;
        inst.chroma_reconstruct = inst.chroma_format_idc == 2 ? chroma_reconstruct_422 : chroma_reconstruct_420;
        select_stores(bit_depth, output_format, CPU_SSE2);
        for (int32_t n = 0; n < inst.PicSizeInMbs; ++n) set_geometry(n);
    }
    ~ReconFixture() { free_frame_tables(&inst); }
    ReconFixture(const ReconFixture&) = delete;
    ReconFixture& operator=(const ReconFixture&) = delete;

    void select_stores(int bit_depth, int output_format, uint32_t cpu_flags, int has_sse3 = 0) {
        inst.luma8x8_reconstruct = select_luma_store(bit_depth, output_format, has_sse3, cpu_flags);
        inst.chroma_block_reconstruct =
            select_chroma_block_store(bit_depth, output_format, inst.chroma_format_idc, cpu_flags);
    }

    // Static geometry of macroblock n (frame order, or pair order under MBAFF).
    void set_geometry(int32_t n) {
        const int32_t W = inst.PicWidthInMbs;
        int32_t mb_x = n % W, mb_y = n / W;
        if (inst.MbaffFrameFlag) {
            mb_x = (n / 2) % W;
            mb_y = 2 * ((n / 2) / W) + (n % 2);
        }
        MacroblockRecord& mb = inst.mb_records[n];
        mb.mb_x = static_cast<int16_t>(mb_x);
        mb.mb_y = static_cast<int16_t>(mb_y);
        mb.luma_x = static_cast<int16_t>(16 * mb_x);
        mb.luma_y = static_cast<int16_t>(16 * mb_y);
        mb.chroma_x = static_cast<int16_t>(8 * mb_x);
        mb.chroma_y = static_cast<int16_t>(inst.MbHeightC * mb_y);
        mb.block8_x = static_cast<int16_t>(2 * mb_x);
        mb.block8_y = static_cast<int16_t>(2 * mb_y);
    }

    // Makes `addr` the current macroblock, cleared as the macroblock loop leaves it.
    MacroblockRecord& start(int32_t addr, bool field = false) {
        slice.CurrMbAddr = addr;
        slice.slice_error = 0;
        MacroblockRecord& mb = inst.mb_records[addr];
        mb.mb_field_decoding_flag = field ? 1 : 0;
        mb.intra_chroma_pred_mode = 0;
        std::memset(ctx.luma_coeffs, 0, sizeof ctx.luma_coeffs);
        std::memset(ctx.chroma_coeffs, 0, sizeof ctx.chroma_coeffs);
        std::memset(&inst.luma_block_neighbours[addr], 0, sizeof(LumaBlockNeighbours));
        return mb;
    }

    void set_avail(int b, bool a, bool bb, bool c, bool d) {
        uint8_t(&av)[4][4] = inst.luma_block_neighbours[slice.CurrMbAddr].avail;
        av[NB_A][b] = a;
        av[NB_B][b] = bb;
        av[NB_C][b] = c;
        av[NB_D][b] = d;
    }

    void set_mode(int b, int mode) {
        const MacroblockRecord& mb = inst.mb_records[slice.CurrMbAddr];
        inst.intra_mode_map[intra_mode_index(&inst, mb.block8_x + (b & 1), mb.block8_y + (b >> 1))] = mode;
    }

    uint16_t& y16(int row, int col) { return inst.picture->y16[static_cast<std::ptrdiff_t>(row) * inst.luma_width + col]; }
    uint16_t& c16(int comp, int row, int col) {
        uint16_t* p = comp ? inst.picture->cr16 : inst.picture->cb16;
        return p[static_cast<std::ptrdiff_t>(row) * inst.chroma_width + col];
    }

    // Random 10-bit content over the whole 16-bit picture.
    void randomise_planes(uint32_t seed) {
        std::mt19937 rng(seed);
        const int64_t rows = 16 * inst.FrameHeightInMbs;
        for (int64_t i = 0; i < rows * inst.luma_width; ++i) inst.picture->y16[i] = rng() & 1023;
        for (int64_t i = 0; i < int64_t{inst.chroma_height} * inst.chroma_width; ++i) {
            inst.picture->cb16[i] = rng() & 1023;
            inst.picture->cr16[i] = rng() & 1023;
        }
    }

    bool ok = false;
};
