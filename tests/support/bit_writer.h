// Bit writer for building bitstreams in tests and in the stream writer (H.264 bit order, most
// significant bit first). It can return to an earlier position, so a slice that overflows its
// room can be cut back to its last complete unit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BitWriter {
    std::vector<uint8_t> bytes;
    int64_t bit_count = 0;

    BitWriter& put_bit(int b) {
        if ((bit_count & 7) == 0) bytes.push_back(0);
        if (b) bytes.back() |= static_cast<uint8_t>(0x80u >> (bit_count & 7));
        ++bit_count;
        return *this;
    }
    // The low n bits of value, n <= 64.
    BitWriter& put(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) put_bit(static_cast<int>((value >> i) & 1));
        return *this;
    }
    // A string of '0' and '1'; other characters are ignored (for readability).
    BitWriter& put(const std::string& bits) {
        for (char c : bits)
            if (c == '0' || c == '1') put_bit(c == '1');
        return *this;
    }
    BitWriter& put_zeros(int64_t n) {
        for (int64_t i = 0; i < n; ++i) put_bit(0);
        return *this;
    }
    BitWriter& ue(uint32_t v) {  // clause 9.1
        const uint64_t code = static_cast<uint64_t>(v) + 1;
        int len = 0;
        while ((code >> (len + 1)) != 0) ++len;
        put_zeros(len);
        return put(code, len + 1);
    }
    BitWriter& se(int32_t v) {  // clause 9.1.1
        return ue(v > 0 ? static_cast<uint32_t>(2 * static_cast<int64_t>(v) - 1)
                        : static_cast<uint32_t>(-2 * static_cast<int64_t>(v)));
    }
    bool aligned() const { return (bit_count & 7) == 0; }
    BitWriter& align_with(int b) {
        while (!aligned()) put_bit(b);
        return *this;
    }
    // rbsp_trailing_bits(): rbsp_stop_one_bit and alignment zero bits.
    BitWriter& trailing() { return put_bit(1).align_with(0); }
    void rewind(int64_t bits) {
        bit_count = bits;
        bytes.resize(static_cast<size_t>((bits + 7) / 8));
        if (bits & 7) bytes.back() &= static_cast<uint8_t>(0xFF00u >> (bits & 7));
    }
    // The bits written so far as '0'/'1' characters.
    std::string bit_string() const {
        std::string out;
        for (int64_t i = 0; i < bit_count; ++i) out += ((bytes[i >> 3] >> (7 - (i & 7))) & 1) ? '1' : '0';
        return out;
    }
};

// Emulation prevention (H.264 clause 7.4.1) over RBSP bytes fed in order: an
// emulation_prevention_three_byte goes before any byte <= 3 that follows two zero bytes.
struct EmulationPrevention {
    int zeros = 0;
    // Whether a 0x03 byte goes before b.
    bool escape_before(uint8_t b) {
        const bool escape = zeros >= 2 && b <= 3;
        if (escape) zeros = 0;
        zeros = b == 0 ? zeros + 1 : 0;
        return escape;
    }
};

// The NAL unit payload of an RBSP: the RBSP with its emulation prevention bytes.
inline std::vector<uint8_t> add_emulation_prevention(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    EmulationPrevention ep;
    for (uint8_t b : rbsp) {
        if (ep.escape_before(b)) out.push_back(3);
        out.push_back(b);
    }
    return out;
}
