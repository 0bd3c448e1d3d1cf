// Processor feature query on aarch64: Advanced SIMD (NEON) is part of the baseline, so every
// processor has the NEON forms.
#include "common/cpu_features.h"

uint32_t detect_cpu_features() { return CPU_NEON; }
