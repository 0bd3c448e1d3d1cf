// Output format 4: the decoded 10-bit picture in planes of the stream's own chroma format,
// unclamped, as 16-bit little-endian words.
#include "output/output_kernels.h"
#include "output/output_writers.h"

void write_out_picture_planar10_420(const DecoderInstance* inst, int first_row, int end_row) {
    write_band_planar10<false, store_words_le_c>(inst, first_row, end_row);
}
void write_out_picture_planar10_422(const DecoderInstance* inst, int first_row, int end_row) {
    write_band_planar10<true, store_words_le_c>(inst, first_row, end_row);
}
