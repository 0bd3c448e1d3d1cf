// Slice payload extraction and bit reading (H.264 clauses 7.3.1, 7.4.1, 9.1).
#pragma once
#include <cstdint>

#include "common/error_codes.h"
#include "frame/bit_reader.h"
#include "frame/slice_context.h"

// Copies the `nal_len` bytes at `src` into `dst` without emulation prevention bytes;
// returns the number of bytes written. An emulation_prevention_three_byte is exactly a 0x03
// whose two preceding input bytes are 0x00 (neither of them can have been removed), so the
// bytes to drop follow from the input alone. `dst` receives at most nal_len bytes.
// Of a run of zero bytes at the end of the input only the first is copied (see
// rbsp_copy_length): the caller's buffer must read as zero past the bytes written, which is
// then the same content as a copy of the whole input.
using RbspExtractFn = int32_t (*)(const uint8_t* src, int32_t nal_len, uint8_t* dst);
int32_t extract_rbsp(const uint8_t* src, int32_t nal_len, uint8_t* dst);
int32_t extract_rbsp_sse2(const uint8_t* src, int32_t nal_len, uint8_t* dst);  // x86/
int32_t extract_rbsp_neon(const uint8_t* src, int32_t nal_len, uint8_t* dst);  // arm/
// The input bytes extract_rbsp reads: up to the last non-zero byte and one zero byte after
// it, when there is one. Zero bytes after the rbsp_stop_one_bit (cabac_zero_words, trailing
// zeros, the padding at the end of a coded frame; H.264 clauses 7.3.2.10, 7.4.1) carry
// nothing, and no 0x03 among them can be dropped, so the copy of the whole input differs
// from the shorter one only by zero bytes at its end. One zero byte is kept so that the
// buffer's last byte is zero whenever the input's is (find_rbsp_end leaves the last byte out).
int32_t rbsp_copy_length(const uint8_t* src, int32_t nal_len);
// The form for the processor flags.
RbspExtractFn select_extract_rbsp(uint32_t cpu_flags);
// Index just after the last non-zero byte among the first n - 1 bytes; 0 when there is none.
int32_t find_rbsp_end(const uint8_t* rbsp, int32_t n);

// Header reads (bit by bit, bounded by rbsp_len). Each returns the value or -1 on failure.
// The name is for tracing only.
int32_t read_bits(SliceContext* s, int n, const char* name = nullptr);
int32_t read_flag(SliceContext* s, const char* name = nullptr);
int32_t read_ue(SliceContext* s, const char* name = nullptr);
int32_t read_se(SliceContext* s, const char* name = nullptr);

// ---------------------------------------------------------------------------------------
// Macroblock-layer reads for CAVLC slices. They keep bit_cache / bit_cache_bits in step with
// bit_pos by the look-ahead discipline of bit_reader.h. Reads from the buffer never leave it:
// bytes past the buffer's capacity read as zero.

inline uint64_t load_be64_bounded(const SliceBitstream* bs, int32_t byte) {
    return load_be64_bounded(bs->rbsp_buffer, bs->rbsp_capacity, byte);
}

// The next 32 bits at bit_pos, first bit in the most significant position.
inline uint32_t peek_bits32(const SliceContext* s) {
    const SliceBitstream* bs = s->bitstream;
    const uint64_t v = load_be64_bounded(bs, bs->bit_pos >> 3) << (bs->bit_pos & 7);
    return static_cast<uint32_t>(v >> 32);
}

inline void skip_mb_bits(SliceContext* s, int k) {
    cache_consume_any(s->bit_cache, s->bit_cache_bits, s->bitstream->bit_pos, k);
}

// True (and code 29 recorded) when a read would start beyond the slice's coded size.
inline bool read_overrun(SliceContext* s) {
    if (starts_past(s->bitstream->bit_pos, s->slice_coded_size)) {
        record_error(s->slice_error, ERR_READ_OVERRUN);
        return true;
    }
    return false;
}

// Reloads bit_cache at bit_pos. On an overrun code 29 is recorded, the cache is not reloaded
// and false is returned.
inline bool refill_bit_cache(SliceContext* s) {
    if (read_overrun(s)) return false;
    const SliceBitstream* bs = s->bitstream;
    const uint32_t window = static_cast<uint32_t>(load_be64_bounded(bs, bs->bit_pos >> 3) >> 32);
    s->bit_cache = cache_from_window(window, bs->bit_pos);
    s->bit_cache_bits = cache_bits_after_reload(bs->bit_pos);
    return true;
}

// ue(v). On an overrun code 29 is recorded, nothing is consumed and 0 is returned. A code
// with more than 31 leading zero bits cannot be represented; it is treated as an overrun.
inline int32_t mb_read_ue(SliceContext* s) {
    if (read_overrun(s)) return 0;
    const SliceBitstream* bs = s->bitstream;
    const uint64_t v = load_be64_bounded(bs, bs->bit_pos >> 3) << (bs->bit_pos & 7);
    // 57 bits at least are valid in v.
    const int lz = v ? __builtin_clzll(v) : 64;
    if (lz <= 28) {
        const int len = 2 * lz + 1;
        const uint32_t value = static_cast<uint32_t>(v >> (64 - len)) - 1;
        skip_mb_bits(s, len);
        return static_cast<int32_t>(value);
    }
    if (lz > 31) {
        record_error(s->slice_error, ERR_READ_OVERRUN);
        skip_mb_bits(s, 32);
        return 0;
    }
    // Long code (29..31 leading zeros): prefix, then the info bits.
    skip_mb_bits(s, lz + 1);
    const uint32_t info = peek_bits32(s) >> (32 - lz);
    skip_mb_bits(s, lz);
    return static_cast<int32_t>(((1u << lz) - 1u + info) & 0x7fffffffu);
}

inline int32_t se_from_code_num(uint32_t k) {
    return (k & 1) ? static_cast<int32_t>((k + 1) >> 1) : -static_cast<int32_t>(k >> 1);
}

inline int32_t mb_read_se(SliceContext* s) {
    return se_from_code_num(static_cast<uint32_t>(mb_read_ue(s)));
}

inline int32_t mb_read_flag(SliceContext* s) {
    const int32_t bit = static_cast<int32_t>(peek_bits32(s) >> 31);
    skip_mb_bits(s, 1);
    return bit;
}

// prev_intra8x8_pred_mode_flag and rem_intra8x8_pred_mode: -1 when the flag is 1.
inline int32_t mb_read_intra_mode(SliceContext* s) {
    if (read_overrun(s)) return -1;
    const uint32_t v = peek_bits32(s);
    if (v >> 31) {
        skip_mb_bits(s, 1);
        return -1;
    }
    skip_mb_bits(s, 4);
    return static_cast<int32_t>((v >> 28) & 7);
}

// coded_block_pattern via Table 9-4 (Intra column, chroma_format_idc 1 or 2). A codeNum above
// 47 has no entry: code 12 is recorded and 47 is used.
int32_t mb_read_me(SliceContext* s);

// End-of-slice test after a CAVLC macroblock: 1 when the slice has ended.
int slice_data_ended(SliceContext* s);
