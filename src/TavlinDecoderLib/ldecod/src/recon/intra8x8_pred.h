// Intra_8x8 luma prediction (H.264 clause 8.3.2.2): reference sample filtering and the nine
// modes. The caller gathers the raw reference samples with unavailable ones already
// substituted, so the kernels never test availability.
#pragma once
#include <cstddef>
#include <cstdint>

enum Intra8x8Mode : int32_t {
    INTRA8x8_VERTICAL = 0,
    INTRA8x8_HORIZONTAL = 1,
    INTRA8x8_DC = 2,
    INTRA8x8_DIAGONAL_DOWN_LEFT = 3,
    INTRA8x8_DIAGONAL_DOWN_RIGHT = 4,
    INTRA8x8_VERTICAL_RIGHT = 5,
    INTRA8x8_HORIZONTAL_DOWN = 6,
    INTRA8x8_VERTICAL_LEFT = 7,
    INTRA8x8_HORIZONTAL_UP = 8,
};

// Reference samples of one block laid out as one line: p[-1,7] .. p[-1,0] at 1..8, p[-1,-1]
// at 9, p[0,-1] .. p[15,-1] at 10..25. Entries 0 and 26 repeat their neighbours so that the
// three-tap filters need no end cases.
constexpr int kEdgeLeft = 1;    // p[-1,7]
constexpr int kEdgeCorner = 9;  // p[-1,-1]
constexpr int kEdgeTop = 10;    // p[0,-1]
constexpr int kEdgeSize = 27;

struct Intra8x8Edge {
    alignas(16) int16_t top[16];   // p[x,-1], x = 0..15 (above-right already substituted)
    int16_t left[8];   // p[-1,y]
    int16_t corner;    // p[-1,-1]
    bool has_corner;   // D available: the all-available filter formulas apply
};

// Where the reference samples of one block lie in the 16-bit luma plane and which neighbours
// are available: p[x,-1] is plane[above + x] (x = -1..15), p[-1,y] is plane[left + y *
// left_stride]. Samples of unavailable neighbours are never read. With A available the rest
// of the left neighbouring block's rows (p[-8..-2,y]) and with D available p[-8..-2,-1] lie in
// the plane too: the SIMD forms read whole rows ending at p[-1,y]. Plane samples are 10-bit.
struct Intra8x8Source {
    const uint16_t* plane;
    ptrdiff_t above, left, left_stride;
    bool a, b, c, d;
};

// Prediction of one block: rows[y] points at eight values; rows may share storage.
struct Intra8x8Pred {
    alignas(16) int16_t line[32];     // filtered edge p' (layout above)
    alignas(16) int16_t taps3[32];    // (p'[k-1] + 2p'[k] + p'[k+1] + 2) >> 2 on the line
    alignas(16) int16_t taps2[32];    // (p'[k] + p'[k+1] + 1) >> 1 on the line
    alignas(16) int16_t block[64];
    const int16_t* rows[8];
};

// Reference sample filtering, clause 8.3.2.2.1, into pred->line.
void filter_intra8x8_edge(const Intra8x8Edge& edge, Intra8x8Pred* pred);

// DC prediction value from the filtered samples for the given availability of A and B.
int intra8x8_dc_value(const Intra8x8Pred& pred, bool has_left, bool has_top);

// Forms the prediction of mode 0..8 (DC uses dc_value) from pred->line; sets pred->rows.
void predict_intra8x8(int mode, int dc_value, Intra8x8Pred* pred);

// The whole step (Intra8x8PredictFn): the plain form built on the three functions above, and
// the SIMD forms. The SIMD forms may leave rows pointing into any of pred's arrays.
void predict_intra8x8_block_c(const Intra8x8Source& src, int mode, Intra8x8Pred* pred);
void predict_intra8x8_block_sse2(const Intra8x8Source& src, int mode, Intra8x8Pred* pred);
void predict_intra8x8_block_ssse3(const Intra8x8Source& src, int mode, Intra8x8Pred* pred);
void predict_intra8x8_block_neon(const Intra8x8Source& src, int mode, Intra8x8Pred* pred);
