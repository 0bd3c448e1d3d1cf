// The plain band writers by name, one per output kind and source layout.
#pragma once
#include "api/decoder_instance.h"

// 4:2:2 sources: the 10-bit and v216 writers read the 16-bit planes, the 8-bit writers the
// 8-bit planes; both only clamp and pack.
void write_out_picture_YUY2_10bit(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_UYVY_10bit(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_v216_10bit(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_YUY2_8bit(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_UYVY_8bit(const DecoderInstance* inst, int first_row, int end_row);

// 4:2:0 sources: vertical chroma interpolation from the 16-bit planes.
void write_out_picture_YUY2_10bits_Upsampling_Progressive(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_YUY2_10bits_Upsampling_Interlaced(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_UYVY_10bits_Upsampling_Progressive(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_UYVY_10bits_Upsampling_Interlaced(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_v216_10bits_Upsampling_Progressive(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_v216_10bits_Upsampling_Interlaced(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_YUY2_8bits_Upsampling_Progressive(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_YUY2_8bits_Upsampling_Interlaced(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_UYVY_8bits_Upsampling_Progressive(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_UYVY_8bits_Upsampling_Interlaced(const DecoderInstance* inst, int first_row, int end_row);

// Output format 4 (planar 10-bit): the 16-bit planes copied as little-endian words.
void write_out_picture_planar10_420(const DecoderInstance* inst, int first_row, int end_row);
void write_out_picture_planar10_422(const DecoderInstance* inst, int first_row, int end_row);

// Planar output is written during reconstruction: nothing to do per band.
void write_out_picture_none(const DecoderInstance* inst, int first_row, int end_row);
