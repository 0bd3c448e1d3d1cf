/*
 * Strips a slice down to its payload bytes, then reads syntax elements from them. Extraction trims
 * trailing zeros and drops emulation prevention bytes, and find_rbsp_end finds where the data
 * stops. Header reads pull single bits through next_header_bit, which moves only bit_pos, and put
 * bit_pos back on failure. They leave bit_cache untouched, so it must be refilled before
 * macroblock code takes bits from it.
 */
#include "frame/bitstream.h"

#include <cstring>

#include "common/cpu_features.h"
#include "tables/h264_tables.h"

int32_t rbsp_copy_length(const uint8_t* src, int32_t nal_len) {
    int32_t end = nal_len;
    // Eight bytes at a time over long zero runs (the padding at the end of a coded frame).
    while (end >= 8) {
        uint64_t word;
        std::memcpy(&word, src + end - 8, sizeof word);
        // Comparing with zero gives the same answer in either byte order, so no swap is needed.
        if (word != 0) break;
        end -= 8;
    }
    while (end > 0 && src[end - 1] == 0) --end;
    // For 80 00 00 00, end is 1 and the result is 2; an input of zeros only gives 1.
    return end < nal_len ? end + 1 : nal_len;
}

int32_t extract_rbsp(const uint8_t* src, int32_t nal_len, uint8_t* dst) {
    nal_len = rbsp_copy_length(src, nal_len);
    int32_t n = 0;
    int zeros = 0;
    for (int32_t i = 0; i < nal_len; ++i) {
        const uint8_t b = src[i];
        if (zeros >= 2 && b == 0x03) {  // emulation_prevention_three_byte
            // Counting restarts after a dropped byte, so in 00 00 03 00 00 03 both 03 bytes go.
            zeros = 0;
            continue;
        }
        dst[n++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return n;
}

RbspExtractFn select_extract_rbsp(uint32_t cpu_flags) {
#if defined(TAVLIN_SIMD_X86)
    if (cpu_flags & CPU_SSE2) return extract_rbsp_sse2;
#elif defined(TAVLIN_SIMD_NEON)
    if (cpu_flags & CPU_NEON) return extract_rbsp_neon;
#endif
    (void)cpu_flags;
    return extract_rbsp;
}

int32_t find_rbsp_end(const uint8_t* rbsp, int32_t n) {
    for (int32_t i = n - 1; i > 0; --i)
        if (rbsp[i - 1] != 0) return i;
    return 0;
}

namespace {

// Bit at bit_pos, or -1 when its byte lies beyond rbsp_len.
int next_header_bit(SliceContext* s) {
    SliceBitstream* bs = s->bitstream;
    const int32_t byte = bs->bit_pos >> 3;
    // The byte at index rbsp_len may still be read; the capacity test keeps that index inside the
    // buffer.
    if (byte > bs->rbsp_len || byte >= bs->rbsp_capacity) return -1;
    const int bit = (bs->rbsp_buffer[byte] >> (7 - (bs->bit_pos & 7))) & 1;
    bs->bit_pos += 1;
    return bit;
}

}  // namespace

int32_t read_bits(SliceContext* s, int n, const char*) {
    SliceBitstream* bs = s->bitstream;
    const int32_t start = bs->bit_pos;
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        const int bit = next_header_bit(s);
        if (bit < 0) {
            bs->bit_pos = start;
            return -1;
        }
        value = (value << 1) | static_cast<uint32_t>(bit);
    }
    // Clearing the top bit keeps a 32-bit read from looking like the -1 of a failure.
    return static_cast<int32_t>(value & 0x7fffffffu);
}

int32_t read_flag(SliceContext* s, const char* name) { return read_bits(s, 1, name); }

int32_t read_ue(SliceContext* s, const char*) {
    SliceBitstream* bs = s->bitstream;
    if ((bs->bit_pos >> 3) > s->slice_coded_size) {
        record_error(s->slice_error, ERR_READ_OVERRUN);
        return -1;
    }
    const int32_t start = bs->bit_pos;
    int leading_zeros = 0;
    for (;;) {
        const int bit = next_header_bit(s);
        // At most 30 leading zeros pass, so the largest value is 2^31 - 2 and still fits in
        // int32_t.
        if (bit < 0 || leading_zeros > 30) {  // no 1 bit inside the data, or not representable
            bs->bit_pos = start;
            return -1;
        }
        if (bit) break;
        ++leading_zeros;
    }
    uint32_t info = 0;
    for (int i = 0; i < leading_zeros; ++i) {
        const int bit = next_header_bit(s);
        if (bit < 0) {
            bs->bit_pos = start;
            return -1;
        }
        info = (info << 1) | static_cast<uint32_t>(bit);
    }
    // For 00101, leading_zeros is 2 and info is 1, giving 4 - 1 + 1 = 4.
    return static_cast<int32_t>((1u << leading_zeros) - 1u + info);
}

int32_t read_se(SliceContext* s, const char* name) {
    const int32_t k = read_ue(s, name);
    if (k < 0) return -1;
    return se_from_code_num(static_cast<uint32_t>(k));
}

int32_t mb_read_me(SliceContext* s) {
    int32_t code_num = mb_read_ue(s);
    // mb_read_ue never returns a negative number, so the upper bound alone keeps the table index
    // valid.
    if (code_num > 47) {
        record_error(s->slice_error, ERR_MB_TYPE);
        code_num = 47;
    }
    return kCbpIntraMap[code_num];
}

int slice_data_ended(SliceContext* s) {
    SliceBitstream* bs = s->bitstream;
    const int32_t byte = bs->bit_pos >> 3;
    // With rbsp_len 100, bytes 0 to 98 mean more data, byte 99 must supply a 1 bit next, and 100
    // or beyond is an error that also ends the slice.
    if (byte < bs->rbsp_len - 1) return 0;
    if (byte >= bs->rbsp_len) {
        record_error(s->slice_error, ERR_SLICE_END);
        return 1;
    }
    if (s->bit_cache_bits < 2) refill_bit_cache(s);
    const uint32_t bit = s->bit_cache >> 31;
    s->bit_cache <<= 1;
    s->bit_cache_bits -= 1;
    bs->bit_pos = byte * 8 + 7;
    if (!bit) record_error(s->slice_error, ERR_SLICE_END);
    return 1;
}
