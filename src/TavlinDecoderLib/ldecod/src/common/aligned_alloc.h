// 16-byte aligned allocation used for every block the library owns.
#pragma once
#include <cstddef>
#include <cstdint>

// Returns a block of `size` bytes aligned to `alignment` (16 throughout), or null.
// A negative size is refused.
void* aligned_alloc16(std::ptrdiff_t size, std::ptrdiff_t alignment = 16);
// Releases a block from aligned_alloc16; null is ignored.
void aligned_free(void* block);

// Typed helper: `count` zero-filled elements of T, or null; aligned to 16 bytes or to T's own
// alignment when that is larger (records that workers write are cache-line aligned).
template <typename T>
T* aligned_new_array(std::ptrdiff_t count) {
    if (count < 0 || count > PTRDIFF_MAX / static_cast<std::ptrdiff_t>(sizeof(T))) return nullptr;
    void* p = aligned_alloc16(count * static_cast<std::ptrdiff_t>(sizeof(T)), alignof(T) > 16 ? alignof(T) : 16);
    if (p) __builtin_memset(p, 0, static_cast<size_t>(count) * sizeof(T));
    return static_cast<T*>(p);
}

// One zero-filled T on cache lines of its own (aligned to 64 bytes, the size rounded up to
// whole lines): for records that one worker writes while others write their neighbours.
template <typename T>
T* aligned_new_on_own_lines() {
    constexpr std::ptrdiff_t kLine = 64;
    constexpr std::ptrdiff_t size = (static_cast<std::ptrdiff_t>(sizeof(T)) + kLine - 1) / kLine * kLine;
    static_assert(alignof(T) <= kLine);
    void* p = aligned_alloc16(size, kLine);
    if (p) __builtin_memset(p, 0, static_cast<size_t>(size));
    return static_cast<T*>(p);
}
