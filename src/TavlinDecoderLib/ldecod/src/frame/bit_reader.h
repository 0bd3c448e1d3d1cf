// Bit reading core shared by the entropy decoders' fast paths (H.264 clauses 7.2, 9.1).
//
// Bounded loads: the one place that reads bytes of a slice's RBSP buffer at an index. Bytes
// outside buf[0 .. size) read as zero, so a damaged slice can never make a reader leave its
// buffer.
//
// Look-ahead cache: a 32-bit window of the stream, first bit in the most significant
// position, with a count of valid bits. Every read of k bits adds k to bit_pos, shifts the
// cache left by k and subtracts k from the valid-bit count; a reload at bit_pos leaves
// 32 - bit_pos % 8 valid bits followed by zeros.
#pragma once
#include <bit>
#include <cstdint>

// The byte at index i of buf[0 .. size), or 0 when i lies outside. The index is taken modulo
// 2^32, so a negative one reads as zero too.
inline uint32_t load_byte_bounded(const uint8_t* buf, int32_t size, uint32_t i) {
    return i < static_cast<uint32_t>(size) ? buf[i] : 0u;
}

// The four / eight bytes at p, first byte most significant; the caller has checked that
// they lie inside the buffer. One unaligned load in the host's order, byte-swapped on a
// little-endian host.
inline uint32_t load_be32(const uint8_t* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}
inline uint64_t load_be64(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// Last index from which an unchecked load_be64 (or load_be32) stays inside buf[0 .. size).
inline int32_t last_full_load(int32_t size) { return size - 8; }

// The n bytes (1 <= n <= 8) at index `byte` of buf[0 .. size), first byte most significant,
// in the low 8n bits. Away from the buffer's ends this is one unaligned load; near them (only
// damaged slices get there) the bytes are read one by one.
template <int kBytes>
inline uint64_t load_be_bounded(const uint8_t* buf, int32_t size, int32_t byte) {
    static_assert(kBytes >= 1 && kBytes <= 8);
    if (byte >= 0 && byte <= last_full_load(size)) return load_be64(buf + byte) >> (64 - 8 * kBytes);
    uint64_t v = 0;
    for (uint32_t i = 0; i < kBytes; ++i) v = (v << 8) | load_byte_bounded(buf, size, static_cast<uint32_t>(byte) + i);
    return v;
}

inline uint64_t load_be64_bounded(const uint8_t* buf, int32_t size, int32_t byte) {
    return load_be_bounded<8>(buf, size, byte);
}

// True when a read at bit_pos would start in a byte beyond index `coded_size` (the overrun
// of a slice's coded size; a read may still start in the byte at that index).
inline bool starts_past(int32_t bit_pos, int32_t coded_size) { return (bit_pos >> 3) > coded_size; }

// Cache contents after a reload at bit_pos from `window`, the 32 bits that start at byte
// bit_pos / 8.
inline uint32_t cache_from_window(uint32_t window, int32_t bit_pos) { return window << (bit_pos & 7); }
inline int32_t cache_bits_after_reload(int32_t bit_pos) { return 32 - (bit_pos & 7); }

// Consumes k bits of the cache (k < 32).
inline void cache_consume(uint32_t& cache, int32_t& cache_bits, int32_t& bit_pos, int k) {
    bit_pos += k;
    cache <<= k;
    cache_bits -= k;
}
// Consumes k bits for any k >= 0; 32 or more leave an empty cache.
inline void cache_consume_any(uint32_t& cache, int32_t& cache_bits, int32_t& bit_pos, int k) {
    bit_pos += k;
    cache = k < 32 ? cache << k : 0;
    cache_bits -= k;
}
