// Processor feature query used to choose kernel variants once at open. Each architecture
// has its own query (x86/cpu_features_x86.cpp: CPUID; arm/cpu_features_arm.cpp: NEON, which
// every aarch64 processor has; common/cpu_features_none.cpp elsewhere: no flags).
#pragma once
#include <cstdint>

enum : uint32_t {
    CPU_SSE2 = 1u << 0,
    CPU_SSE3 = 1u << 1,
    CPU_SSSE3 = 1u << 2,
    CPU_SSE41 = 1u << 3,
    CPU_AVX2 = 1u << 4,
    CPU_NEON = 1u << 8,
};

// Flags an instance needs from the processor: on x86 SSE2 (open refuses a processor without
// it); elsewhere nothing beyond the architecture's baseline.
#if defined(__x86_64__) || defined(__i386__)
constexpr uint32_t kCpuRequired = CPU_SSE2;
#else
constexpr uint32_t kCpuRequired = 0;
#endif

// Feature bits of the running processor (AVX2 only when the OS saves YMM state).
uint32_t detect_cpu_features();
