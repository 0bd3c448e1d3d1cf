// SSE2 form of the Intra_8x8 prediction step: lane windows through byte shifts.
#include "x86/intra8x8_x86.h"

namespace {

struct Sse2Lanes {
    template <int n>
    static __m128i lanes(__m128i lo, __m128i hi) {
        return _mm_or_si128(_mm_srli_si128(lo, 2 * n), _mm_slli_si128(hi, 16 - 2 * n));
    }
    static __m128i reverse(__m128i v) {
        return _mm_shuffle_epi32(_mm_shufflelo_epi16(_mm_shufflehi_epi16(v, 0x1b), 0x1b), 0x4e);
    }
};

}  // namespace

void predict_intra8x8_block_sse2(const Intra8x8Source& src, int mode, Intra8x8Pred* pred) {
    Intra8x8Kernel<Sse2Lanes>::predict(src, mode, pred);
}
