/*
 * Fills a band writer table with forms that store samples unclamped and truncate interpolated
 * chroma. Each installed writer first limits its band to rows that both the output geometry and
 * the stream mode contain. It then finds the plane rows for each output row and hands them to a
 * row kernel through write_row, which also deals with odd widths. The 4:2:2 writers reuse the
 * plain packers with a non-clamping store, while the 4:2:0 writers use the upsampling kernel
 * defined here.
 */
#include "output/output_r10.h"

#include <algorithm>
#include <cstring>

#include "common/cpu_features.h"
#include "output/output_kernels.h"
#include "output/output_writers.h"

namespace {

// Interpolated chroma s (weights adding up to 8) becomes s >> 3; 8-bit output takes luma
// v >> 2 and chroma (s >> 3) >> 2.
template <OutputKind K>
void upsample_row_r10(const uint16_t* y, const ChromaTaps& t, int pairs, uint8_t* out) {
    for (int i = 0; i < pairs; ++i) {
        // Plain truncation differs from chroma_sum_to_10bit: a sum of 4095 gives 511 here and 512
        // there. A copied row with weights 8 and 0 still comes back exactly.
        const int s_cb = (t.weight_a * t.cb_a[i] + t.weight_b * t.cb_b[i]) >> 3;
        const int s_cr = (t.weight_a * t.cr_a[i] + t.weight_b * t.cr_b[i]) >> 3;
        uint8_t* o = out + i * 2 * bytes_per_pixel(K);
        if constexpr (is_8bit_kind(K))
            store_pixel_pair<K, false>(o, y[2 * i] >> 2, s_cb >> 2, y[2 * i + 1] >> 2, s_cr >> 2);
        else
            store_pixel_pair<K, false>(o, y[2 * i], s_cb, y[2 * i + 1], s_cr);
    }
}

// Pixels a writer writes per row: the picture's, bounded by output_width.
int32_t row_pixels(const DecoderInstance* inst) {
    // The upper bound keeps a wider output from reading past the picture. A negative output width
    // gives 0, so nothing is written.
    return std::clamp(inst->geometry.output_width, 0, inst->mode->output_width);
}

// Writes `pixels` pixels of one output row through a row kernel that writes whole pairs; an
// odd last pixel (the first half of its pair) goes through a scratch pair.
template <OutputKind K, typename WritePairs>
inline void write_row(uint8_t* out, int32_t pixels, WritePairs write_pairs) {
    const int pairs = pixels / 2;
    write_pairs(0, pairs, out);
    if (pixels & 1) {
        // Eight bytes hold the largest pair, two pixels of 4 bytes. For 5 pixels, pairs is 2: the
        // kernel writes pixels 0 to 3 directly, then pixels 4 and 5 go to the scratch and only
        // pixel 4 is copied out. The kernel still reads the luma sample after the last pixel.
        uint8_t pair[8];
        write_pairs(pairs, 1, pair);
        std::memcpy(out + static_cast<size_t>(pairs) * 2 * bytes_per_pixel(K), pair, bytes_per_pixel(K));
    }
}

// A band wholly outside the picture ends up with first_row >= end_row, so the callers' row loops
// do not run.
inline void clip_rows(const DecoderInstance* inst, int* first_row, int* end_row) {
    *first_row = std::max(*first_row, 0);
    *end_row = std::min(*end_row, picture_rows_r10(inst));
}

template <OutputKind K, PackRow16Fn Row>
void write_rows_422_16(const DecoderInstance* inst, int first_row, int end_row) {
    clip_rows(inst, &first_row, &end_row);
    const PicturePlanes* p = &inst->picture;
    const int32_t pixels = row_pixels(inst);
    for (int r = first_row; r < end_row; ++r) {
        // Plane rows advance by the geometry's plane widths, which may exceed the number of pixels
        // written.
        const uint16_t* y = p->y16 + static_cast<size_t>(r) * inst->geometry.luma_width;
        const uint16_t* cb = p->cb16 + static_cast<size_t>(r) * inst->geometry.chroma_width;
        const uint16_t* cr = p->cr16 + static_cast<size_t>(r) * inst->geometry.chroma_width;
        write_row<K>(output_row(inst, r, bytes_per_pixel(K)), pixels,
                     [&](int i, int n, uint8_t* out) { Row(y + 2 * i, cb + i, cr + i, n, out); });
    }
}
template <OutputKind K, PackRow8Fn Row>
void write_rows_422_8(const DecoderInstance* inst, int first_row, int end_row) {
    clip_rows(inst, &first_row, &end_row);
    const PicturePlanes* p = &inst->picture;
    const int32_t pixels = row_pixels(inst);
    for (int r = first_row; r < end_row; ++r) {
        const uint8_t* y = p->y8 + static_cast<size_t>(r) * inst->geometry.luma_width;
        const uint8_t* cb = p->cb8 + static_cast<size_t>(r) * inst->geometry.chroma_width;
        const uint8_t* cr = p->cr8 + static_cast<size_t>(r) * inst->geometry.chroma_width;
        write_row<K>(output_row(inst, r, bytes_per_pixel(K)), pixels,
                     [&](int i, int n, uint8_t* out) { Row(y + 2 * i, cb + i, cr + i, n, out); });
    }
}
template <OutputKind K, bool kProgressive, UpsampleRowFn Row>
void write_rows_420(const DecoderInstance* inst, int first_row, int end_row) {
    clip_rows(inst, &first_row, &end_row);
    const PicturePlanes* p = &inst->picture;
    const int H = inst->mode->output_height;  // the picture's special rows
    const int32_t pixels = row_pixels(inst);
    for (int r = first_row; r < end_row; ++r) {
        // H also stands in for the band end, so the chroma rows chosen for r do not depend on how
        // the picture is split into bands.
        const ChromaRows c = kProgressive ? progressive_chroma_rows(r, H, H, inst->geometry.chroma_height)
                                          : interlaced_chroma_rows(r, H, H, inst->geometry.chroma_height);
        const size_t a = static_cast<size_t>(c.row_a) * inst->geometry.chroma_width;
        const size_t b = static_cast<size_t>(c.row_b) * inst->geometry.chroma_width;
        const ChromaTaps taps{p->cb16 + a, p->cb16 + b, p->cr16 + a, p->cr16 + b, c.weight_a, c.weight_b};
        const uint16_t* y = p->y16 + static_cast<size_t>(r) * inst->geometry.luma_width;
        write_row<K>(output_row(inst, r, bytes_per_pixel(K)), pixels,
                     [&](int i, int n, uint8_t* out) { Row(y + 2 * i, advance_taps(taps, i), n, out); });
    }
}

template <OutputKind K>
void set_kind_c(BandWriterTable* t) {
    // The 8-bit kinds read the 8-bit planes here, but their upsampling forms below read the 16-bit
    // planes.
    if constexpr (is_8bit_kind(K))
        t->packed422[K] = write_rows_422_8<K, pack_row8_c<K, store_pixel_pair<K, false>>>;
    else
        t->packed422[K] = write_rows_422_16<K, pack_row16_c<K, store_pixel_pair<K, false>>>;
    t->upsampling[1][K] = write_rows_420<K, true, upsample_row_r10<K>>;
    t->upsampling[0][K] = write_rows_420<K, false, upsample_row_r10<K>>;
}

}  // namespace

int32_t picture_rows_r10(const DecoderInstance* inst) {
    return std::clamp(inst->geometry.output_height, 0, inst->mode->output_height);
}

// Sets every table entry itself, so no earlier fill is needed, and ignores the processor flags.
void init_band_writers_r10(BandWriterTable* t, uint32_t) {
    set_kind_c<kYuy2_10>(t);
    set_kind_c<kUyvy_10>(t);
    set_kind_c<kV216>(t);
    set_kind_c<kYuy2_8>(t);
    set_kind_c<kUyvy_8>(t);
    // Release 1.0 has no output format 4; its checks refuse it before a writer is chosen.
    t->planar10[0] = t->planar10[1] = write_out_picture_none;
}
