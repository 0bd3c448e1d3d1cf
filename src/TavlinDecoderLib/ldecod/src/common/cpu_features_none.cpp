// Processor feature query on architectures without SIMD forms: no flags, the plain forms.
#include "common/cpu_features.h"

uint32_t detect_cpu_features() { return 0; }
