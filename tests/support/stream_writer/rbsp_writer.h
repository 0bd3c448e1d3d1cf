// RBSP bit writer (H.264 bit order, most significant bit first) that can return to an earlier
// position, so a slice that overflows its room can be cut back to its last complete unit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct RbspWriter {
    std::vector<uint8_t> bytes;
    int64_t bit_count = 0;

    void put_bit(int b) {
        if ((bit_count & 7) == 0) bytes.push_back(0);
        if (b) bytes.back() |= static_cast<uint8_t>(0x80u >> (bit_count & 7));
        ++bit_count;
    }
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) put_bit((value >> i) & 1);
    }
    void put_zeros(int n) {
        for (int i = 0; i < n; ++i) put_bit(0);
    }
    void ue(uint32_t v) {  // clause 9.1
        const uint64_t code = static_cast<uint64_t>(v) + 1;
        int len = 0;
        while ((code >> (len + 1)) != 0) ++len;
        put_zeros(len);
        for (int i = len; i >= 0; --i) put_bit(static_cast<int>((code >> i) & 1));
    }
    void se(int32_t v) {  // clause 9.1.1
        ue(v > 0 ? static_cast<uint32_t>(2 * static_cast<int64_t>(v) - 1) : static_cast<uint32_t>(-2 * static_cast<int64_t>(v)));
    }
    bool aligned() const { return (bit_count & 7) == 0; }
    void align_with(int b) {
        while (!aligned()) put_bit(b);
    }
    void rewind(int64_t bits) {
        bit_count = bits;
        bytes.resize(static_cast<size_t>((bits + 7) / 8));
        if (bits & 7) bytes.back() &= static_cast<uint8_t>(0xFF00u >> (bits & 7));
    }
};
