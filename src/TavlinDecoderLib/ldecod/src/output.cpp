// Placeholder: replaced by the band writers.
#include "output.h"

namespace {
void write_out_picture_none(const DecoderInstance*, int, int) {}
}
WriteBandFn select_band_writer(int, int, int, int, uint32_t) { return write_out_picture_none; }
