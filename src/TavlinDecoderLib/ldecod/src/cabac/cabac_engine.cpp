#include "cabac/cabac_engine.h"

#include "cabac/cabac.h"

namespace {

int64_t bit_pointer(const CabacEngine* e) {
    return 8 * int64_t{*e->cabac_read_pos} - e->cabac_lookahead_bits;
}

// Places the bit pointer at `pos`: the lookahead keeps the unread low bits of the byte that
// holds it, and the next load starts at the byte after.
void seek_bit(CabacEngine* e, int64_t pos) {
    const int32_t next = static_cast<int32_t>((pos + 7) >> 3);
    const int unread = static_cast<int>(8 * int64_t{next} - pos);
    *e->cabac_read_pos = next;
    e->cabac_lookahead_bits = unread;
    cabac_set_value_bits(e, cabac_byte_at(e, next - 1) & ((1u << unread) - 1u));
}

// Initialisation of the decoding engine (clause 9.3.1.2) at the byte-aligned bit pointer:
// codIRange = 510, codIOffset = read_bits(9).
void start_at_byte(CabacEngine* e, int32_t byte) {
    *e->cabac_read_pos = byte;
    e->cabac_lookahead_bits = 0;
    const uint64_t v = cabac_fetch_bytes(e);
    e->cabac_lookahead_bits = 8 * kCabacRefillBytes - 9;
    e->codIRange = 510;
    cabac_set_value_bits(e, v);
}

int32_t next_byte_boundary(const CabacEngine* e) {
    return static_cast<int32_t>((bit_pointer(e) + 7) >> 3);
}

}  // namespace

void cabac_start_engine(CabacEngine* e, const uint8_t* stream, int32_t stream_end, int32_t* read_pos,
                        int32_t first_byte) {
    e->cabac_stream = stream;
    e->cabac_stream_end = stream_end;
    e->cabac_read_pos = read_pos;
    start_at_byte(e, first_byte);
}

uint32_t cabac_read_raw_bits(CabacEngine* e, int n, bool align) {
    int64_t pos = align ? 8 * int64_t{next_byte_boundary(e)} : bit_pointer(e);
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) {
        const uint32_t byte = cabac_byte_at(e, static_cast<int32_t>(pos >> 3));
        v = (v << 1) | ((byte >> (7 - (pos & 7))) & 1u);
    }
    seek_bit(e, pos);
    return v;
}

void cabac_restart(CabacEngine* e) {
    start_at_byte(e, next_byte_boundary(e));
}

void cabac_start(SliceContext* slice, int32_t first_byte) {
    SliceBitstream* bs = slice->bitstream;
    cabac_start_engine(&slice->cabac, bs->rbsp_buffer, bs->rbsp_capacity, &bs->read_pos, first_byte);
}
