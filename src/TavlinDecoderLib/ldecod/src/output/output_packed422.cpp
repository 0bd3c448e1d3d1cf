// Packed 4:2:2 writers for 4:2:2 sources: chroma has a row for every luma row, so each
// output sample is a plane sample, clamped (and shifted for v216).
#include "output/output_kernels.h"
#include "output/output_writers.h"

void write_out_picture_YUY2_10bit(const DecoderInstance* inst, int first_row, int end_row) {
    write_band_422_16<kYuy2_10, pack_row16_c<kYuy2_10>>(inst, first_row, end_row);
}
void write_out_picture_UYVY_10bit(const DecoderInstance* inst, int first_row, int end_row) {
    write_band_422_16<kUyvy_10, pack_row16_c<kUyvy_10>>(inst, first_row, end_row);
}
void write_out_picture_v216_10bit(const DecoderInstance* inst, int first_row, int end_row) {
    write_band_422_16<kV216, pack_row16_c<kV216>>(inst, first_row, end_row);
}
void write_out_picture_YUY2_8bit(const DecoderInstance* inst, int first_row, int end_row) {
    write_band_422_8<kYuy2_8, pack_row8_c<kYuy2_8>>(inst, first_row, end_row);
}
void write_out_picture_UYVY_8bit(const DecoderInstance* inst, int first_row, int end_row) {
    write_band_422_8<kUyvy_8, pack_row8_c<kUyvy_8>>(inst, first_row, end_row);
}
