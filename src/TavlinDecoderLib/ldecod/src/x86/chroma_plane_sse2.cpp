// SSE2 form of chroma plane prediction (clause 8.3.4.4).
#include <emmintrin.h>

#include "recon/chroma_intra.h"
#include "recon/recon_kernels.h"
#include "tables/stream_modes.h"

namespace {

// Row y is (a + b (x - 3) + c (y - 3 - yCF) + 16) >> 5 over x = 0..7 in two vectors of
// 32-bit lanes, stepped by c per row; the saturating 16-bit pack keeps the sign and anything
// above 1023, so clipping after it gives the plain result.
template <int kHeight>
void chroma_plane(int a, int b, int c, uint16_t* out) {
    constexpr int yCF = kHeight == 16 ? 4 : 0;
    const int base = a + c * (-3 - yCF) + 16;
    __m128i lo = _mm_setr_epi32(base - 3 * b, base - 2 * b, base - b, base);
    __m128i hi = _mm_setr_epi32(base + b, base + 2 * b, base + 3 * b, base + 4 * b);
    const __m128i step = _mm_set1_epi32(c);
    for (int y = 0; y < kHeight; ++y) {
        const __m128i v = _mm_packs_epi32(_mm_srai_epi32(lo, 5), _mm_srai_epi32(hi, 5));
        const __m128i u = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(kSampleMax));
        uint16_t* row = out + chroma_plane_index(0, y);  // x = 0..3; x = 4..7 one block further
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row), u);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 16), _mm_unpackhi_epi64(u, u));
        lo = _mm_add_epi32(lo, step);
        hi = _mm_add_epi32(hi, step);
    }
}

}  // namespace

void chroma_plane_420_sse2(int a, int b, int c, uint16_t* out) { chroma_plane<8>(a, b, c, out); }
void chroma_plane_422_sse2(int a, int b, int c, uint16_t* out) { chroma_plane<16>(a, b, c, out); }
