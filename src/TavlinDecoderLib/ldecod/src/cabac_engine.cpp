#include "cabac_engine.h"

#include "cabac.h"

namespace {

// Moves the bit pointer to the next byte boundary: the low 8 bits of the window are the byte
// at read_pos - 1, so 8 or more unread bits keep that byte's start, fewer skip to read_pos.
inline void align_to_byte(CabacEngine* e) {
    e->cabac_window_bits = e->cabac_window_bits >= 8 ? 8 : 0;
}

inline void read_offset(CabacEngine* e) {
    uint32_t v = 0;
    for (int i = 0; i < 9; ++i) v = (v << 1) | cabac_next_bit(e);
    e->codIOffset = v;
    e->codIRange = 510;
}

}  // namespace

void cabac_start_engine(CabacEngine* e, const uint8_t* stream, int32_t stream_end, int32_t* read_pos,
                        int32_t first_byte) {
    e->cabac_stream = stream;
    e->cabac_stream_end = stream_end;
    e->cabac_read_pos = read_pos;
    *read_pos = first_byte;
    e->cabac_window = 0;
    e->cabac_window_bits = 0;
    read_offset(e);
}

uint32_t cabac_read_raw_bits(CabacEngine* e, int n, bool align) {
    if (align) align_to_byte(e);
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | cabac_next_bit(e);
    return v;
}

void cabac_restart(CabacEngine* e) {
    align_to_byte(e);
    read_offset(e);
}

void cabac_start(SliceContext* slice, int32_t first_byte) {
    SliceBitstream* bs = slice->bitstream;
    cabac_start_engine(&slice->cabac, bs->rbsp_buffer, bs->rbsp_capacity, &bs->read_pos, first_byte);
}
