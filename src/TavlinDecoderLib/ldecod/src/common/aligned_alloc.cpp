#include "common/aligned_alloc.h"

#include <cstdlib>

#ifdef TAVLIN_FUZZ_ALLOCATION_HOOK
// Fuzz builds only: a target that defines this function decides which allocations fail.
extern "C" __attribute__((weak)) bool tavlin_fuzz_allocation_fails();
#endif

// The raw pointer from malloc is kept in the pointer slot just before the returned block.
void* aligned_alloc16(std::ptrdiff_t size, std::ptrdiff_t alignment) {
    if (size < 0 || alignment <= 0) return nullptr;
    const std::ptrdiff_t slot = static_cast<std::ptrdiff_t>(sizeof(void*));
    if (size > PTRDIFF_MAX - alignment - slot) return nullptr;
#ifdef TAVLIN_FUZZ_ALLOCATION_HOOK
    if (tavlin_fuzz_allocation_fails && tavlin_fuzz_allocation_fails()) return nullptr;
#endif
    const size_t total = static_cast<size_t>(size + alignment + slot);
    auto* raw = static_cast<unsigned char*>(std::malloc(total));
    if (!raw) return nullptr;
    const std::ptrdiff_t a = alignment > slot ? alignment : slot;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw) + static_cast<uintptr_t>(a + slot - 1);
    start -= start % static_cast<uintptr_t>(a);
    auto* block = reinterpret_cast<unsigned char*>(start);
    reinterpret_cast<void**>(block)[-1] = raw;
    return block;
}

void aligned_free(void* block) {
    if (!block) return;
    std::free(static_cast<void**>(block)[-1]);
}
