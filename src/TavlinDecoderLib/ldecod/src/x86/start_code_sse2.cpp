// SSE2 form of the start-code scan's search for two zero bytes: sixteen positions per step,
// the rest of the range by the plain form.
#include <emmintrin.h>

#include "frame/slice_scan.h"

int32_t find_zero_pair_sse2(const uint8_t* frame, int32_t q, int32_t size) {
    const __m128i zero = _mm_setzero_si128();
    for (; q + 17 <= size; q += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + q + 1));
        const int pairs = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a, b), zero));
        if (pairs != 0) return q + __builtin_ctz(static_cast<unsigned>(pairs));
    }
    return find_zero_pair_c(frame, q, size);
}
