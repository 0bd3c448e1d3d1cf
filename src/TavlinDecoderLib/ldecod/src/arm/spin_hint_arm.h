// The spin-wait hint on aarch64: YIELD.
#pragma once

inline void spin_hint() { __asm__ __volatile__("yield" ::: "memory"); }
