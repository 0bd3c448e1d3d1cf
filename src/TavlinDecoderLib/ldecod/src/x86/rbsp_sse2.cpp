// SSE2 form of the payload extraction: sixteen input bytes per step. A step whose bytes hold
// no 0x03 preceded by two 0x00 input bytes (almost every step: coded payload rarely has two
// zero bytes in a row) is stored as it is; the others are copied byte by byte, dropping the
// marked ones.
#include <emmintrin.h>

#include "frame/bitstream.h"

namespace {

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

int32_t extract_rbsp_sse2(const uint8_t* src, int32_t nal_len, uint8_t* dst) {
    nal_len = rbsp_copy_length(src, nal_len);
    // The first two bytes are never dropped; afterwards src[i - 2] and src[i - 1] exist.
    int32_t i = 0, n = 0;
    for (; i < nal_len && i < 2; ++i) dst[n++] = src[i];
    const __m128i zero = _mm_setzero_si128(), three = _mm_set1_epi8(3);
    for (; i + 16 <= nal_len; i += 16) {
        const __m128i v = load(src + i);
        const __m128i zero_pair = _mm_and_si128(_mm_cmpeq_epi8(load(src + i - 1), zero),
                                                _mm_cmpeq_epi8(load(src + i - 2), zero));
        uint32_t drop = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v, three), zero_pair)));
        if (!drop) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), v);
            n += 16;
            continue;
        }
        for (int k = 0; k < 16; ++k, drop >>= 1)
            if (!(drop & 1)) dst[n++] = src[i + k];
    }
    for (; i < nal_len; ++i)
        if (!(src[i] == 0x03 && src[i - 1] == 0 && src[i - 2] == 0)) dst[n++] = src[i];
    return n;
}
