// The CABAC engine's selections on x86-64: conditional moves on the sign in place of the
// plain forms' masks (cabac/cabac_engine.h), bit-exact with them. Included by cabac_engine.h.
#pragma once
#include <cstdint>

inline int64_t cabac_select_lps(uint64_t& value, uint32_t& range, uint32_t& n, int32_t shift, uint32_t rLPS,
                                uint32_t nLPS) {
    uint64_t sum;
    __asm__("mov %k[rlps], %k[sum]\n\t"
            "shl %%cl, %[sum]\n\t"
            "add %[value], %[sum]\n\t"
            "cmovs %[sum], %[value]\n\t"
            "cmovns %[rlps], %[range]\n\t"
            "cmovns %[nlps], %[n]\n\t"
            "sar $63, %[sum]"
            : [sum] "=&r"(sum), [value] "+r"(value), [range] "+r"(range), [n] "+r"(n)
            : [shift] "c"(shift), [rlps] "r"(rLPS), [nlps] "r"(nLPS)
            : "cc");
    return static_cast<int64_t>(sum);
}
inline int64_t cabac_bypass_select(uint64_t& value, uint32_t range, int32_t shift) {
    uint64_t sum;
    __asm__("mov %k[range], %k[sum]\n\t"
            "shl %%cl, %[sum]\n\t"
            "add %[value], %[sum]\n\t"
            "cmovs %[sum], %[value]\n\t"
            "sar $63, %[sum]"
            : [sum] "=&r"(sum), [value] "+r"(value)
            : [shift] "c"(shift), [range] "r"(range)
            : "cc");
    return static_cast<int64_t>(sum);
}
