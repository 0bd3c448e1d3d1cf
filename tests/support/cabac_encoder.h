// CABAC arithmetic encoder (H.264 clause 9.3.4.2) for building test bitstreams bin by bin.
#pragma once
#include <cstdint>
#include <vector>

#include "bit_writer.h"
#include "cabac/cabac_contexts.h"
#include "tables/h264_tables.h"

// Each bin narrows the interval from low to low + range, and renorm() and bypass() move settled
// leading bits of low into out. The context models belong to the caller, so restart() leaves them
// and the bits already written untouched.
struct CabacEncoder {
    BitWriter out;
    uint32_t low = 0;
    uint32_t range = 510;
    // Bits held back because a later carry can still flip them; put_bit() writes them as the
    // inverse of the next settled bit.
    int outstanding = 0;
    bool first_bit = true;

    void restart() {  // clause 9.3.4.1
        low = 0;
        range = 510;
        outstanding = 0;
        first_bit = true;
    }
    void put_bit(int b) {
        // The first bit after a restart is the spare top bit of the 10-bit low register, so it is
        // dropped.
        if (first_bit) first_bit = false;
        else out.put_bit(b);
        for (; outstanding > 0; --outstanding) out.put_bit(1 - b);
    }
    void renorm() {
        while (range < 256) {
            if (low < 256) {
                put_bit(0);
            } else if (low >= 512) {
                low -= 512;
                put_bit(1);
            } else {
                low -= 256;
                ++outstanding;
            }
            range <<= 1;
            low <<= 1;
        }
    }
    void decision(CabacContextModel& c, int bin) {
        const uint32_t rlps = kRangeTabLps[c.pStateIdx][(range >> 6) & 3];
        range -= rlps;
        if (bin != c.valMPS) {
            low += range;
            range = rlps;
            if (c.pStateIdx == 0) c.valMPS = static_cast<uint8_t>(1 - c.valMPS) & 1;
            c.pStateIdx = kTransIdxLps[c.pStateIdx];
        } else {
            c.pStateIdx = kTransIdxMps[c.pStateIdx];
        }
        renorm();
    }
    void bypass(int bin) {
        // Doubling low instead of halving range leaves range unchanged, so the limits are 512 and
        // 1024, twice those of renorm().
        low <<= 1;
        if (bin) low += range;
        if (low >= 1024) {
            put_bit(1);
            low -= 1024;
        } else if (low < 512) {
            put_bit(0);
        } else {
            low -= 512;
            ++outstanding;
        }
    }
    void terminate(int bin) {
        range -= 2;
        if (bin) {
            low += range;
            flush();
        } else {
            renorm();
        }
    }
    void flush() {  // clause 9.3.4.5; the last bit written is 1
        range = 2;
        renorm();
        put_bit((low >> 9) & 1);
        out.put(((low >> 7) & 3) | 1, 2);
    }
    // k = 0 Exp-Golomb with bypass bins (clause 9.3.2.3).
    void bypass_exp_golomb(uint32_t v) {
        // For v = 5 the prefix is 110, which leaves v = 2 with k = 2, so the bins are 11010.
        int k = 0;
        while (v >= (1u << k)) {
            bypass(1);
            v -= 1u << k;
            ++k;
        }
        bypass(0);
        while (k > 0) bypass((v >> --k) & 1);
    }
    // Bytes of the slice data after end_of_slice_flag = 1 (the flush ends with the stop bit).
    std::vector<uint8_t> finish() {
        terminate(1);
        out.align_with(0);
        return out.bytes;
    }
};
