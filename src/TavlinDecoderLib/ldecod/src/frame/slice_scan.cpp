#include "frame/slice_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// The scan form of the build: the SIMD form of the architecture, or the plain one.
#if defined(TAVLIN_SIMD_X86)
constexpr ZeroPairScanFn kFindZeroPair = find_zero_pair_sse2;
#elif defined(TAVLIN_SIMD_NEON)
constexpr ZeroPairScanFn kFindZeroPair = find_zero_pair_neon;
#else
constexpr ZeroPairScanFn kFindZeroPair = find_zero_pair_c;
#endif

// The end of the run of zero bytes that starts at p (p < size): the first non-zero byte, or
// size. The padding after a slice can be kilobytes long; it is crossed eight bytes at a time.
int32_t end_of_zero_run(const uint8_t* frame, int32_t p, int32_t size) {
    while (p + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, frame + p, sizeof word);
        if (word != 0) {  // the first byte is the lowest on a little-endian host, the highest otherwise
            const int bit = std::endian::native == std::endian::little ? __builtin_ctzll(word) : __builtin_clzll(word);
            return p + bit / 8;
        }
        p += 8;
    }
    while (p < size && frame[p] == 0) ++p;
    return p;
}

}  // namespace

int32_t find_zero_pair_c(const uint8_t* frame, int32_t q, int32_t size) {
    for (; q + 1 < size; ++q)
        if ((frame[q] | frame[q + 1]) == 0) return q;
    return size;
}

// A start code 00 00 00 01 lies at p exactly when a run of zero bytes holding p, p + 1 and
// p + 2 ends at p + 3 with a 01 byte, so each run of two or more zero bytes is looked at once,
// at its end. Runs are followed only up to hi + 3: one that goes on past it can end in a start
// code at hi or later only.
int find_start_codes(const uint8_t* frame, int32_t lo, int32_t hi, int32_t coded_frame_size, int32_t* found,
                     int max_count) {
    const int32_t pair_end = hi + 1 < coded_frame_size ? hi + 1 : coded_frame_size;
    const int32_t run_end = hi + 3 < coded_frame_size ? hi + 3 : coded_frame_size;
    int count = 0;
    int32_t p = lo;
    while (count < max_count) {
        const int32_t q = kFindZeroPair(frame, p, pair_end);
        if (q + 1 >= pair_end) break;  // no pair starts before hi
        const int32_t end = end_of_zero_run(frame, q, run_end);
        if (end == run_end) break;  // the run reaches hi + 3 (or the frame's end)
        if (end - q >= 3 && frame[end] == 1) found[count++] = end - 3;
        p = end;
    }
    return count;
}

int locate_slices(const uint8_t* frame, int32_t scan_start, int32_t coded_frame_size, int32_t positions[11]) {
    const int count = find_start_codes(frame, scan_start, coded_frame_size, coded_frame_size, positions, kSliceCount);
    positions[count] = coded_frame_size - 256;
    return count;
}
