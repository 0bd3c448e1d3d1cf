// Processor feature query (CPUID) used to choose kernel variants once at open.
#pragma once
#include <cstdint>

enum : uint32_t {
    CPU_SSE2 = 1u << 0,
    CPU_SSE3 = 1u << 1,
    CPU_SSSE3 = 1u << 2,
    CPU_SSE41 = 1u << 3,
    CPU_AVX2 = 1u << 4,
};

// Feature bits of the running processor (AVX2 only when the OS saves YMM state).
uint32_t detect_cpu_features();
