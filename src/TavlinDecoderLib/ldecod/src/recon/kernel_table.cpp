/*
 * Chooses the implementation behind each reconstruction kernel from the CPU flags. A block
 * overwrites only the entries it has a form for, so the others keep their earlier value: with all
 * x86 flags set, the chroma plane entries remain SSE2 and the PCM stores remain as first set.
 */
#include "recon/kernel_table.h"

#include <initializer_list>

#include "common/cpu_features.h"
#include "recon/chroma_intra.h"
#include "recon/chroma_store.h"
#include "recon/intra8x8_pred.h"
#include "recon/luma_store.h"
#include "recon/pcm.h"

void init_recon_kernels(ReconKernels* k, uint32_t cpu_flags) {
    luma_store_variants(KernelIsa::kPlain, k->luma_store);
    chroma_store_variants_c(k->chroma_store);
    for (PcmOutput o : {PcmOutput::kOwnPlanes, PcmOutput::kPlanar420, PcmOutput::kPlanar422})
        k->pcm_store[static_cast<int>(o)] = pcm_store_variant(o);
    k->chroma_plane_420 = chroma_plane_420_c;
    k->chroma_plane_422 = chroma_plane_422_c;
    k->intra8x8_predict = predict_intra8x8_block_c;

#if defined(TAVLIN_SIMD_X86)
    // The checks form a chain: a missing flag also skips the sets after it, so AVX2 without SSSE3
    // ends at the SSE3 forms.
    if (!(cpu_flags & CPU_SSE2)) return;
    luma_store_variants(KernelIsa::kSse2, k->luma_store);
    chroma_store_variants_sse2(k->chroma_store);
    k->chroma_plane_420 = chroma_plane_420_sse2;
    k->chroma_plane_422 = chroma_plane_422_sse2;
    k->intra8x8_predict = predict_intra8x8_block_sse2;

    if (!(cpu_flags & CPU_SSE3)) return;
    luma_store_variants(KernelIsa::kSse3, k->luma_store);

    if (!(cpu_flags & CPU_SSSE3)) return;
    // The SSE3 luma stores read this entry for each macroblock, so they use the new predictor
    // without being selected again.
    k->intra8x8_predict = predict_intra8x8_block_ssse3;

    if (!(cpu_flags & CPU_AVX2)) return;
    luma_store_variants(KernelIsa::kAvx2, k->luma_store);
    chroma_store_variants_avx2(k->chroma_store);
#elif defined(TAVLIN_SIMD_NEON)
    if (!(cpu_flags & CPU_NEON)) return;
    luma_store_variants(KernelIsa::kNeon, k->luma_store);
    chroma_store_variants_neon(k->chroma_store);
    k->chroma_plane_420 = chroma_plane_420_neon;
    k->chroma_plane_422 = chroma_plane_422_neon;
    k->intra8x8_predict = predict_intra8x8_block_neon;
#else
    (void)cpu_flags;
#endif
}
