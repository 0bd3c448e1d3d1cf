/*
 * Turns a run-time pair of instruction set and output kind into a luma store function whose
 * residual kernel and output are template arguments, so neither is chosen again per block.
 * Selection goes first by instruction set, then by output kind. The predictor is the exception, as
 * it comes from the instance's kernel table when a store runs.
 */
#include "recon/luma_store.h"

#include <cstddef>
#include <initializer_list>

#include "recon/inverse_transform.h"
#include "recon/luma_store_blocks.h"

namespace {

// The prediction by the table's kernel, then the residual kernel kAdd.
template <Add8x8Fn kAdd, LumaOutput kOutput>
int luma_store(WorkerContext* ctx) {
    const Intra8x8PredictFn predict = ctx->instance->kernels.recon.intra8x8_predict;
    return luma_store_blocks<kOutput>(ctx, [predict](const Intra8x8Source& src, int mode, int32_t* coeffs,
                                                     uint16_t* dst16, ptrdiff_t stride16, uint8_t* const* dst8) {
        // Scratch for one block: pred.rows may point into pred's own arrays, so the residual must
        // be added before it goes out of scope.
        Intra8x8Pred pred;
        predict(src, mode, &pred);
        kAdd(coeffs, pred.rows, dst16, stride16, dst8);
    });
}

template <Add8x8Fn kAdd>
LumaStoreFn for_output(LumaOutput output) {
    switch (output) {
        case LumaOutput::k10bit: return luma_store<kAdd, LumaOutput::k10bit>;
        case LumaOutput::k8bit: return luma_store<kAdd, LumaOutput::k8bit>;
        case LumaOutput::kPlanar: break;
    }
    return luma_store<kAdd, LumaOutput::kPlanar>;
}

}  // namespace

LumaStoreFn luma_store_variant(LumaOutput output, KernelIsa isa) {
    switch (isa) {
#if defined(TAVLIN_SIMD_X86)
        case KernelIsa::kSse2: return for_output<add_idct8x8_sse2>(output);
        case KernelIsa::kSse3: return for_output<add_idct8x8_sse3>(output);
        case KernelIsa::kAvx2: return luma_store_avx2(output);
#endif
#if defined(TAVLIN_SIMD_NEON)
        case KernelIsa::kNeon: return for_output<add_idct8x8_neon>(output);
#endif
        // An instruction set this build was not compiled for, such as kNeon on x86, also ends at
        // the plain kernel.
        default: break;
    }
    return for_output<add_idct8x8_c>(output);
}

void luma_store_variants(KernelIsa isa, LumaStoreFn out[kLumaOutputCount]) {
    for (LumaOutput o : {LumaOutput::k10bit, LumaOutput::k8bit, LumaOutput::kPlanar})
        out[static_cast<int>(o)] = luma_store_variant(o, isa);
}
