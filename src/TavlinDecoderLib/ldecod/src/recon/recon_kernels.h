// The reconstruction kernel signatures and their table (filled by init_recon_kernels). A
// decode call picks the variants of its output path from the table (CallKernels).
#pragma once
#include <cstdint>

struct WorkerContext;
struct Intra8x8Source;
struct Intra8x8Pred;

// Intra_8x8 prediction of one block (clause 8.3.2.2): gathers the reference samples the
// source names, substitutes the unavailable ones, filters them and forms the prediction of
// mode 0..8 in pred (pred->rows).
using Intra8x8PredictFn = void (*)(const Intra8x8Source& src, int mode, Intra8x8Pred* pred);

// Luma reconstruction of the slice's CurrMbAddr (clauses 8.3.2 and 8.5.13): for each 8x8
// block in decoding order, the Intra_8x8 prediction by the table's intra8x8_predict, the
// inverse transform of its coefficients added, clipped and stored (with the 8-bit copy the
// output path needs). Returns 1 when a mode outside 0..8 stopped it (error recorded), else 0.
using LumaStoreFn = int (*)(WorkerContext* ctx);

// Chroma store step for the 4x4 blocks of component comp (block column bx, block row by;
// MbHeightC / 4 block rows), each block's residual added to its prediction.
struct ChromaBlockStore {
    // Block (bx, by) predicted by the one value dc[2 by + bx].
    void (*from_dc)(WorkerContext* ctx, int comp, const int* dc);
    // Block (bx, by) predicted by block comp * MbHeightC / 2 + 2 by + bx of the slice's
    // chroma_pred_buffer.
    void (*from_pred)(WorkerContext* ctx, int comp);
};

// Stores the samples of an I_PCM macroblock (256 luma, then Cb, then Cr, 8 x MbHeightC each)
// at the slice's CurrMbAddr.
using PcmStoreFn = void (*)(WorkerContext* ctx, const uint16_t* samples);

// Chroma plane prediction (clause 8.3.4.4) of one component from a, b, c of that clause:
// kHeight rows of eight values, stored as the component's 4x4 blocks of chroma_pred_buffer
// (sample x, y at chroma_plane_index(x, y)).
using ChromaPlaneFn = void (*)(int a, int b, int c, uint16_t* out);

// Position of sample (x, y) of a component's prediction in its run of 4x4 blocks: block
// (x / 4, y / 4) is block 2 (y / 4) + x / 4, 16 values each, rows of four.
constexpr int chroma_plane_index(int x, int y) { return 16 * (2 * (y >> 2) + (x >> 2)) + 4 * (y & 3) + (x & 3); }

// What the 8-bit planes receive besides the 16-bit planes.
enum class LumaOutput { k10bit, k8bit, kPlanar };
enum class ChromaOutput { k10bit, k8bit, kPlanar420, kPlanar422 };
enum class PcmOutput { kOwnPlanes, kPlanar420, kPlanar422 };
constexpr int kLumaOutputCount = 3;
constexpr int kChromaOutputCount = 4;
constexpr int kPcmOutputCount = 3;

enum class KernelIsa { kPlain, kSse2, kSse3, kAvx2, kNeon };

struct ReconKernels {
    LumaStoreFn luma_store[kLumaOutputCount];          // by LumaOutput
    ChromaBlockStore chroma_store[kChromaOutputCount];  // by ChromaOutput
    PcmStoreFn pcm_store[kPcmOutputCount];              // by PcmOutput
    ChromaPlaneFn chroma_plane_420;                     // 8 rows
    ChromaPlaneFn chroma_plane_422;                     // 16 rows
    Intra8x8PredictFn intra8x8_predict;
};
