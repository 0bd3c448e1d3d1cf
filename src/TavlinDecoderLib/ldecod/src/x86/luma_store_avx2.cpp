// AVX2 luma store: each 8x8 block's residual transform (AVX2) and its Intra_8x8 prediction
// (the SSSE3 form's operations) in one step, the eight prediction rows passed in registers
// to the store instead of written to memory and read back at offsets that straddle the
// writes. Results are identical to the plain store.
//
// The headers the shared loop needs are included before the target is set, so that the
// inline functions they define stay baseline code; the loop itself (internal linkage), this
// file's kernels and the SIMD bodies, included after the pragma, are compiled for AVX2 and
// inline into one another.
#include "api/decoder_instance.h"
#include "common/error_codes.h"
#include "mb/worker_context.h"
#include "recon/intra8x8_pred.h"
#include "recon/luma_store.h"
#include "recon/recon_geometry.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif
#include "recon/luma_store_blocks.h"
#include "x86/idct8x8_avx2.h"
#include "x86/intra8x8_ssse3.h"
#include "x86/intra8x8_x86.h"

namespace {

// The coefficients of a block are cleared as soon as they are read, with 32-byte stores into
// lines the transform has just loaded: once all four blocks are stored, the luma bits of the
// pattern that start_macroblock clears by are dropped (after an early stop they stay, and the
// blocks are cleared again there).
template <LumaOutput kOutput>
int luma_store_fused(WorkerContext* ctx) {
    const int stopped = luma_store_blocks<kOutput>(ctx, [](const Intra8x8Source& src, int mode, int32_t* coeffs,
                                                           uint16_t* dst16, ptrdiff_t stride16,
                                                           uint8_t* const* dst8) __attribute__((always_inline)) {
        // The transform first: it needs only the coefficients, and its work is done by the
        // time the prediction's branch on the mode resolves.
        Rows8x8 m;
        residual_rows(coeffs, m);
        for (int k = 0; k < 8; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(coeffs + 8 * k), _mm256_setzero_si256());
        __m128i rows[8];
        Intra8x8Kernel<Ssse3Lanes>::predict_rows(src, mode, rows);
        __m256i p[4];
        for (int k = 0; k < 4; ++k) p[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(rows[2 * k]), rows[2 * k + 1], 1);
        if constexpr (kOutput == LumaOutput::k10bit) store_block<false>(m, p, dst16, stride16, dst8);
        else store_block<true>(m, p, dst16, stride16, dst8);
    });
    if (!stopped) ctx->coeff_cbp &= ~15;
    return stopped;
}

}  // namespace

LumaStoreFn luma_store_avx2(LumaOutput output) {
    switch (output) {
        case LumaOutput::k10bit: return luma_store_fused<LumaOutput::k10bit>;
        case LumaOutput::k8bit: return luma_store_fused<LumaOutput::k8bit>;
        case LumaOutput::kPlanar: break;
    }
    return luma_store_fused<LumaOutput::kPlanar>;
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
