// AVX2 form of the chroma 4x4 store: the two blocks of a block row (bx = 0, 1) go through
// the residual transform together, block 0 in the low 128-bit lane and block 1 in the high
// one, so every step of the 4-point transform (clause 8.5.12.2) covers eight rows or columns.
// Results are identical to the plain form, wrapping of damaged-stream magnitudes included.
// Only the functions below are compiled for AVX2 (target attribute); the shared helpers they
// inline stay baseline code in their own copies.
#include <immintrin.h>

#include "recon/chroma_store.h"
#include "recon/chroma_store_target.h"

#define TAVLIN_AVX2 __attribute__((target("avx2")))

namespace {

TAVLIN_AVX2 inline __m256i load_halves(const void* lo, const void* hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(lo))),
                                   _mm_loadu_si128(static_cast<const __m128i*>(hi)), 1);
}

TAVLIN_AVX2 inline void idct4_lanes(const __m256i d[4], __m256i out[4]) {
    const __m256i e0 = _mm256_add_epi32(d[0], d[2]), e1 = _mm256_sub_epi32(d[0], d[2]);
    const __m256i e2 = _mm256_sub_epi32(_mm256_srai_epi32(d[1], 1), d[3]);
    const __m256i e3 = _mm256_add_epi32(d[1], _mm256_srai_epi32(d[3], 1));
    out[0] = _mm256_add_epi32(e0, e3);
    out[1] = _mm256_add_epi32(e1, e2);
    out[2] = _mm256_sub_epi32(e1, e2);
    out[3] = _mm256_sub_epi32(e0, e3);
}

// h >> 6 of rows a and b (the rounding 32 is already in h), saturated to 16 bits: [blk0 row
// a, blk0 row b | blk1 row a, blk1 row b].
TAVLIN_AVX2 inline __m256i round_pack(__m256i a, __m256i b) {
    return _mm256_packs_epi32(_mm256_srai_epi32(a, 6), _mm256_srai_epi32(b, 6));
}

// Output rows y and y + 1 (eight samples each, one per lane) into the picture and, where
// asked for, the 8-bit rows: (u + 1 + (u > 512)) >> 2.
template <ChromaOutput kOutput>
TAVLIN_AVX2 inline void store_rows(__m256i u, uint16_t* dst16, ptrdiff_t stride16, uint8_t* const dst8[4], int y) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst16 + y * stride16), _mm256_castsi256_si128(u));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst16 + (y + 1) * stride16), _mm256_extracti128_si256(u, 1));
    if constexpr (kOutput != ChromaOutput::k10bit) {
        const __m256i above = _mm256_cmpgt_epi16(u, _mm256_set1_epi16(512));
        const __m256i e = _mm256_srli_epi16(_mm256_sub_epi16(_mm256_add_epi16(u, _mm256_set1_epi16(1)), above), 2);
        const __m256i b = _mm256_packus_epi16(e, e);  // each lane: its row's eight bytes, twice
        // Every 8-bit row exists for the 8-bit output; planar output skips some.
        constexpr bool kAll = kOutput == ChromaOutput::k8bit;
        if (kAll || dst8[y]) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst8[y]), _mm256_castsi256_si128(b));
        if (kAll || dst8[y + 1]) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst8[y + 1]), _mm256_extracti128_si256(b, 1));
    }
}

// One block row: block 0's coefficients at c, block 1's at c + 128 (chroma_block_coeffs);
// p01 and p23 the prediction of rows 0, 1 and 2, 3 as [blk0 rows | blk1 rows].
template <ChromaOutput kOutput>
TAVLIN_AVX2 inline void store_block_row(const int32_t* c, __m256i p01, __m256i p23, uint16_t* dst16, ptrdiff_t stride16,
                                        uint8_t* const dst8[4]) {
    __m256i d[4], f[4], h[4];
    // d[x]: column x (coeffs[4x + y]), lanes y.
    for (int x = 0; x < 4; ++x) d[x] = load_halves(c + 4 * x, c + 128 + 4 * x);
    idct4_lanes(d, f);  // f[x]: lanes y
    const __m256i t0 = _mm256_unpacklo_epi32(f[0], f[1]), t1 = _mm256_unpacklo_epi32(f[2], f[3]);
    const __m256i t2 = _mm256_unpackhi_epi32(f[0], f[1]), t3 = _mm256_unpackhi_epi32(f[2], f[3]);
    d[0] = _mm256_unpacklo_epi64(t0, t1);  // row 0, lanes x
    d[1] = _mm256_unpackhi_epi64(t0, t1);
    d[2] = _mm256_unpacklo_epi64(t2, t3);
    d[3] = _mm256_unpackhi_epi64(t2, t3);
    // Every output of the second pass is d[0] plus terms in the other rows, so the rounding
    // term of (h + 32) >> 6 goes into d[0] once (the same sums in wrapping arithmetic).
    d[0] = _mm256_add_epi32(d[0], _mm256_set1_epi32(32));
    idct4_lanes(d, h);  // h[y]: [blk0 row y | blk1 row y]
    const __m256i zero = _mm256_setzero_si256(), max = _mm256_set1_epi16(kSampleMax);
    const __m256i u01 = _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(round_pack(h[0], h[1]), p01), zero), max);
    const __m256i u23 = _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(round_pack(h[2], h[3]), p23), zero), max);
    // [blk0 row a, blk0 row b | blk1 row a, blk1 row b] -> [row a | row b].
    store_rows<kOutput>(_mm256_permute4x64_epi64(u01, 0xd8), dst16, stride16, dst8, 0);
    store_rows<kOutput>(_mm256_permute4x64_epi64(u23, 0xd8), dst16, stride16, dst8, 2);
}

// The block rows of component comp; pred(by, &p01, &p23) gives the prediction of block row by.
template <ChromaOutput kOutput, class Pred>
TAVLIN_AVX2 inline void store_component(WorkerContext* ctx, int comp, const Pred& pred) {
    const ChromaDestination d = chroma_destination(ctx, comp);
    uint16_t* dst16 = d.dst16;
    for (int by = 0; by < d.height / 4; ++by, dst16 += 4 * d.stride16) {
        uint8_t* dst8[4] = {};
        if constexpr (kOutput != ChromaOutput::k10bit) {
            for (int y = 0; y < 4; ++y) dst8[y] = chroma_destination_row8<kOutput>(d, by, y, d.x);
        }
        __m256i p01, p23;
        pred(by, &p01, &p23);
        store_block_row<kOutput>(chroma_block_coeffs(ctx, comp, 0, by), p01, p23, dst16, d.stride16, dst8);
    }
}

struct DcPred {
    const int* dc;
    TAVLIN_AVX2 void operator()(int by, __m256i* p01, __m256i* p23) const {
        const __m256i p = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_set1_epi16(static_cast<int16_t>(dc[2 * by]))),
            _mm_set1_epi16(static_cast<int16_t>(dc[2 * by + 1])), 1);
        *p01 = p;
        *p23 = p;
    }
};

// Blocks 2 by and 2 by + 1 of a component's run in chroma_pred_buffer, rows of four.
struct BufferPred {
    const uint16_t (*blocks)[16];
    TAVLIN_AVX2 void operator()(int by, __m256i* p01, __m256i* p23) const {
        *p01 = load_halves(blocks[2 * by], blocks[2 * by + 1]);
        *p23 = load_halves(blocks[2 * by] + 8, blocks[2 * by + 1] + 8);
    }
};

template <ChromaOutput kOutput>
TAVLIN_AVX2 void from_dc_avx2(WorkerContext* ctx, int comp, const int* dc) {
    store_component<kOutput>(ctx, comp, DcPred{dc});
}

template <ChromaOutput kOutput>
TAVLIN_AVX2 void from_pred_avx2(WorkerContext* ctx, int comp) {
    store_component<kOutput>(ctx, comp, BufferPred{ctx->slice->chroma_pred_buffer + comp * ctx->mode->MbHeightC / 2});
}

template <ChromaOutput kOutput>
void set_output(ChromaBlockStore out[kChromaOutputCount]) {
    out[static_cast<int>(kOutput)] = {from_dc_avx2<kOutput>, from_pred_avx2<kOutput>};
}

}  // namespace

void chroma_store_variants_avx2(ChromaBlockStore out[kChromaOutputCount]) {
    set_output<ChromaOutput::k10bit>(out);
    set_output<ChromaOutput::k8bit>(out);
    set_output<ChromaOutput::kPlanar420>(out);
    set_output<ChromaOutput::kPlanar422>(out);
}
