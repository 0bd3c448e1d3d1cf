#include "recon/chroma_intra.h"

#include <cstddef>
#include <cstring>

#include "api/decoder_instance.h"
#include "common/error_codes.h"
#include "recon/recon_geometry.h"

namespace {

constexpr int kMissingSample = 512;  // 1 << (BitDepthC - 1)

enum ChromaPredMode : int32_t { CHROMA_DC = 0, CHROMA_HORIZONTAL = 1, CHROMA_VERTICAL = 2, CHROMA_PLANE = 3 };

// Reference samples of one component (clause 8.3.4) for plane prediction; unavailable ones
// are 512.
template <int kHeight>
struct ChromaEdge {
    int top[8];
    int left[kHeight];
    int corner;
};

// Where one component's reference samples lie: p[x,-1] is plane[above + x] (x = -1..7),
// p[-1,y] is plane[left + y * step]. Indices, not pointers: row -1 of the picture lies
// outside the plane, and only samples of available neighbours are read.
struct ChromaEdgeSource {
    const uint16_t* plane;
    ptrdiff_t above, left, step;
    uint16_t top(int x) const { return plane[above + x]; }
    uint16_t left_at(int y) const { return plane[left + y * step]; }
};

template <int kHeight>
void gather_chroma_edge(const ChromaEdgeSource& src, bool a, bool b, bool d, ChromaEdge<kHeight>* e) {
    for (int k = 0; k < 8; ++k) e->top[k] = b ? src.top(k) : kMissingSample;
    for (int k = 0; k < kHeight; ++k) e->left[k] = a ? src.left_at(k) : kMissingSample;
    e->corner = d ? src.top(-1) : kMissingSample;
}

// Sums of the four reference samples above each block column and left of each block row,
// read straight from the plane; only those of available neighbours are read.
template <int kHeight>
struct ChromaEdgeSums {
    int top[2];
    int left[kHeight / 4];
};

template <int kHeight>
void chroma_edge_sums(const ChromaEdgeSource& src, bool a, bool b, ChromaEdgeSums<kHeight>* s) {
    for (int i = 0; i < 2; ++i)
        s->top[i] = b ? src.top(4 * i) + src.top(4 * i + 1) + src.top(4 * i + 2) + src.top(4 * i + 3) : 0;
    for (int i = 0; i < kHeight / 4; ++i)
        s->left[i] = a ? src.left_at(4 * i) + src.left_at(4 * i + 1) + src.left_at(4 * i + 2) + src.left_at(4 * i + 3) : 0;
}

// DC values of the 4x4 blocks, dc[by][bx] for the block at (4 bx, 4 by), clauses 8.3.4.1 to
// 8.3.4.3: each block averages the edge sums its position and the availability select.
template <int kHeight>
void chroma_dc_values(const ChromaEdgeSums<kHeight>& e, bool a, bool b, int dc[kHeight / 4][2]) {
    for (int by = 0; by < kHeight / 4; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            const int top = (e.top[bx] + 2) >> 2, left = (e.left[by] + 2) >> 2;
            int v;
            if (bx > 0 && by == 0) v = b ? top : a ? left : kMissingSample;
            else if (bx == 0 && by > 0) v = a ? left : b ? top : kMissingSample;
            else if (a && b) v = (e.top[bx] + e.left[by] + 4) >> 3;
            else v = a ? left : b ? top : kMissingSample;
            dc[by][bx] = v;
        }
}

// a, b and c of plane prediction (clause 8.3.4.4, xCF = 0; yCF = 4 for 4:2:2).
template <int kHeight>
void plane_parameters(const ChromaEdge<kHeight>& e, int* a, int* b, int* c) {
    constexpr int yCF = kHeight == 16 ? 4 : 0;
    auto left = [&](int y) { return y < 0 ? e.corner : e.left[y]; };
    auto top = [&](int x) { return x < 0 ? e.corner : e.top[x]; };
    int H = 0, V = 0;
    for (int k = 0; k < 4; ++k) H += (k + 1) * (top(4 + k) - top(2 - k));
    for (int k = 0; k < 4 + yCF; ++k) V += (k + 1) * (left(4 + yCF + k) - left(2 + yCF - k));
    *a = 16 * (e.left[kHeight - 1] + e.top[7]);
    *b = (34 * H + 32) >> 6;
    *c = ((kHeight == 16 ? 5 : 34) * V + 32) >> 6;
}

// The plain plane predictor of kHeight rows.
template <int kHeight>
void chroma_plane_c(int a, int b, int c, uint16_t* out) {
    constexpr int yCF = kHeight == 16 ? 4 : 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < 8; ++x) {
            const int v = (a + b * (x - 3) + c * (y - 3 - yCF) + 16) >> 5;
            out[chroma_plane_index(x, y)] = static_cast<uint16_t>(v < 0 ? 0 : (v > kSampleMax ? kSampleMax : v));
        }
}

// Horizontal, vertical or plane prediction of one component into `out`, the component's
// blocks of the slice's buffer: block (bx, by) at out + 16 (2 by + bx). Each mode reads only
// the reference samples it uses.
template <int kHeight>
void predict_into_buffer(int mode, const ChromaEdgeSource& src, bool a, bool b, bool d, ChromaPlaneFn plane,
                         uint16_t* out) {
    if (mode == CHROMA_PLANE) {
        ChromaEdge<kHeight> e;
        gather_chroma_edge(src, a, b, d, &e);
        int pa, pb, pc;
        plane_parameters(e, &pa, &pb, &pc);
        plane(pa, pb, pc, out);
        return;
    }
    // Four samples of a block row as one 64-bit word (memcpy keeps the byte order of the
    // uint16_t array).
    auto store_row = [](uint16_t* dst, uint16_t s0, uint16_t s1, uint16_t s2, uint16_t s3) {
        const uint16_t row[4] = {s0, s1, s2, s3};
        std::memcpy(dst, row, sizeof row);
    };
    if (mode == CHROMA_HORIZONTAL) {
        // Row y of both blocks of block row y / 4 repeats p[-1, y].
        for (int y = 0; y < kHeight; ++y) {
            const uint16_t v = a ? src.left_at(y) : static_cast<uint16_t>(kMissingSample);
            uint16_t* dst = out + chroma_plane_index(0, y);
            store_row(dst, v, v, v, v);
            store_row(dst + 16, v, v, v, v);
        }
        return;
    }
    // Vertical: every row of block (bx, by) is p[4 bx .. 4 bx + 3, -1].
    uint16_t top[8];
    for (int k = 0; k < 8; ++k) top[k] = b ? src.top(k) : static_cast<uint16_t>(kMissingSample);
    for (int k = 0; k < kHeight; ++k) {  // block k / 4 of each column, its row k % 4
        uint16_t* dst = out + 16 * (2 * (k >> 2)) + 4 * (k & 3);
        std::memcpy(dst, top, 4 * sizeof(uint16_t));
        std::memcpy(dst + 16, top + 4, 4 * sizeof(uint16_t));
    }
}

template <int kHeight>
void chroma_reconstruct(WorkerContext* ctx) {
    const DecoderInstance* inst = ctx->instance;
    const MbTables& tables = *ctx->tables;
    SliceContext* slice = ctx->slice;
    const int32_t addr = slice->CurrMbAddr;
    const MacroblockRecord* mb = tables.mb_records + addr;
    const int mode = mb->intra_chroma_pred_mode;
    if (mode < CHROMA_DC || mode > CHROMA_PLANE) {
        record_error(slice->slice_error, ERR_CHROMA_PRED);
        return;
    }
    const LumaBlockNeighbours& nb = tables.luma_block_neighbours[addr];
    const bool a = nb.avail[NB_A][0] != 0, b = nb.avail[NB_B][0] != 0, d = nb.avail[NB_D][0] != 0;
    const MbRows rows = mb_rows(mb->chroma_y, kHeight, mb, addr);
    const ChromaBlockStore& store = inst->call_kernels.chroma_store;
    const ChromaPlaneFn plane_pred = kHeight == 16 ? inst->kernels.recon.chroma_plane_422 : inst->kernels.recon.chroma_plane_420;
    const ptrdiff_t cw = inst->geometry.chroma_width;
    // Row -1 (same parity for field macroblocks) and column -1 of the macroblock.
    const ptrdiff_t above = (rows.first - rows.step) * cw + mb->chroma_x;
    const ptrdiff_t left = rows.first * cw + mb->chroma_x - 1;
    for (int comp = 0; comp < 2; ++comp) {
        const ChromaEdgeSource src{comp ? inst->picture.cr16 : inst->picture.cb16, above, left, rows.step * cw};
        if (mode == CHROMA_DC) {
            ChromaEdgeSums<kHeight> sums;
            chroma_edge_sums(src, a, b, &sums);
            int dc[kHeight / 4][2];
            chroma_dc_values(sums, a, b, dc);
            store.from_dc(ctx, comp, &dc[0][0]);
            continue;
        }
        predict_into_buffer<kHeight>(mode, src, a, b, d, plane_pred, slice->chroma_pred_buffer[comp * kHeight / 2]);
        store.from_pred(ctx, comp);
    }
}

}  // namespace

void chroma_reconstruct_420(WorkerContext* ctx) { chroma_reconstruct<8>(ctx); }
void chroma_reconstruct_422(WorkerContext* ctx) { chroma_reconstruct<16>(ctx); }
void chroma_plane_420_c(int a, int b, int c, uint16_t* out) { chroma_plane_c<8>(a, b, c, out); }
void chroma_plane_422_c(int a, int b, int c, uint16_t* out) { chroma_plane_c<16>(a, b, c, out); }
