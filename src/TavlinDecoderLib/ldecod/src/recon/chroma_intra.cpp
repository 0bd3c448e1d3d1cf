#include "recon/chroma_intra.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "api/error_codes.h"
#include "mb/macroblock.h"
#include "recon/recon_geometry.h"

namespace {

constexpr int kMissingSample = 512;  // 1 << (BitDepthC - 1)

enum ChromaPredMode : int32_t { CHROMA_DC = 0, CHROMA_HORIZONTAL = 1, CHROMA_VERTICAL = 2, CHROMA_PLANE = 3 };

// Reference samples of one component (clause 8.3.4); unavailable ones are 512, so that no
// mode reads outside the macroblock's slice.
template <int kHeight>
struct ChromaEdge {
    int top[8];
    int left[kHeight];
    int corner;
};

template <int kHeight>
void gather_chroma_edge(const uint16_t* plane, ptrdiff_t cw, int32_t x, MbRows rows, bool a, bool b, bool d,
                        ChromaEdge<kHeight>* e) {
    const ptrdiff_t above = (rows.first - rows.step) * cw + x;
    if (b) {
        for (int k = 0; k < 8; ++k) e->top[k] = plane[above + k];
    } else {
        for (int k = 0; k < 8; ++k) e->top[k] = kMissingSample;
    }
    if (a) {
        const uint16_t* left = plane + rows.first * cw + x - 1;
        const ptrdiff_t step = rows.step * cw;
        for (int k = 0; k < kHeight; ++k) e->left[k] = left[k * step];
    } else {
        for (int k = 0; k < kHeight; ++k) e->left[k] = kMissingSample;
    }
    e->corner = d ? plane[above - 1] : kMissingSample;
}

// DC values of the 4x4 blocks, dc[by][bx] for the block at (4 bx, 4 by), clauses 8.3.4.1 to
// 8.3.4.3: each block averages the edge sums its position and the availability select.
template <int kHeight>
void chroma_dc_values(const ChromaEdge<kHeight>& e, bool a, bool b, int dc[kHeight / 4][2]) {
    int sum_top[2], sum_left[kHeight / 4];
    for (int i = 0; i < 2; ++i) sum_top[i] = e.top[4 * i] + e.top[4 * i + 1] + e.top[4 * i + 2] + e.top[4 * i + 3];
    for (int i = 0; i < kHeight / 4; ++i)
        sum_left[i] = e.left[4 * i] + e.left[4 * i + 1] + e.left[4 * i + 2] + e.left[4 * i + 3];
    for (int by = 0; by < kHeight / 4; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            const int top = (sum_top[bx] + 2) >> 2, left = (sum_left[by] + 2) >> 2;
            int v;
            if (bx > 0 && by == 0) v = b ? top : a ? left : kMissingSample;
            else if (bx == 0 && by > 0) v = a ? left : b ? top : kMissingSample;
            else if (a && b) v = (sum_top[bx] + sum_left[by] + 4) >> 3;
            else v = a ? left : b ? top : kMissingSample;
            dc[by][bx] = v;
        }
}

// Plane prediction, clause 8.3.4.4 (xCF = 0; yCF = 4 for 4:2:2).
template <int kHeight>
void predict_plane(const ChromaEdge<kHeight>& e, uint16_t out[kHeight][8]) {
    constexpr int yCF = kHeight == 16 ? 4 : 0;
    auto left = [&](int y) { return y < 0 ? e.corner : e.left[y]; };
    auto top = [&](int x) { return x < 0 ? e.corner : e.top[x]; };
    int H = 0, V = 0;
    for (int k = 0; k < 4; ++k) H += (k + 1) * (top(4 + k) - top(2 - k));
    for (int k = 0; k < 4 + yCF; ++k) V += (k + 1) * (left(4 + yCF + k) - left(2 + yCF - k));
    const int a = 16 * (e.left[kHeight - 1] + e.top[7]);
    const int b = (34 * H + 32) >> 6;
    const int c = ((kHeight == 16 ? 5 : 34) * V + 32) >> 6;
#if defined(__SSE2__)
    // Row y is (a + b (x - 3) + c (y - 3 - yCF) + 16) >> 5 over x = 0..7 in two vectors of
    // 32-bit lanes, stepped by c per row; the saturating 16-bit pack keeps the sign and
    // anything above 1023, so clipping after it gives the scalar result.
    const int base = a + c * (-3 - yCF) + 16;
    __m128i lo = _mm_setr_epi32(base - 3 * b, base - 2 * b, base - b, base);
    __m128i hi = _mm_setr_epi32(base + b, base + 2 * b, base + 3 * b, base + 4 * b);
    const __m128i step = _mm_set1_epi32(c);
    for (int y = 0; y < kHeight; ++y) {
        const __m128i v = _mm_packs_epi32(_mm_srai_epi32(lo, 5), _mm_srai_epi32(hi, 5));
        const __m128i u = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(1023));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[y]), u);
        lo = _mm_add_epi32(lo, step);
        hi = _mm_add_epi32(hi, step);
    }
#else
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < 8; ++x) {
            const int v = (a + b * (x - 3) + c * (y - 3 - yCF) + 16) >> 5;
            out[y][x] = static_cast<uint16_t>(v < 0 ? 0 : (v > 1023 ? 1023 : v));
        }
#endif
}

// Horizontal, vertical or plane prediction of one component into the slice's buffer:
// block (bx, by) of component comp is buffer block comp * kHeight / 2 + 2 by + bx.
template <int kHeight>
void predict_into_buffer(int mode, const ChromaEdge<kHeight>& e, int comp, SliceContext* slice) {
    uint16_t pred[kHeight][8];
    if (mode == CHROMA_PLANE) {
        predict_plane(e, pred);
    } else {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < 8; ++x)
                pred[y][x] = static_cast<uint16_t>(mode == CHROMA_HORIZONTAL ? e.left[y] : e.top[x]);
    }
    for (int by = 0; by < kHeight / 4; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            uint16_t* dst = slice->chroma_pred_buffer[comp * kHeight / 2 + 2 * by + bx];
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) dst[4 * y + x] = pred[4 * by + y][4 * bx + x];
        }
}

template <int kHeight>
void chroma_reconstruct(SliceContext* slice, WorkerContext* ctx) {
    const DecoderInstance* inst = ctx->instance;
    const int32_t addr = slice->CurrMbAddr;
    const MacroblockRecord* mb = inst->mb_records + addr;
    const int mode = mb->intra_chroma_pred_mode;
    if (mode < CHROMA_DC || mode > CHROMA_PLANE) {
        record_error(slice->slice_error, ERR_CHROMA_PRED);
        return;
    }
    const LumaBlockNeighbours& nb = inst->luma_block_neighbours[addr];
    const bool a = nb.avail[NB_A][0] != 0, b = nb.avail[NB_B][0] != 0, d = nb.avail[NB_D][0] != 0;
    const MbRows rows = mb_rows(mb->chroma_y, kHeight, mb, addr);
    const ChromaBlockReconstruct& store = inst->chroma_block_reconstruct;
    for (int comp = 0; comp < 2; ++comp) {
        const uint16_t* plane = comp ? inst->picture->cr16 : inst->picture->cb16;
        ChromaEdge<kHeight> e;
        gather_chroma_edge(plane, inst->chroma_width, mb->chroma_x, rows, a, b, d, &e);
        if (mode == CHROMA_DC) {
            int dc[kHeight / 4][2];
            chroma_dc_values(e, a, b, dc);
            for (int by = 0; by < kHeight / 4; ++by)
                for (int bx = 0; bx < 2; ++bx) store.from_dc(ctx, comp, bx, by, dc[by][bx]);
            continue;
        }
        predict_into_buffer(mode, e, comp, slice);
        for (int by = 0; by < kHeight / 4; ++by)
            for (int bx = 0; bx < 2; ++bx) store.from_pred(ctx, comp, bx, by, comp * kHeight / 2 + 2 * by + bx);
    }
}

}  // namespace

void chroma_reconstruct_420(SliceContext* slice, WorkerContext* ctx) { chroma_reconstruct<8>(slice, ctx); }
void chroma_reconstruct_422(SliceContext* slice, WorkerContext* ctx) { chroma_reconstruct<16>(slice, ctx); }
