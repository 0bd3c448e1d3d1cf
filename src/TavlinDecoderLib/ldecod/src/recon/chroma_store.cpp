/*
 * Binds the plain 4x4 inverse transform to the shared chroma store templates and picks one output
 * kind's store pair for a requested instruction set.
 */
#include "recon/chroma_store.h"

#include "recon/chroma_store_target.h"
#include "recon/inverse_transform.h"

namespace {

// The plain kernel, called with four row pointers.
struct PlainKernel {
    static void from_value(const int32_t* coeffs, uint16_t v, uint16_t* dst16, ptrdiff_t stride16,
                           uint8_t* const dst8[4]) {
        // All four row pointers share this one row, so a flat block needs four samples, not
        // sixteen.
        const uint16_t row[4] = {v, v, v, v};
        const uint16_t* const rows[4] = {row, row, row, row};
        add_idct4x4_c(coeffs, rows, dst16, stride16, dst8);
    }
    static void from_block(const int32_t* coeffs, const uint16_t* p, uint16_t* dst16, ptrdiff_t stride16,
                           uint8_t* const dst8[4]) {
        // Rows of the contiguous block start four samples apart: row 2 is p + 8.
        const uint16_t* const rows[4] = {p, p + 4, p + 8, p + 12};
        add_idct4x4_c(coeffs, rows, dst16, stride16, dst8);
    }
};

}  // namespace

void chroma_store_variants_c(ChromaBlockStore out[kChromaOutputCount]) { fill_chroma_stores<PlainKernel>(out); }

// Fills a whole table and returns one entry, so output must be below kChromaOutputCount; isa is
// matched against the build, not the running CPU.
ChromaBlockStore chroma_store_variant(ChromaOutput output, KernelIsa isa) {
    ChromaBlockStore t[kChromaOutputCount];
    switch (isa) {
#if defined(TAVLIN_SIMD_X86)
        case KernelIsa::kSse2:
        case KernelIsa::kSse3: chroma_store_variants_sse2(t); break;
        case KernelIsa::kAvx2: chroma_store_variants_avx2(t); break;
#endif
#if defined(TAVLIN_SIMD_NEON)
        case KernelIsa::kNeon: chroma_store_variants_neon(t); break;
#endif
        default: chroma_store_variants_c(t); break;
    }
    return t[static_cast<int>(output)];
}
