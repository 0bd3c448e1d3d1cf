// Band-writer building blocks shared by the plain and the SIMD forms: output kinds, sample
// conversions, the row kernels' signatures, the band loops and the writer table.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/sample_conversion.h"

#include "api/decoder_instance.h"
#include "output/band_writer.h"


constexpr bool is_8bit_kind(OutputKind k) { return k == kYuy2_8 || k == kUyvy_8; }
constexpr bool is_yuy2_kind(OutputKind k) { return k == kYuy2_10 || k == kYuy2_8; }
// Bytes per output pixel: 16-bit words for 10-bit and v216, bytes for 8-bit.
constexpr int bytes_per_pixel(OutputKind k) { return is_8bit_kind(k) ? 2 : 4; }

// Output clamps: 10-bit samples stay in [4, 1019], 8-bit samples in [1, 254].
constexpr int kMin10 = 4, kMax10 = 1019, kMin8 = 1, kMax8 = 254;

// Interpolated chroma of weights adding up to 8, sum s in 0..8184.
// 10-bit: halves rounded away from 512 (s = 4096 gives 512).
constexpr int chroma_sum_to_10bit(int s) { return (s + (s > 4096 ? 4 : 3)) >> 3; }
// 8-bit: truncate to 10 bits, then the chroma rule above.
constexpr int chroma_sum_to_8bit(int s) { return chroma_to_8bit(s >> 3); }

// Stores the four samples of one pixel pair in the kind's order (v216: shifted left by 6),
// clamped to the output range unless kClamp is false (release 1.0 output).
template <OutputKind K, bool kClamp = true>
inline void store_pixel_pair(uint8_t* out, int y0, int cb, int y1, int cr) {
    int v[4];
    if constexpr (is_yuy2_kind(K)) {
        v[0] = y0, v[1] = cb, v[2] = y1, v[3] = cr;
    } else {
        v[0] = cb, v[1] = y0, v[2] = cr, v[3] = y1;
    }
    for (int j = 0; j < 4; ++j) {
        if constexpr (is_8bit_kind(K)) {
            out[j] = static_cast<uint8_t>(kClamp ? std::clamp(v[j], kMin8, kMax8) : v[j]);
        } else {
            int w = kClamp ? std::clamp(v[j], kMin10, kMax10) : v[j];
            if constexpr (K == kV216) w <<= 6;
            out[2 * j] = static_cast<uint8_t>(w);  // little-endian words
            out[2 * j + 1] = static_cast<uint8_t>(w >> 8);
        }
    }
}

// Row kernels: `pairs` pixel pairs of one output row.
// 4:2:2 from the 16-bit planes (10-bit and v216 kinds).
using PackRow16Fn = void (*)(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int pairs,
                             uint8_t* out);
// 4:2:2 from the 8-bit planes (8-bit kinds).
using PackRow8Fn = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs,
                            uint8_t* out);

// The two chroma rows of one output row of a 4:2:0 picture and their weights (sum 8).
// A copied row is row_a with weights 8 and 0, which every reduction maps to the row itself.
struct ChromaRows {
    int32_t row_a, row_b;
    int32_t weight_a, weight_b;
};
struct ChromaTaps {
    const uint16_t* cb_a;
    const uint16_t* cb_b;
    const uint16_t* cr_a;
    const uint16_t* cr_b;
    int weight_a, weight_b;
};
// 4:2:0 with vertical chroma interpolation, from the 16-bit planes (every kind).
using UpsampleRowFn = void (*)(const uint16_t* y, const ChromaTaps& taps, int pairs, uint8_t* out);

// Chroma rows of output row r in a band ending at end_row, picture height H (output_height),
// indices clamped to the chroma plane.
ChromaRows progressive_chroma_rows(int r, int H, int end_row, int chroma_height);
ChromaRows interlaced_chroma_rows(int r, int H, int end_row, int chroma_height);

// Stores one pixel pair (Y0, Cb, Y1, Cr) in a kind's order: store_pixel_pair clamps; a store
// of other output arithmetic can take its place in the packers below.
using PixelPairStoreFn = void (*)(uint8_t* out, int y0, int cb, int y1, int cr);

// Plain row kernels, the reference for every SIMD form (also used for row tails).
template <OutputKind K, PixelPairStoreFn Store = store_pixel_pair<K>>
void pack_row16_c(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int pairs, uint8_t* out) {
    for (int i = 0; i < pairs; ++i) Store(out + i * 2 * bytes_per_pixel(K), y[2 * i], cb[i], y[2 * i + 1], cr[i]);
}
template <OutputKind K, PixelPairStoreFn Store = store_pixel_pair<K>>
void pack_row8_c(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs, uint8_t* out) {
    for (int i = 0; i < pairs; ++i) Store(out + i * 2 * bytes_per_pixel(K), y[2 * i], cb[i], y[2 * i + 1], cr[i]);
}
template <OutputKind K>
void upsample_row_c(const uint16_t* y, const ChromaTaps& t, int pairs, uint8_t* out) {
    for (int i = 0; i < pairs; ++i) {
        const int s_cb = t.weight_a * t.cb_a[i] + t.weight_b * t.cb_b[i];
        const int s_cr = t.weight_a * t.cr_a[i] + t.weight_b * t.cr_b[i];
        uint8_t* o = out + i * 2 * bytes_per_pixel(K);
        if constexpr (is_8bit_kind(K)) {
            store_pixel_pair<K>(o, luma_to_8bit(y[2 * i]), chroma_sum_to_8bit(s_cb), luma_to_8bit(y[2 * i + 1]),
                                chroma_sum_to_8bit(s_cr));
        } else {
            store_pixel_pair<K>(o, y[2 * i], chroma_sum_to_10bit(s_cb), y[2 * i + 1], chroma_sum_to_10bit(s_cr));
        }
    }
}

// SSE2 upsampling row kernel (instantiated for every kind); it also finishes the rows of the
// wider forms.
template <OutputKind K>
void upsample_row_sse2(const uint16_t* y, const ChromaTaps& taps, int pairs, uint8_t* out);

inline ChromaTaps advance_taps(const ChromaTaps& t, int pairs) {
    return {t.cb_a + pairs, t.cb_b + pairs, t.cr_a + pairs, t.cr_b + pairs, t.weight_a, t.weight_b};
}

// Start of output row r; the row stride is output_width pixels.
inline uint8_t* output_row(const DecoderInstance* inst, int r, int bytes_per_px) {
    return inst->call.output_buffer + static_cast<size_t>(r) * static_cast<size_t>(inst->geometry.output_width) * bytes_per_px;
}

// Band loops. Each writes the picture's pixels (the mode's luma width) of rows
// [first_row, end_row) and nothing else: the plane rows may be longer (planar output lays the
// planes out with the output width), and output columns beyond the picture keep what the
// caller supplied.
inline int picture_pairs(const DecoderInstance* inst) { return inst->mode->luma_width / 2; }

template <OutputKind K, PackRow16Fn Row>
void write_band_422_16(const DecoderInstance* inst, int first_row, int end_row) {
    const PicturePlanes* p = &inst->picture;
    for (int r = first_row; r < end_row; ++r) {
        const size_t ly = static_cast<size_t>(r) * inst->geometry.luma_width;
        const size_t cy = static_cast<size_t>(r) * inst->geometry.chroma_width;
        Row(p->y16 + ly, p->cb16 + cy, p->cr16 + cy, picture_pairs(inst), output_row(inst, r, bytes_per_pixel(K)));
    }
}
template <OutputKind K, PackRow8Fn Row>
void write_band_422_8(const DecoderInstance* inst, int first_row, int end_row) {
    const PicturePlanes* p = &inst->picture;
    for (int r = first_row; r < end_row; ++r) {
        const size_t ly = static_cast<size_t>(r) * inst->geometry.luma_width;
        const size_t cy = static_cast<size_t>(r) * inst->geometry.chroma_width;
        Row(p->y8 + ly, p->cb8 + cy, p->cr8 + cy, picture_pairs(inst), output_row(inst, r, bytes_per_pixel(K)));
    }
}
template <OutputKind K, bool kProgressive, UpsampleRowFn Row>
void write_band_420(const DecoderInstance* inst, int first_row, int end_row) {
    const PicturePlanes* p = &inst->picture;
    const int H = inst->geometry.output_height;
    for (int r = first_row; r < end_row; ++r) {
        const ChromaRows c = kProgressive ? progressive_chroma_rows(r, H, end_row, inst->geometry.chroma_height)
                                          : interlaced_chroma_rows(r, H, end_row, inst->geometry.chroma_height);
        const size_t a = static_cast<size_t>(c.row_a) * inst->geometry.chroma_width;
        const size_t b = static_cast<size_t>(c.row_b) * inst->geometry.chroma_width;
        const ChromaTaps taps{p->cb16 + a, p->cb16 + b, p->cr16 + a, p->cr16 + b, c.weight_a, c.weight_b};
        Row(p->y16 + static_cast<size_t>(r) * inst->geometry.luma_width, taps, picture_pairs(inst),
            output_row(inst, r, bytes_per_pixel(K)));
    }
}

// Output format 4: the 16-bit planes as they are, in planes of the stream's chroma format.
// Row kernel: n samples as 16-bit little-endian words.
using StoreWordsFn = void (*)(const uint16_t* src, int n, uint8_t* out);

// Plain form, for any host byte order (also used for row tails).
inline void store_words_le_c(const uint16_t* src, int n, uint8_t* out) {
    for (int i = 0; i < n; ++i) {
        out[2 * i] = static_cast<uint8_t>(src[i]);
        out[2 * i + 1] = static_cast<uint8_t>(src[i] >> 8);
    }
}

// Layout of a format-4 buffer for output size W x H: Y (W x H words), then Cb and Cr of
// ((W + 1) / 2) x CH words each, CH = (H + 1) / 2 for 4:2:0 and H for 4:2:2.
struct Planar10Layout {
    size_t luma_stride, chroma_stride;  // bytes
    size_t cb_offset, cr_offset;        // bytes from the buffer start
    size_t bytes;                       // the whole buffer
};
inline Planar10Layout planar10_layout(int32_t W, int32_t H, bool is_422) {
    const size_t w = static_cast<size_t>(W), cw = (w + 1) / 2;
    const size_t ch = is_422 ? static_cast<size_t>(H) : (static_cast<size_t>(H) + 1) / 2;
    const size_t cb = 2 * w * static_cast<size_t>(H);
    const size_t chroma = 2 * cw * ch;
    return {2 * w, 2 * cw, cb, cb + chroma, cb + 2 * chroma};
}

// Band [first_row, end_row) of the luma plane, and the chroma rows of those picture rows: the
// same rows for 4:2:2, rows first_row / 2 .. end_row / 2 - 1 for 4:2:0 (band bounds are even).
template <bool kIs422, StoreWordsFn Row>
void write_band_planar10(const DecoderInstance* inst, int first_row, int end_row) {
    const PicturePlanes* p = &inst->picture;
    const OutputGeometry& g = inst->geometry;
    const Planar10Layout l = planar10_layout(g.output_width, g.output_height, kIs422);
    uint8_t* out = inst->call.output_buffer;
    const int luma_n = inst->mode->luma_width, chroma_n = inst->mode->luma_width / 2;
    for (int r = first_row; r < end_row; ++r)
        Row(p->y16 + static_cast<size_t>(r) * g.luma_width, luma_n, out + static_cast<size_t>(r) * l.luma_stride);
    const int c0 = kIs422 ? first_row : first_row / 2, c1 = kIs422 ? end_row : end_row / 2;
    for (int r = c0; r < c1; ++r) {
        const size_t src = static_cast<size_t>(r) * g.chroma_width, dst = static_cast<size_t>(r) * l.chroma_stride;
        Row(p->cb16 + src, chroma_n, out + l.cb_offset + dst);
        Row(p->cr16 + src, chroma_n, out + l.cr_offset + dst);
    }
}

// The table fillers per instruction set.
void init_band_writers_c(BandWriterTable* t);
void init_band_writers_sse2(BandWriterTable* t);
void init_band_writers_avx2(BandWriterTable* t);
void init_band_writers_neon(BandWriterTable* t);
