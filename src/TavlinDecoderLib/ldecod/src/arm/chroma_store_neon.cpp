// NEON form of the chroma 4x4 store: the residual kernel inlined, the prediction loaded as
// one broadcast value or as the contiguous 4x4 block of chroma_pred_buffer.
#include "arm/inverse_transform_neon.h"
#include "recon/chroma_store.h"
#include "recon/chroma_store_target.h"

namespace {

struct NeonKernel {
    struct Value {
        int16x8_t v;
        int16x8_t pair(int) const { return v; }
    };
    struct Block {
        const uint16_t* p;
        int16x8_t pair(int y) const { return vreinterpretq_s16_u16(vld1q_u16(p + 4 * y)); }
    };
    static void from_value(const int32_t* coeffs, uint16_t v, uint16_t* dst16, ptrdiff_t stride16,
                           uint8_t* const dst8[4]) {
        add_idct4x4_pred_neon(coeffs, Value{vdupq_n_s16(static_cast<int16_t>(v))}, dst16, stride16, dst8);
    }
    static void from_block(const int32_t* coeffs, const uint16_t* p, uint16_t* dst16, ptrdiff_t stride16,
                           uint8_t* const dst8[4]) {
        add_idct4x4_pred_neon(coeffs, Block{p}, dst16, stride16, dst8);
    }
};

}  // namespace

void chroma_store_variants_neon(ChromaBlockStore out[kChromaOutputCount]) { fill_chroma_stores<NeonKernel>(out); }
