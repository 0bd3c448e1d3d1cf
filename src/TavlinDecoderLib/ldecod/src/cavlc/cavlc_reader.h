// A register copy of a CAVLC slice's read position and a 64-bit look-ahead, used by the
// coefficient readers so that the hot loop does not go through the SliceContext. The cache
// holds the next bits of the stream, first bit in the most significant position, followed by
// zeros. A refill away from the end of the slice loads eight bytes, so the readers refill about
// once every seven bytes; within eight bytes of the slice's coded size it reloads 32 bits as the
// macroblock-layer reads of bitstream.h do, with their overrun check. The SliceContext keeps
// the top 32 bits, so either reader can continue where the other stopped.
#pragma once
#include <cstdint>

#include "frame/bit_reader.h"
#include "frame/bitstream.h"

struct CavlcReader {
    uint64_t cache;
    int32_t cache_bits;  // valid bits in the cache
    int32_t end_pos;     // bit position just after the valid bits: bit_pos = end_pos - cache_bits
    const uint8_t* buf;
    int32_t fast_limit;  // last byte an eight-byte refill may start at
    const SliceBitstream* bs;
    int32_t coded_size;
    int32_t* slice_error;
};

inline CavlcReader load_reader(SliceContext* s) {
    const SliceBitstream* bs = s->bitstream;
    const int32_t coded_size = s->slice_coded_size;
    const int32_t last_load = last_full_load(bs->rbsp_capacity);
    // An eight-byte load at or below coded_size - 4 reads only bytes the 32-bit reloads near the
    // end could also deliver (they start at coded_size at the latest).
    const int32_t fast_limit = coded_size - 4 < last_load ? coded_size - 4 : last_load;
    return CavlcReader{static_cast<uint64_t>(s->bit_cache) << 32,
                       s->bit_cache_bits,
                       bs->bit_pos + s->bit_cache_bits,
                       bs->rbsp_buffer,
                       fast_limit,
                       bs,
                       coded_size,
                       &s->slice_error};
}

inline int32_t reader_bit_pos(const CavlcReader& r) { return r.end_pos - r.cache_bits; }

inline void store_reader(const CavlcReader& r, SliceContext* s) {
    s->bit_cache = static_cast<uint32_t>(r.cache >> 32);
    s->bit_cache_bits = r.cache_bits < 32 ? r.cache_bits : 32;
    s->bitstream->bit_pos = reader_bit_pos(r);
}

// Reloads the cache at bit_pos. A refill that would start beyond the slice's coded size
// records code 29 and leaves a cache of 32 zero bits, which the readers then decode.
inline void reader_refill(CavlcReader& r) {
    const int32_t bit_pos = reader_bit_pos(r);
    const int32_t byte = bit_pos >> 3;
    if (byte >= 0 && byte <= r.fast_limit) {
        r.cache = load_be64(r.buf + byte) << (bit_pos & 7);
        r.cache_bits = 64 - (bit_pos & 7);
    } else if (starts_past(bit_pos, r.coded_size)) {
        record_error(*r.slice_error, ERR_READ_OVERRUN);
        r.cache = 0;
        r.cache_bits = 32;
    } else {
        const uint32_t window = static_cast<uint32_t>(load_be64_bounded(r.bs, byte) >> 32);
        r.cache = static_cast<uint64_t>(cache_from_window(window, bit_pos)) << 32;
        r.cache_bits = cache_bits_after_reload(bit_pos);
    }
    r.end_pos = bit_pos + r.cache_bits;
}

// At least `bits` (at most 32) valid bits in the cache.
inline void reader_ensure(CavlcReader& r, int bits) {
    if (r.cache_bits < bits) reader_refill(r);
}

// The top 32 bits of the cache.
inline uint32_t reader_peek32(const CavlcReader& r) { return static_cast<uint32_t>(r.cache >> 32); }

// k < 64.
inline void reader_skip(CavlcReader& r, int k) {
    r.cache <<= k;
    r.cache_bits -= k;
}

// The next k bits (1 <= k <= 31), consumed; the caller has ensured they are in the cache.
inline uint32_t reader_bits(CavlcReader& r, int k) {
    const uint32_t v = static_cast<uint32_t>(r.cache >> (64 - k));
    reader_skip(r, k);
    return v;
}
