// AVX2 band writers (filled in below once measured against SSE2).
#include "output_kernels.h"

void init_band_writers_avx2(BandWriterTable*) {}
