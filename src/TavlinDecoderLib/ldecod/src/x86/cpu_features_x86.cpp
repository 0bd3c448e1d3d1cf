// Processor feature query on x86: the SSE levels and AVX2 from CPUID.
#include "common/cpu_features.h"

#include <cpuid.h>

// Reports the usable instruction sets as a bit mask, 0 if CPUID leaf 1 is unavailable, adding AVX2
// only when processor and operating system both support it.
uint32_t detect_cpu_features() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    uint32_t flags = 0;
    if (edx & (1u << 26)) flags |= CPU_SSE2;
    if (ecx & (1u << 0)) flags |= CPU_SSE3;
    if (ecx & (1u << 9)) flags |= CPU_SSSE3;
    if (ecx & (1u << 19)) flags |= CPU_SSE41;
    const bool osxsave = ecx & (1u << 27);
    const bool avx = ecx & (1u << 28);
    // XGETBV raises an invalid-opcode fault unless OSXSAVE is set.
    if (osxsave && avx) {
        unsigned xcr0_lo = 0, xcr0_hi = 0;
        __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
        // The system must save both XMM (2) and YMM (4) state: XCR0 = 3 gives 3 & 6 = 2 and fails.
        if ((xcr0_lo & 6u) == 6u) {
            unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
            if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) && (b7 & (1u << 5))) flags |= CPU_AVX2;
        }
    }
    return flags;
}
