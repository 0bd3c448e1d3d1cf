// Writers of release 1.0: no clamping, truncating 4:2:0 chroma interpolation and truncating
// 10-to-8-bit conversion of 4:2:0 sources. A writer converts the rows [first_row, end_row)
// of the picture; the frame driver divides the picture's rows among its threads. The special
// top and bottom rows of the 4:2:0 writers are the picture's, whatever rows a call is given.
// Nothing is written beyond the output size in force or beyond the picture.
#pragma once
#include <cstdint>

#include "output/band_writer.h"

struct DecoderInstance;

void init_band_writers_r10(BandWriterTable* t, uint32_t cpu_flags);

// Rows a writer writes: the picture's, bounded by output_height (0 when that is below 1).
int32_t picture_rows_r10(const DecoderInstance* inst);
