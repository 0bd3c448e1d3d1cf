// The spin-wait hint on x86: PAUSE.
#pragma once
#include <emmintrin.h>

inline void spin_hint() { _mm_pause(); }
