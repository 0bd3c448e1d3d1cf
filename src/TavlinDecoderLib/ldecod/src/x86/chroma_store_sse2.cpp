// SSE2 form of the chroma 4x4 store: the residual kernel inlined, the prediction loaded as
// one broadcast value or as the contiguous, 16-byte aligned 4x4 block of chroma_pred_buffer.
#include "recon/chroma_store.h"
#include "recon/chroma_store_target.h"
#include "x86/inverse_transform_x86.h"

namespace {

struct Sse2Kernel {
    struct Value {
        __m128i v;
        __m128i pair(int) const { return v; }
    };
    struct Block {
        const uint16_t* p;
        __m128i pair(int y) const { return _mm_load_si128(reinterpret_cast<const __m128i*>(p + 4 * y)); }
    };
    static void from_value(const int32_t* coeffs, uint16_t v, uint16_t* dst16, ptrdiff_t stride16,
                           uint8_t* const dst8[4]) {
        add_idct4x4_pred(coeffs, Value{_mm_set1_epi16(static_cast<int16_t>(v))}, dst16, stride16, dst8);
    }
    static void from_block(const int32_t* coeffs, const uint16_t* p, uint16_t* dst16, ptrdiff_t stride16,
                           uint8_t* const dst8[4]) {
        add_idct4x4_pred(coeffs, Block{p}, dst16, stride16, dst8);
    }
};

}  // namespace

void chroma_store_variants_sse2(ChromaBlockStore out[kChromaOutputCount]) { fill_chroma_stores<Sse2Kernel>(out); }
