// A hint for the processor inside a spin-wait loop (it lets a sibling hardware thread run and
// saves power while the watched word does not change).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include "x86/spin_hint_x86.h"
#elif defined(__aarch64__)
#include "arm/spin_hint_arm.h"
#else
inline void spin_hint() {}
#endif
