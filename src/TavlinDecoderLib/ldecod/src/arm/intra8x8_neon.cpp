// NEON form of the Intra_8x8 prediction step (clause 8.3.2.2): the reference filter and both
// tap lines in vectors with lane windows (EXT), and the modes whose rows are not windows of
// one line (Vertical_Right, Horizontal_Down, Vertical_Left, Horizontal_Up) by table lookups
// (TBL) into sixteen-entry windows of the two tap lines.
#include <arm_neon.h>

#include "recon/intra8x8_pred.h"

namespace {

constexpr int16_t kMissingSample = 512;  // 1 << (BitDepthY - 1)

// The gather modes by lookup: sample (x, y) is entry index[8 y + x] of the 64-byte table
// made of taps3[base3 .. base3 + 16) then taps2[base2 .. base2 + 16), as byte pairs.
struct LookupMode {
    int base3, base2;
    uint8_t bytes[128];
};

// Position of each sample in taps3 (0..31), taps2 (32..63) or line (64..95), as the plain
// form's gather table names them; line[kEdgeLeft] is taps2[0] (line[0] repeats it).
constexpr int source_of(int mode, int x, int y) {
    constexpr int kTaps3 = 0, kTaps2 = 32, kLine = 64;
    switch (mode) {
        case INTRA8x8_VERTICAL_RIGHT: {
            const int zvr = 2 * x - y;
            return zvr >= 0 ? ((zvr & 1) ? kTaps3 : kTaps2) + kEdgeCorner + x - (y >> 1)
                            : kTaps3 + kEdgeCorner + 1 + 2 * x - y;
        }
        case INTRA8x8_HORIZONTAL_DOWN: {
            const int zhd = 2 * y - x;
            return zhd < 0 ? kTaps3 + kEdgeCorner - 1 + x - 2 * y
                   : (zhd & 1) ? kTaps3 + kEdgeCorner - y + (x >> 1)
                               : kTaps2 + kEdgeCorner - 1 - y + (x >> 1);
        }
        case INTRA8x8_VERTICAL_LEFT:
            return (y & 1) ? kTaps3 + kEdgeTop + 1 + x + (y >> 1) : kTaps2 + kEdgeTop + x + (y >> 1);
        default: {
            const int zhu = x + 2 * y;
            const int l = kEdgeCorner - 1 - y - (x >> 1);
            int u = zhu > 13 ? kLine + kEdgeLeft : (zhu & 1) ? kTaps3 + l - 1 : kTaps2 + l - 1;
            if (zhu == 13) u = kTaps3 + kEdgeLeft;
            return u == kLine + kEdgeLeft ? kTaps2 + 0 : u;
        }
    }
}

constexpr LookupMode make_lookup(int mode) {
    LookupMode m{};
    int lo3 = 99, lo2 = 99;
    for (int k = 0; k < 64; ++k) {
        const int s = source_of(mode, k & 7, k >> 3);
        if (s < 32 && s < lo3) lo3 = s;
        if (s >= 32 && s - 32 < lo2) lo2 = s - 32;
    }
    m.base3 = lo3 > 16 ? 16 : lo3;
    m.base2 = lo2 > 16 ? 16 : lo2;
    for (int k = 0; k < 64; ++k) {
        const int s = source_of(mode, k & 7, k >> 3);
        const int entry = s < 32 ? s - m.base3 : 16 + (s - 32 - m.base2);
        if (entry < 0 || entry >= 32 || (s < 32 && s - m.base3 >= 16) || (s >= 32 && s - 32 - m.base2 >= 16))
            throw "a sample lies outside the lookup windows";  // not a constant expression: fails the build
        m.bytes[2 * k] = static_cast<uint8_t>(2 * entry);
        m.bytes[2 * k + 1] = static_cast<uint8_t>(2 * entry + 1);
    }
    return m;
}

constexpr LookupMode kLookups[4] = {make_lookup(INTRA8x8_VERTICAL_RIGHT), make_lookup(INTRA8x8_HORIZONTAL_DOWN),
                                    make_lookup(INTRA8x8_VERTICAL_LEFT), make_lookup(INTRA8x8_HORIZONTAL_UP)};

// (a + 2 b + c + 2) >> 2 and (a + b + 1) >> 1 of 10-bit samples: exact in 16-bit lanes.
inline int16x8_t taps3_of(int16x8_t a, int16x8_t b, int16x8_t c) {
    return vrshrq_n_s16(vaddq_s16(vaddq_s16(a, c), vshlq_n_s16(b, 1)), 2);
}
inline int16x8_t taps2_of(int16x8_t a, int16x8_t b) { return vrshrq_n_s16(vaddq_s16(a, b), 1); }

void rows_from(Intra8x8Pred* pred, const int16_t* first, int step) {
    for (int y = 0; y < 8; ++y) pred->rows[y] = first + step * y;
}

// The filtered line of clause 8.3.2.2.1 (layout of intra8x8_pred.h) into pred->line.
void filter_edge(const Intra8x8Source& src, Intra8x8Pred* pred) {
    const uint16_t* plane = src.plane;
    int16x8_t t0 = vdupq_n_s16(kMissingSample), t1;
    if (src.b) t0 = vreinterpretq_s16_u16(vld1q_u16(plane + src.above));
    if (src.c)
        t1 = vreinterpretq_s16_u16(vld1q_u16(plane + src.above + 8));
    else
        t1 = vdupq_laneq_s16(t0, 7);
    alignas(16) int16_t left_raw[8];
    for (int k = 0; k < 8; ++k) left_raw[k] = src.a ? static_cast<int16_t>(plane[src.left + k * src.left_stride]) : kMissingSample;
    const int16x8_t l0 = vld1q_s16(left_raw);
    const int16_t corner = src.d ? static_cast<int16_t>(plane[src.above - 1]) : kMissingSample;
    // Without the corner, its place in each filter is taken by the group's own first sample.
    const int16x8_t before_top = vdupq_n_s16(src.d ? corner : vgetq_lane_s16(t0, 0));
    const int16x8_t before_left = vdupq_n_s16(src.d ? corner : left_raw[0]);
    const int16x8_t ft0 = taps3_of(vextq_s16(before_top, t0, 7), t0, vextq_s16(t0, t1, 1));
    const int16x8_t ft1 = taps3_of(vextq_s16(t0, t1, 7), t1, vextq_s16(t1, vdupq_laneq_s16(t1, 7), 1));
    const int16x8_t fl = taps3_of(vextq_s16(before_left, l0, 7), l0, vextq_s16(l0, vdupq_laneq_s16(l0, 7), 1));
    int16_t* line = pred->line;
    // line[kEdgeCorner - 1 - y] = fl[y]: the left samples reversed, at 1..8.
    const int16x8_t rev = vrev64q_s16(fl);
    vst1q_s16(line + kEdgeLeft, vextq_s16(rev, rev, 4));
    vst1q_s16(line + kEdgeTop, ft0);
    vst1q_s16(line + kEdgeTop + 8, ft1);
    line[kEdgeCorner] = static_cast<int16_t>((left_raw[0] + 2 * corner + vgetq_lane_s16(t0, 0) + 2) >> 2);
    line[0] = line[kEdgeLeft];
    for (int k = kEdgeSize - 1; k < 32; ++k) line[k] = line[kEdgeSize - 2];
}

// taps3 and taps2 over the whole line (entries the plain form leaves unset included).
void derive_taps(Intra8x8Pred* pred) {
    int16x8_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = vld1q_s16(pred->line + 8 * i);
    const int16x8_t first = vdupq_laneq_s16(v[0], 0), last = vdupq_laneq_s16(v[3], 7);
    for (int i = 0; i < 4; ++i) {
        const int16x8_t prev = vextq_s16(i ? v[i - 1] : first, v[i], 7);
        const int16x8_t next = vextq_s16(v[i], i < 3 ? v[i + 1] : last, 1);
        vst1q_s16(pred->taps3 + 8 * i, taps3_of(prev, v[i], next));
        vst1q_s16(pred->taps2 + 8 * i, taps2_of(v[i], next));
    }
}

void lookup_rows(Intra8x8Pred* pred, const LookupMode& m) {
    const uint8_t* t3 = reinterpret_cast<const uint8_t*>(pred->taps3 + m.base3);
    const uint8_t* t2 = reinterpret_cast<const uint8_t*>(pred->taps2 + m.base2);
    uint8x16x4_t table;
    table.val[0] = vld1q_u8(t3);
    table.val[1] = vld1q_u8(t3 + 16);
    table.val[2] = vld1q_u8(t2);
    table.val[3] = vld1q_u8(t2 + 16);
    uint8_t* block = reinterpret_cast<uint8_t*>(pred->block);
    for (int y = 0; y < 8; ++y) vst1q_u8(block + 16 * y, vqtbl4q_u8(table, vld1q_u8(m.bytes + 16 * y)));
    rows_from(pred, pred->block, 8);
}

}  // namespace

void predict_intra8x8_block_neon(const Intra8x8Source& src, int mode, Intra8x8Pred* pred) {
    filter_edge(src, pred);
    const int16_t* line = pred->line;
    switch (mode) {
        case INTRA8x8_VERTICAL: rows_from(pred, line + kEdgeTop, 0); return;
        case INTRA8x8_HORIZONTAL:
            for (int y = 0; y < 8; ++y) vst1q_s16(pred->block + 8 * y, vdupq_n_s16(line[kEdgeCorner - 1 - y]));
            rows_from(pred, pred->block, 8);
            return;
        case INTRA8x8_DC: {
            const int sum_top = vaddlvq_s16(vld1q_s16(line + kEdgeTop));
            const int sum_left = vaddlvq_s16(vld1q_s16(line + kEdgeLeft));
            int dc = 512;
            if (src.a && src.b) dc = (sum_top + sum_left + 8) >> 4;
            else if (src.a) dc = (sum_left + 4) >> 3;
            else if (src.b) dc = (sum_top + 4) >> 3;
            vst1q_s16(pred->block, vdupq_n_s16(static_cast<int16_t>(dc)));
            rows_from(pred, pred->block, 0);
            return;
        }
        default: break;
    }
    derive_taps(pred);
    switch (mode) {
        case INTRA8x8_DIAGONAL_DOWN_LEFT: rows_from(pred, pred->taps3 + kEdgeTop + 1, 1); return;
        case INTRA8x8_DIAGONAL_DOWN_RIGHT: rows_from(pred, pred->taps3 + kEdgeCorner, -1); return;
        case INTRA8x8_VERTICAL_RIGHT: lookup_rows(pred, kLookups[0]); return;
        case INTRA8x8_HORIZONTAL_DOWN: lookup_rows(pred, kLookups[1]); return;
        case INTRA8x8_VERTICAL_LEFT: lookup_rows(pred, kLookups[2]); return;
        default: lookup_rows(pred, kLookups[3]); return;
    }
}
