// Packed 4:2:2 writers for 4:2:0 sources: the missing chroma rows are interpolated
// vertically with two-tap filters whose weights add up to 8.
#include "output/output_kernels.h"
#include "output/output_writers.h"

namespace {

int clamp_chroma_row(int k, int chroma_height) { return std::clamp(k, 0, chroma_height - 1); }

ChromaRows clamped(ChromaRows c, int chroma_height) {
    c.row_a = clamp_chroma_row(c.row_a, chroma_height);
    c.row_b = clamp_chroma_row(c.row_b, chroma_height);
    return c;
}

ChromaRows copy_of(int k) { return {k, k, 8, 0}; }

}  // namespace

// Progressive: chroma row k lies midway between luma rows 2k and 2k+1, so output rows 2k and
// 2k+1 take 1/4 and 3/4 of the neighbouring chroma rows. The top row, and the bottom row of a
// band that ends at the picture height, copy the nearest chroma row.
ChromaRows progressive_chroma_rows(int r, int H, int end_row, int chroma_height) {
    if (r == 0) return copy_of(0);
    if (end_row == H && r == H - 1) return clamped(copy_of(H / 2 - 1), chroma_height);
    const int k = r >> 1;
    if (r & 1) return clamped({k, k + 1, 6, 2}, chroma_height);
    return clamped({k - 1, k, 2, 6}, chroma_height);
}

// Interlaced: even rows are the top field, odd rows the bottom field, in luma and chroma
// alike; top-field chroma row j sits a quarter of the way from field luma row 2j to 2j+1,
// bottom-field chroma three quarters. Rows 4m+p interpolate within their own field.
ChromaRows interlaced_chroma_rows(int r, int H, int end_row, int chroma_height) {
    if (r == 0 || r == 1) return copy_of(r);
    if (end_row == H && (r == H - 2 || r == H - 1)) return clamped(copy_of(H / 2 - (H - r)), chroma_height);
    const int m = r >> 2;
    switch (r & 3) {
        case 0: return clamped({2 * m, 2 * m - 2, 7, 1}, chroma_height);
        case 1: return clamped({2 * m + 1, 2 * m - 1, 5, 3}, chroma_height);
        case 2: return clamped({2 * m, 2 * m + 2, 5, 3}, chroma_height);
        default: return clamped({2 * m + 1, 2 * m + 3, 7, 1}, chroma_height);
    }
}

#define TAVLIN_UPSAMPLING_WRITER(name, kind, progressive)                               \
    void name(const DecoderInstance* inst, int first_row, int end_row) {                \
        write_band_420<kind, progressive, upsample_row_c<kind>>(inst, first_row, end_row); \
    }

TAVLIN_UPSAMPLING_WRITER(write_out_picture_YUY2_10bits_Upsampling_Progressive, kYuy2_10, true)
TAVLIN_UPSAMPLING_WRITER(write_out_picture_YUY2_10bits_Upsampling_Interlaced, kYuy2_10, false)
TAVLIN_UPSAMPLING_WRITER(write_out_picture_UYVY_10bits_Upsampling_Progressive, kUyvy_10, true)
TAVLIN_UPSAMPLING_WRITER(write_out_picture_UYVY_10bits_Upsampling_Interlaced, kUyvy_10, false)
TAVLIN_UPSAMPLING_WRITER(write_out_picture_v216_10bits_Upsampling_Progressive, kV216, true)
TAVLIN_UPSAMPLING_WRITER(write_out_picture_v216_10bits_Upsampling_Interlaced, kV216, false)
TAVLIN_UPSAMPLING_WRITER(write_out_picture_YUY2_8bits_Upsampling_Progressive, kYuy2_8, true)
TAVLIN_UPSAMPLING_WRITER(write_out_picture_YUY2_8bits_Upsampling_Interlaced, kYuy2_8, false)
TAVLIN_UPSAMPLING_WRITER(write_out_picture_UYVY_8bits_Upsampling_Progressive, kUyvy_8, true)
TAVLIN_UPSAMPLING_WRITER(write_out_picture_UYVY_8bits_Upsampling_Interlaced, kUyvy_8, false)

#undef TAVLIN_UPSAMPLING_WRITER
