// A register copy of a CAVLC slice's read position and 32-bit look-ahead, used by the
// coefficient readers so that the hot loop does not go through the SliceContext. It follows
// the look-ahead discipline of bit_reader.h, as the macroblock-layer reads of bitstream.h do,
// so either can continue where the other stopped.
#pragma once
#include <cstdint>

#include "frame/bit_reader.h"
#include "frame/bitstream.h"

struct CavlcReader {
    uint32_t cache;
    int32_t cache_bits;
    int32_t bit_pos;
    const SliceBitstream* bs;
    int32_t coded_size;
    int32_t fast_limit;  // refills from bytes up to here need neither the overrun nor the buffer check
    int32_t* slice_error;
};

inline CavlcReader load_reader(SliceContext* s) {
    const SliceBitstream* bs = s->bitstream;
    const int32_t coded_size = s->slice_coded_size;
    const int32_t last_load = last_full_load(bs->rbsp_capacity);
    return CavlcReader{s->bit_cache, s->bit_cache_bits, bs->bit_pos, bs, coded_size,
                       coded_size < last_load ? coded_size : last_load, &s->slice_error};
}

inline void store_reader(const CavlcReader& r, SliceContext* s) {
    s->bit_cache = r.cache;
    s->bit_cache_bits = r.cache_bits;
    s->bitstream->bit_pos = r.bit_pos;
}

// Reloads the cache at bit_pos. A refill that would start beyond the slice's coded size
// records code 29 and leaves a cache of zero bits, which the readers then decode.
inline void reader_refill(CavlcReader& r) {
    const int32_t byte = r.bit_pos >> 3;
    uint32_t window;
    if (byte >= 0 && byte <= r.fast_limit) {
        window = load_be32(r.bs->rbsp_buffer + byte);
    } else if (starts_past(r.bit_pos, r.coded_size)) {
        record_error(*r.slice_error, ERR_READ_OVERRUN);
        r.cache = 0;
        r.cache_bits = 32;
        return;
    } else {
        window = static_cast<uint32_t>(load_be64_bounded(r.bs, byte) >> 32);
    }
    r.cache = cache_from_window(window, r.bit_pos);
    r.cache_bits = cache_bits_after_reload(r.bit_pos);
}

inline void reader_ensure(CavlcReader& r, int bits) {
    if (r.cache_bits < bits) reader_refill(r);
}

// k < 32.
inline void reader_skip(CavlcReader& r, int k) { cache_consume(r.cache, r.cache_bits, r.bit_pos, k); }

// The next k bits (1 <= k <= 31), consumed; the caller has ensured they are in the cache.
inline uint32_t reader_bits(CavlcReader& r, int k) {
    const uint32_t v = r.cache >> (32 - k);
    reader_skip(r, k);
    return v;
}
