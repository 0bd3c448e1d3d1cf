// A small decoder instance for reconstruction tests: one stream mode's planes and tables,
// one slice and one worker context; macroblock geometry and availability set by the test.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>

#include "api/lifecycle.h"
#include "common/cpu_features.h"
#include "frame/image.h"
#include "output/output.h"
#include "recon/chroma_intra.h"
#include "recon/kernel_table.h"
#include "recon/luma_intra.h"

// Sets up one decoder instance directly, so that a test can run reconstruction on single
// macroblocks with chosen neighbours. The constructor prepares the instance, allocates its tables,
// ties the worker context to them and to the slice, selects kernels and fills in the geometry of
// the whole picture. A test then names the current macroblock with start(); set_avail and set_mode
// write to that macroblock, so they have to come after it. Samples are placed and read back
// through y16 and c16.
struct ReconFixture {
    DecoderInstance inst{};
    SliceContext slice{};
    WorkerContext ctx{};

    explicit ReconFixture(int32_t type, int bit_depth = 10, int output_format = 0) {
        prepare_instance(&inst, *find_stream_mode(type), detect_cpu_features());
        ok = alloc_frame_tables(&inst) == 1;
        ctx.instance = &inst;
        ctx.mode = inst.mode;
        ctx.tables = &inst.tables;
        ctx.slice = &slice;
        // Starts from the SSE2 tables whatever the machine offers; a test can call select_stores
        // again with other flags.
        select_stores(bit_depth, output_format, CPU_SSE2);
        for (int32_t n = 0; n < inst.mode->PicSizeInMbs; ++n) set_geometry(n);
    }
    ~ReconFixture() { free_frame_tables(&inst); }
    // ctx points at inst and slice inside this object, and the destructor frees the tables, so a
    // copy would hold pointers into the original.
    ReconFixture(const ReconFixture&) = delete;
    ReconFixture& operator=(const ReconFixture&) = delete;

    // The call's kernels for an output format and depth, from the tables of `cpu_flags`.
    void select_stores(int bit_depth, int output_format, uint32_t cpu_flags) {
        init_recon_kernels(&inst.kernels.recon, cpu_flags);
        init_band_writers(&inst.kernels.bands, cpu_flags);
        // Comes last because the choice is made from the two tables filled just above.
        inst.call_kernels = select_call_kernels(inst.kernels, *inst.mode, output_format, bit_depth);
    }

    // Static geometry of macroblock n (frame order, or pair order under MBAFF).
    void set_geometry(int32_t n) {
        const int32_t W = inst.mode->PicWidthInMbs;
        int32_t mb_x = n % W, mb_y = n / W;
        if (inst.mode->MbaffFrameFlag) {
            // Pair order counts down a pair before moving right. With W = 120, n = 731 is in pair
            // 365, so mb_x = 365 % 120 = 5 and mb_y = 2 * 3 + 1 = 7.
            mb_x = (n / 2) % W;
            mb_y = 2 * ((n / 2) / W) + (n % 2);
        }
        MacroblockRecord& mb = inst.tables.mb_records[n];
        mb.mb_x = static_cast<int16_t>(mb_x);
        mb.mb_y = static_cast<int16_t>(mb_y);
        mb.luma_x = static_cast<int16_t>(16 * mb_x);
        mb.luma_y = static_cast<int16_t>(16 * mb_y);
        mb.chroma_x = static_cast<int16_t>(8 * mb_x);
        mb.chroma_y = static_cast<int16_t>(inst.mode->MbHeightC * mb_y);
        mb.block8_x = static_cast<int16_t>(2 * mb_x);
        mb.block8_y = static_cast<int16_t>(2 * mb_y);
    }

    // Makes `addr` the current macroblock, cleared as the macroblock loop leaves it.
    MacroblockRecord& start(int32_t addr, bool field = false) {
        slice.CurrMbAddr = addr;
        slice.slice_error = 0;
        MacroblockRecord& mb = inst.tables.mb_records[addr];
        mb.mb_field_decoding_flag = field ? 1 : 0;
        mb.intra_chroma_pred_mode = 0;
        std::memset(ctx.luma_coeffs, 0, sizeof ctx.luma_coeffs);
        std::memset(ctx.chroma_coeffs, 0, sizeof ctx.chroma_coeffs);
        // Zero marks the neighbours of the four blocks as unavailable until set_avail says
        // otherwise.
        std::memset(&inst.tables.luma_block_neighbours[addr], 0, sizeof(LumaBlockNeighbours));
        return mb;
    }

    void set_avail(int b, bool a, bool bb, bool c, bool d) {
        uint8_t(&av)[4][4] = inst.tables.luma_block_neighbours[slice.CurrMbAddr].avail;
        av[NB_A][b] = a;
        av[NB_B][b] = bb;
        av[NB_C][b] = c;
        av[NB_D][b] = d;
    }

    void set_mode(int b, int mode) {
        const MacroblockRecord& mb = inst.tables.mb_records[slice.CurrMbAddr];
        // b numbers the 8x8 blocks left to right, then down. For mb_x 5 and mb_y 7, b = 2 gives
        // column 10 and row 15.
        inst.tables.intra_mode_map[intra_mode_index(inst.tables, mb.block8_x + (b & 1), mb.block8_y + (b >> 1))] = mode;
    }

    uint16_t& y16(int row, int col) { return inst.picture.y16[static_cast<std::ptrdiff_t>(row) * inst.geometry.luma_width + col]; }
    uint16_t& c16(int comp, int row, int col) {
        uint16_t* p = comp ? inst.picture.cr16 : inst.picture.cb16;
        return p[static_cast<std::ptrdiff_t>(row) * inst.geometry.chroma_width + col];
    }

    // Random 10-bit content over the whole 16-bit picture.
    void randomise_planes(uint32_t seed) {
        std::mt19937 rng(seed);
        // Counts coded rows, 16 to a macroblock row, so rows below the visible picture get content
        // too.
        const int64_t rows = 16 * inst.mode->FrameHeightInMbs;
        for (int64_t i = 0; i < rows * inst.geometry.luma_width; ++i) inst.picture.y16[i] = rng() & 1023;
        for (int64_t i = 0; i < int64_t{inst.geometry.chroma_height} * inst.geometry.chroma_width; ++i) {
            inst.picture.cb16[i] = rng() & 1023;
            inst.picture.cr16[i] = rng() & 1023;
        }
    }

    // True once alloc_frame_tables has returned 1.
    bool ok = false;
};
