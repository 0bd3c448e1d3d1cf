// Bit writer for building small bitstreams in tests (H.264 bit order, MSB first).
#pragma once
#include <cstdint>
#include <vector>

struct BitWriter {
    std::vector<uint8_t> bytes;
    int bit_count = 0;

    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) put_bit((value >> i) & 1);
    }
    void put_bit(int b) {
        if (bit_count % 8 == 0) bytes.push_back(0);
        if (b) bytes.back() |= static_cast<uint8_t>(0x80 >> (bit_count % 8));
        ++bit_count;
    }
    void ue(uint32_t v) {
        const uint64_t code = static_cast<uint64_t>(v) + 1;
        int len = 0;
        while ((code >> len) > 1) ++len;
        put(0, len);
        put(static_cast<uint32_t>(code), len + 1);
    }
    void se(int32_t v) { ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v)); }
    // rbsp_stop_one_bit and alignment zero bits.
    void trailing() {
        put_bit(1);
        while (bit_count % 8) put_bit(0);
    }
    void align_ones() {
        while (bit_count % 8) put_bit(1);
    }
};

// Inserts emulation prevention bytes (H.264 clause 7.4.1).
inline std::vector<uint8_t> add_emulation_prevention(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}
