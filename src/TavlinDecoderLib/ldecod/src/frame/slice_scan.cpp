#include "frame/slice_scan.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The first q >= p at which two zero bytes start (q + 1 < size), or size. Slice payloads
// hold no such pair (emulation prevention, H.264 clause 7.4.1), so the scan crosses them
// sixteen positions per step; pairs come only from start codes and the zero padding.
int32_t find_zero_pair(const uint8_t* frame, int32_t q, int32_t size) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; q + 17 <= size; q += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + q + 1));
        const int pairs = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a, b), zero));
        if (pairs != 0) return q + __builtin_ctz(static_cast<unsigned>(pairs));
    }
#endif
    for (; q + 1 < size; ++q)
        if ((frame[q] | frame[q + 1]) == 0) return q;
    return size;
}

// The end of the run of zero bytes that starts at p (p < size): the first non-zero byte, or
// size. The padding after a slice can be kilobytes long; it is crossed eight bytes at a time.
int32_t end_of_zero_run(const uint8_t* frame, int32_t p, int32_t size) {
    while (p + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, frame + p, sizeof word);
        if (word != 0) return p + __builtin_ctzll(word) / 8;  // little-endian: lowest byte first
        p += 8;
    }
    while (p < size && frame[p] == 0) ++p;
    return p;
}

}  // namespace

// A start code 00 00 00 01 lies at p exactly when a run of at least three zero bytes (from
// scan_start on) ends at p + 3 with a 01 byte, so each run of two or more zero bytes is looked
// at once, at its end.
int locate_slices(const uint8_t* frame, int32_t scan_start, int32_t coded_frame_size, int32_t positions[11]) {
    int count = 0;
    int32_t p = scan_start;
    while (count < kSliceCount) {
        const int32_t q = find_zero_pair(frame, p, coded_frame_size);
        if (q + 3 >= coded_frame_size) break;  // no start code can begin at q or later
        const int32_t end = end_of_zero_run(frame, q, coded_frame_size);
        if (end - q >= 3 && end < coded_frame_size && frame[end] == 1) positions[count++] = end - 3;
        p = end;
    }
    positions[count] = coded_frame_size - 256;
    return count;
}
