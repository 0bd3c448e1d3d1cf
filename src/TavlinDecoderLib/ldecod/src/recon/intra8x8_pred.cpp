#include "recon/intra8x8_pred.h"

namespace {

constexpr int16_t kMissingSample = 512;  // 1 << (BitDepthY - 1)

// Raw reference samples of the block, unavailable ones substituted.
void gather_edge(const Intra8x8Source& src, Intra8x8Edge* edge) {
    const uint16_t* plane = src.plane;
    const ptrdiff_t above = src.above;  // an index: row -1 of the picture lies outside the plane
    if (src.b) {
        for (int k = 0; k < 8; ++k) edge->top[k] = static_cast<int16_t>(plane[above + k]);
    } else {
        for (int k = 0; k < 8; ++k) edge->top[k] = kMissingSample;
    }
    if (src.c) {
        for (int k = 8; k < 16; ++k) edge->top[k] = static_cast<int16_t>(plane[above + k]);
    } else {
        for (int k = 8; k < 16; ++k) edge->top[k] = edge->top[7];
    }
    for (int k = 0; k < 8; ++k)
        edge->left[k] = src.a ? static_cast<int16_t>(plane[src.left + k * src.left_stride]) : kMissingSample;
    edge->corner = src.d ? static_cast<int16_t>(plane[above - 1]) : kMissingSample;
    edge->has_corner = src.d;
}

// Three-tap filter of a run of n samples whose neighbours src[-1] and src[n] exist.
inline void lowpass(const int16_t* src, int n, int16_t* dst) {
    for (int k = 0; k < n; ++k) dst[k] = static_cast<int16_t>((src[k - 1] + 2 * src[k] + src[k + 1] + 2) >> 2);
}

void rows_from_line(Intra8x8Pred* pred, const int16_t* first, int step) {
    for (int y = 0; y < 8; ++y) pred->rows[y] = first + step * y;
}

void fill_rows(Intra8x8Pred* pred, int value) {
    for (int x = 0; x < 8; ++x) pred->block[x] = static_cast<int16_t>(value);
    rows_from_line(pred, pred->block, 0);
}

// taps3 and taps2 over the whole filtered line.
void derive_taps(Intra8x8Pred* pred) {
    lowpass(pred->line + 1, kEdgeSize - 2, pred->taps3 + 1);
    for (int k = 0; k < kEdgeSize - 1; ++k)
        pred->taps2[k] = static_cast<int16_t>((pred->line[k] + pred->line[k + 1] + 1) >> 1);
}

// Source of each sample of the modes whose rows are not windows of one line (clauses
// 8.3.2.2.7 to 8.3.2.2.10): an index into taps3 (0..31), taps2 (32..63) or line (64..95).
struct GatherTable {
    uint8_t index[4][64];
};

constexpr int kTaps3 = 0, kTaps2 = 32, kLine = 64;

constexpr GatherTable make_gather_table() {
    GatherTable t{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Vertical_Right, zVR = 2x - y.
            const int zvr = 2 * x - y;
            const int v = zvr >= 0 ? ((zvr & 1) ? kTaps3 : kTaps2) + kEdgeCorner + x - (y >> 1)
                                   : kTaps3 + kEdgeCorner + 1 + 2 * x - y;
            t.index[0][8 * y + x] = static_cast<uint8_t>(v);
            // Horizontal_Down, zHD = 2y - x.
            const int zhd = 2 * y - x;
            const int h = zhd < 0      ? kTaps3 + kEdgeCorner - 1 + x - 2 * y
                          : (zhd & 1) ? kTaps3 + kEdgeCorner - y + (x >> 1)
                                      : kTaps2 + kEdgeCorner - 1 - y + (x >> 1);
            t.index[1][8 * y + x] = static_cast<uint8_t>(h);
            // Vertical_Left.
            t.index[2][8 * y + x] = static_cast<uint8_t>((y & 1) ? kTaps3 + kEdgeTop + 1 + x + (y >> 1)
                                                                 : kTaps2 + kEdgeTop + x + (y >> 1));
            // Horizontal_Up, zHU = x + 2y.
            const int zhu = x + 2 * y;
            const int l = kEdgeCorner - 1 - y - (x >> 1);  // position of p'[-1, y + (x >> 1)]
            int u = zhu > 13 ? kLine + kEdgeLeft : (zhu & 1) ? kTaps3 + l - 1 : kTaps2 + l - 1;
            if (zhu == 13) u = kTaps3 + kEdgeLeft;
            t.index[3][8 * y + x] = static_cast<uint8_t>(u);
        }
    return t;
}

constexpr GatherTable kGather = make_gather_table();

void gather(Intra8x8Pred* pred, const uint8_t* index) {
    int16_t src[96];
    for (int k = 0; k < 32; ++k) {
        src[kTaps3 + k] = pred->taps3[k];
        src[kTaps2 + k] = pred->taps2[k];
        src[kLine + k] = pred->line[k];
    }
    for (int k = 0; k < 64; ++k) pred->block[k] = src[index[k]];
    rows_from_line(pred, pred->block, 8);
}

}  // namespace

void filter_intra8x8_edge(const Intra8x8Edge& edge, Intra8x8Pred* pred) {
    // Without the corner, its place in each filter is taken by the group's own first
    // sample, which gives the missing-corner formulas (3 p[0] + p[1] + 2) >> 2.
    int16_t top[18], left[10];
    top[0] = edge.has_corner ? edge.corner : edge.top[0];
    left[0] = edge.has_corner ? edge.corner : edge.left[0];
    for (int x = 0; x < 16; ++x) top[1 + x] = edge.top[x];
    for (int y = 0; y < 8; ++y) left[1 + y] = edge.left[y];
    top[17] = edge.top[15];
    left[9] = edge.left[7];
    int16_t ftop[16], fleft[8];
    lowpass(top + 1, 16, ftop);
    lowpass(left + 1, 8, fleft);
    int16_t* line = pred->line;
    for (int x = 0; x < 16; ++x) line[kEdgeTop + x] = ftop[x];
    for (int y = 0; y < 8; ++y) line[kEdgeCorner - 1 - y] = fleft[y];
    line[kEdgeCorner] = static_cast<int16_t>((edge.left[0] + 2 * edge.corner + edge.top[0] + 2) >> 2);
    line[0] = line[kEdgeLeft];
    line[kEdgeSize - 1] = line[kEdgeSize - 2];
    for (int k = kEdgeSize; k < 32; ++k) line[k] = line[kEdgeSize - 1];
}

int intra8x8_dc_value(const Intra8x8Pred& pred, bool has_left, bool has_top) {
    int sum_top = 0, sum_left = 0;
    for (int k = 0; k < 8; ++k) {
        sum_top += pred.line[kEdgeTop + k];
        sum_left += pred.line[kEdgeLeft + k];
    }
    if (has_left && has_top) return (sum_top + sum_left + 8) >> 4;
    if (has_left) return (sum_left + 4) >> 3;
    if (has_top) return (sum_top + 4) >> 3;
    return 512;
}

void predict_intra8x8(int mode, int dc_value, Intra8x8Pred* pred) {
    switch (mode) {
        case INTRA8x8_VERTICAL: rows_from_line(pred, pred->line + kEdgeTop, 0); return;
        case INTRA8x8_HORIZONTAL:
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) pred->block[8 * y + x] = pred->line[kEdgeCorner - 1 - y];
            rows_from_line(pred, pred->block, 8);
            return;
        case INTRA8x8_DC: fill_rows(pred, dc_value); return;
        default: break;
    }
    derive_taps(pred);
    switch (mode) {
        // pred[y][x] = taps3 at p'[x+y+1,-1]; row y is the window starting y further on.
        case INTRA8x8_DIAGONAL_DOWN_LEFT: rows_from_line(pred, pred->taps3 + kEdgeTop + 1, 1); return;
        // pred[y][x] = taps3 at line position corner + x - y.
        case INTRA8x8_DIAGONAL_DOWN_RIGHT: rows_from_line(pred, pred->taps3 + kEdgeCorner, -1); return;
        case INTRA8x8_VERTICAL_RIGHT: gather(pred, kGather.index[0]); return;
        case INTRA8x8_HORIZONTAL_DOWN: gather(pred, kGather.index[1]); return;
        case INTRA8x8_VERTICAL_LEFT: gather(pred, kGather.index[2]); return;
        default: gather(pred, kGather.index[3]); return;
    }
}

void predict_intra8x8_block_c(const Intra8x8Source& src, int mode, Intra8x8Pred* pred) {
    Intra8x8Edge edge;
    gather_edge(src, &edge);
    filter_intra8x8_edge(edge, pred);
    const int dc = mode == INTRA8x8_DC ? intra8x8_dc_value(*pred, src.a, src.b) : 0;
    predict_intra8x8(mode, dc, pred);
}
