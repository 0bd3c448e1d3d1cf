// Fuzz target: the CABAC arithmetic decoding engine against a plain bit-serial engine
// written from clause 9.3.1.2 and 9.3.3.2 (9-bit codIOffset, one bit per renormalisation
// step).
//
// Input: byte 0 gives the length L of an operation script (byte 0 % 64), the next L bytes
// the script, the rest the arithmetic-coded stream. The script runs round and round until the
// stream is used up: per byte, bits 0..1 the operation (decision, decision, bypass,
// terminate or Exp-Golomb bypass code), bits 2..7 one of 64 context models. Both engines must
// give the same bins and stay at the same bit pointer after every operation while the
// stream is one a conforming encoder can produce.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cabac/cabac_engine.h"

namespace {

struct ReferenceEngine {
    const uint8_t* buf;
    int64_t size;
    int64_t pos = 0;  // bits read into codIOffset
    uint32_t range = 0, offset = 0;

    uint32_t read_bit() {
        const int64_t byte = pos >> 3;
        const uint32_t b = byte < size ? (buf[byte] >> (7 - (pos & 7))) & 1u : 0u;
        ++pos;
        return b;
    }
    void init(int64_t first_byte) {
        pos = 8 * first_byte;
        range = 510;
        offset = 0;
        for (int i = 0; i < 9; ++i) offset = (offset << 1) | read_bit();
    }
    void renorm() {
        while (range < 256) {
            range <<= 1;
            offset = (offset << 1) | read_bit();
        }
    }
    int decision(CabacContextModel& c) {
        const uint32_t lps = kRangeTabLps[c.pStateIdx][(range >> 6) & 3];
        range -= lps;
        int bin;
        if (offset >= range) {
            bin = !c.valMPS;
            offset -= range;
            range = lps;
            if (c.pStateIdx == 0) c.valMPS = static_cast<uint16_t>(1 - c.valMPS);
            c.pStateIdx = kTransIdxLps[c.pStateIdx];
        } else {
            bin = c.valMPS;
            c.pStateIdx = kTransIdxMps[c.pStateIdx];
        }
        renorm();
        return bin;
    }
    int bypass() {
        offset = (offset << 1) | read_bit();
        if (offset >= range) {
            offset -= range;
            return 1;
        }
        return 0;
    }
    int terminate() {
        range -= 2;
        if (offset >= range) return 1;
        renorm();
        return 0;
    }
};

int64_t engine_bit_pointer(const CabacEngine& e) { return 8 * int64_t{*e.cabac_read_pos} - e.cabac_lookahead_bits; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 2048) return 0;
    const size_t script_len = data[0] % 64 + 1;
    if (size < 1 + script_len) return 0;
    const uint8_t* script = data + 1;
    const uint8_t* stream = data + 1 + script_len;
    const int32_t n = static_cast<int32_t>(size - 1 - script_len);

    CabacContextModel ctx_a[64], ctx_b[64];
    for (int i = 0; i < 64; ++i) ctx_a[i] = ctx_b[i] = CabacContextModel{static_cast<uint8_t>((i * 37) % 63), static_cast<uint8_t>(i & 1)};

    CabacEngine e{};
    int32_t read_pos = 0;
    cabac_start_engine(&e, stream, n, &read_pos, 0);
    ReferenceEngine ref{stream, n};
    ref.init(0);
    if (engine_bit_pointer(e) != ref.pos || e.codIRange != ref.range) std::abort();

    // codIOffset < codIRange holds throughout a conforming stream (clause 9.3.1.2 forbids the
    // initial values 510 and 511); past a violation the two engines need not agree.
    for (int op = 0; op < 8192 && ref.pos < 8 * int64_t{n} + 64 && ref.offset < ref.range; ++op) {
        const uint8_t s = script[op % script_len];
        const int c = s >> 2;
        int got, want;
        switch (s & 3) {
            case 0:
            case 1:
                got = decode_decision(&e, &ctx_a[c]);
                want = ref.decision(ctx_b[c]);
                if (ctx_a[c].pStateIdx != ctx_b[c].pStateIdx || ctx_a[c].valMPS != ctx_b[c].valMPS) std::abort();
                break;
            case 2:
                got = decode_bypass(&e);
                want = ref.bypass();
                break;
            default:
                if (c & 1) {
                    got = decode_terminate(&e);
                    want = ref.terminate();
                    if (want) {
                        // The slice ends or I_PCM samples follow: both engines stand at the bit
                        // after the last one read into codIOffset. Read 16 raw bits from the next
                        // byte boundary, then restart both engines after them.
                        if (got != want) std::abort();
                        ref.pos = (ref.pos + 7) / 8 * 8;
                        uint32_t raw = 0;
                        for (int i = 0; i < 16; ++i) raw = (raw << 1) | ref.read_bit();
                        if (cabac_read_raw_bits(&e, 16, true) != raw) std::abort();
                        cabac_restart(&e);
                        ref.init(ref.pos / 8);
                        got = want = 0;
                    }
                } else {
                    int32_t value = 0;
                    int k = 0;
                    while (ref.bypass()) {
                        if (++k > kMaxExpGolombPrefix) {
                            value = -1;
                            break;
                        }
                    }
                    if (value == 0) {
                        value = (1 << k) - 1;
                        while (k > 0) value += ref.bypass() << --k;
                    }
                    got = decode_bypass_exp_golomb(&e);
                    want = value;
                }
                break;
        }
        if (got != want || e.codIRange != ref.range || engine_bit_pointer(e) != ref.pos) std::abort();
        if (e.codIRange < 256 || e.codIRange > 510) std::abort();
    }
    return 0;
}
