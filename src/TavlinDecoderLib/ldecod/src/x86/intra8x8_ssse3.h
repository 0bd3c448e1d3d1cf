// SSSE3 lane operations of the Intra_8x8 prediction body (x86/intra8x8_x86.h): lane windows
// by PALIGNR, reversal by PSHUFB. The including file sets a target with SSSE3 first.
#pragma once
#include <tmmintrin.h>

namespace {

struct Ssse3Lanes {
    template <int n>
    static __m128i lanes(__m128i lo, __m128i hi) {
        return _mm_alignr_epi8(hi, lo, 2 * n);
    }
    static __m128i reverse(__m128i v) {
        return _mm_shuffle_epi8(v, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
    }
};

}  // namespace
