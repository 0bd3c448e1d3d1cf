/*
 * Builds and tears down a decoder instance. Opening checks the processor, thread count and stream
 * type before allocating, then derives operations and kernels from the mode, allocates the frame
 * tables and lets the release add its runner. That order matters, since the table builders use the
 * geometry and neighbour derivations chosen earlier. A failure after the instance exists goes
 * through the normal close, which therefore has to cope with a partly built instance.
 */
#include "api/lifecycle.h"

#include <cstring>

#include "cabac/cabac.h"
#include "cavlc/cavlc.h"
#include "cavlc/cavlc_nc.h"
#include "common/aligned_alloc.h"
#include "common/cpu_features.h"
#include "mb/neighbours.h"
#include "recon/chroma_intra.h"
#include "recon/kernel_table.h"

int alloc_frame_tables(DecoderInstance* inst) {
    const StreamMode& mode = *inst->mode;
    const OutputGeometry& g = inst->geometry;
    const int32_t mbs = mode.PicSizeInMbs;
    // Plane sizes count samples, not bytes; widening to 64 bits comes before the multiplication so
    // the product cannot overflow 32 bits.
    const int64_t luma = static_cast<int64_t>(g.luma_width) * luma_plane_rows(g, 16 * mode.FrameHeightInMbs);
    const int64_t chroma = static_cast<int64_t>(g.chroma_width) * g.chroma_height;
    bool ok = true;

    PicturePlanes& pic = inst->picture;
    // One block holds Y, then Cb, then Cr, hence luma + 2 * chroma; only its start is ever freed.
    pic.y16 = aligned_new_array<uint16_t>(luma + 2 * chroma);
    pic.own_8bit_block = aligned_new_array<uint8_t>(luma + 2 * chroma);
    if (!pic.y16 || !pic.own_8bit_block) ok = false;

    MbTables& t = inst->tables;
    // The nC neighbour and coefficient count tables serve CAVLC only, so in CABAC modes these
    // pointers stay null.
    if (!mode.entropy_coding_mode_flag) {
        t.nc_neighbours[0] = aligned_new_array<int32_t>(static_cast<int64_t>(mbs) * kNcEntriesPerMb);
        t.nc_neighbours[1] = aligned_new_array<int32_t>(static_cast<int64_t>(mbs) * kNcEntriesPerMb);
        t.total_coeff_map = aligned_new_array<uint8_t>(static_cast<int64_t>(mbs) * kCountsPerMb);
        if (!t.nc_neighbours[0] || !t.nc_neighbours[1] || !t.total_coeff_map) ok = false;
    }
    t.mb_neighbours = aligned_new_array<NeighbourEntry>(mbs);
    t.luma_block_neighbours = aligned_new_array<LumaBlockNeighbours>(mbs);
    t.chroma_block_neighbours = aligned_new_array<ChromaBlockNeighbours>(mbs);
    t.mb_records = aligned_new_array<MacroblockRecord>(mbs);
    // One entry per 8x8 luma block, four per macroblock: 120 x 68 macroblocks need 32640 entries.
    t.intra_mode_map = aligned_new_array<int32_t>(4 * static_cast<int64_t>(mode.PicWidthInMbs) * mode.FrameHeightInMbs);
    if (!t.mb_neighbours || !t.luma_block_neighbours || !t.chroma_block_neighbours || !t.mb_records ||
        !t.intra_mode_map)
        ok = false;

    // Failures are collected first and handled once here, before any plane pointer is derived from
    // a null base.
    if (!ok) {
        free_frame_tables(inst);
        return 0;
    }
    pic.cb16 = pic.y16 + luma;
    pic.cr16 = pic.cb16 + chroma;
    pic.y8 = pic.own_8bit_block;
    pic.cb8 = pic.y8 + luma;
    pic.cr8 = pic.cb8 + chroma;
    build_mb_tables(mode, inst->ops.neighbours, t);
    if (!mode.entropy_coding_mode_flag) cavlc_build_nc_tables(mode, t);
    return 1;
}

// Resetting both structs to null pointers lets close call this again after a failed allocation
// without freeing a block twice.
void free_frame_tables(DecoderInstance* inst) {
    PicturePlanes& pic = inst->picture;
    aligned_free(pic.y16);
    aligned_free(pic.own_8bit_block);
    pic = PicturePlanes{};
    MbTables& t = inst->tables;
    aligned_free(t.nc_neighbours[0]);
    aligned_free(t.nc_neighbours[1]);
    aligned_free(t.total_coeff_map);
    aligned_free(t.mb_neighbours);
    aligned_free(t.luma_block_neighbours);
    aligned_free(t.chroma_block_neighbours);
    aligned_free(t.mb_records);
    aligned_free(t.intra_mode_map);
    t = MbTables{};
}

void prepare_instance(DecoderInstance* inst, const StreamMode& mode, uint32_t cpu_flags) {
    // A release already set by open is kept; only an instance without one takes the build's
    // default.
    if (!inst->release) inst->release = &build_release();
    inst->mode = &mode;
    build_level_scale_tables(mode, inst->scaling);
    inst->geometry = OutputGeometry{mode.output_width, mode.output_height, mode.luma_width,
                                    mode.luma_height,  mode.chroma_width,  mode.chroma_height};
    inst->ops.entropy = mode.entropy_coding_mode_flag ? cabac_entropy_ops() : cavlc_entropy_ops();
    inst->ops.chroma_reconstruct = mode.chroma_format_idc == 2 ? chroma_reconstruct_422 : chroma_reconstruct_420;
    inst->ops.neighbours = select_neighbour_derivations(mode);
    init_recon_kernels(&inst->kernels.recon, cpu_flags);
    inst->release->init_band_writers(&inst->kernels.bands, cpu_flags);
    inst->kernels.extract_rbsp = select_extract_rbsp(cpu_flags);
}

DecoderInstance* open_decoder_instance(int32_t type, int32_t threads, uint32_t cpu_flags, const Release& release) {
    if ((cpu_flags & kCpuRequired) != kCpuRequired) return nullptr;
    // A thread count of 0 or below would leave the open waiting for workers that never start.
    if (threads <= 0) return nullptr;
    const StreamMode* mode = find_stream_mode(type);
    if (!mode) return nullptr;
    auto* inst = aligned_new_array<DecoderInstance>(1);
    if (!inst) return nullptr;
    inst->release = &release;
    prepare_instance(inst, *mode, cpu_flags);
    // With a limit of 10, a request for 16 keeps 10 and a request for 4 keeps 4.
    inst->thread_count = threads < release.max_threads ? threads : release.max_threads;
    inst->call_lock_ready = pthread_mutex_init(&inst->call_lock, nullptr) == 0;
    // Evaluation stops at the first failure, so the runner is opened only once the lock and tables
    // exist.
    if (!inst->call_lock_ready || !alloc_frame_tables(inst) || !release.open_runner(inst)) {
        close_decoder_instance(inst);
        return nullptr;
    }
    return inst;
}

DecoderInstance* open_decoder_instance(int32_t type, int32_t threads, uint32_t cpu_flags) {
    return open_decoder_instance(type, threads, cpu_flags, build_release());
}

// Needs a non-null instance with its release set. The runner is closed first because its workers
// use the tables freed next, and the lock is destroyed only if its initialisation succeeded.
void close_decoder_instance(DecoderInstance* inst) {
    inst->release->close_runner(inst);
    free_frame_tables(inst);
    if (inst->call_lock_ready) pthread_mutex_destroy(&inst->call_lock);
    aligned_free(inst);
}
