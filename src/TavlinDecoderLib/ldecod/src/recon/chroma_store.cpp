#include "recon/chroma_store.h"

#include <cstddef>

#include "recon/chroma_intra.h"
#include "api/cpu_features.h"
#include "recon/inverse_transform.h"
#include "x86/inverse_transform_x86.h"
#include "mb/macroblock.h"
#include "recon/recon_geometry.h"

namespace {

// 8-bit destination of picture chroma row `row`, or null when the output path has none.
template <ChromaOutput kOutput>
uint8_t* row_8bit(uint8_t* plane8, int32_t row, ptrdiff_t cw, int32_t x, bool field) {
    switch (kOutput) {
        case ChromaOutput::k10bit: return nullptr;
        case ChromaOutput::k8bit: return plane8 + row * cw + x;
        case ChromaOutput::kPlanar420: return row < kPlanarChromaRows420 ? plane8 + row * cw + x : nullptr;
        case ChromaOutput::kPlanar422: break;
    }
    // 4:2:2 to planar 4:2:0 keeps the odd picture rows: output row row / 2. A frame
    // macroblock writes the odd row right after the even one, so only the odd row is
    // written; a field macroblock writes every row (the bottom field, decoded after the
    // top one, replaces its values).
    if (row >= kPlanarChromaRows422 || (!field && !(row & 1))) return nullptr;
    return plane8 + (row >> 1) * cw + x;
}

// The plain kernel, called with four row pointers.
struct PlainKernel {
    static void from_value(const int32_t* coeffs, uint16_t v, uint16_t* dst16, ptrdiff_t stride16,
                           uint8_t* const dst8[4]) {
        const uint16_t row[4] = {v, v, v, v};
        const uint16_t* const rows[4] = {row, row, row, row};
        add_idct4x4_c(coeffs, rows, dst16, stride16, dst8);
    }
    static void from_block(const int32_t* coeffs, const uint16_t* p, uint16_t* dst16, ptrdiff_t stride16,
                           uint8_t* const dst8[4]) {
        const uint16_t* const rows[4] = {p, p + 4, p + 8, p + 12};
        add_idct4x4_c(coeffs, rows, dst16, stride16, dst8);
    }
};

// The SSE2 kernel, inlined: the prediction is loaded as one broadcast value or as the
// contiguous, 16-byte aligned 4x4 block of chroma_pred_buffer.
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

// Destination of block (bx, by) of component comp of the current macroblock.
template <ChromaOutput kOutput>
struct BlockTarget {
    const int32_t* coeffs;
    uint16_t* dst16;
    ptrdiff_t stride16;
    uint8_t* dst8[4];

    BlockTarget(WorkerContext* ctx, int comp, int bx, int by) {
        const DecoderInstance* inst = ctx->instance;
        const MacroblockRecord* mb = current_mb(ctx);
        const PicturePlanes* pic = inst->picture;
        const MbRows rows = mb_rows(mb->chroma_y, inst->MbHeightC, mb, ctx->slice->CurrMbAddr);
        const int32_t r0 = rows.first + 4 * by * rows.step;
        const int32_t x = mb->chroma_x + 4 * bx;
        const ptrdiff_t cw = inst->chroma_width;
        if (kOutput != ChromaOutput::k10bit) {
            uint8_t* plane8 = comp ? pic->cr8 : pic->cb8;
            for (int y = 0; y < 4; ++y)
                dst8[y] = row_8bit<kOutput>(plane8, r0 + y * rows.step, cw, x, mb->mb_field_decoding_flag != 0);
        } else {
            dst8[0] = dst8[1] = dst8[2] = dst8[3] = nullptr;
        }
        coeffs = chroma_block_coeffs(ctx, comp, bx, by);
        dst16 = (comp ? pic->cr16 : pic->cb16) + r0 * cw + x;
        stride16 = rows.step * cw;
    }
};

template <class Kernel, ChromaOutput kOutput>
void from_dc(WorkerContext* ctx, int comp, int bx, int by, int pred) {
    const BlockTarget<kOutput> t(ctx, comp, bx, by);
    Kernel::from_value(t.coeffs, static_cast<uint16_t>(pred), t.dst16, t.stride16, t.dst8);
}

template <class Kernel, ChromaOutput kOutput>
void from_pred(WorkerContext* ctx, int comp, int bx, int by, int pred_block) {
    const BlockTarget<kOutput> t(ctx, comp, bx, by);
    Kernel::from_block(t.coeffs, ctx->slice->chroma_pred_buffer[pred_block], t.dst16, t.stride16, t.dst8);
}

template <class Kernel, ChromaOutput kOutput>
constexpr ChromaBlockReconstruct pair() {
    return {from_dc<Kernel, kOutput>, from_pred<Kernel, kOutput>};
}

template <class Kernel>
ChromaBlockReconstruct for_output(ChromaOutput output) {
    switch (output) {
        case ChromaOutput::k10bit: return pair<Kernel, ChromaOutput::k10bit>();
        case ChromaOutput::k8bit: return pair<Kernel, ChromaOutput::k8bit>();
        case ChromaOutput::kPlanar420: return pair<Kernel, ChromaOutput::kPlanar420>();
        case ChromaOutput::kPlanar422: break;
    }
    return pair<Kernel, ChromaOutput::kPlanar422>();
}

}  // namespace

ChromaBlockReconstruct chroma_store_variant(ChromaOutput output, bool sse2) {
    return sse2 ? for_output<Sse2Kernel>(output) : for_output<PlainKernel>(output);
}

ChromaBlockReconstruct select_chroma_block_store(int bit_depth, int output_format, int chroma_format_idc,
                                                 uint32_t cpu_flags) {
    ChromaOutput output = bit_depth == 8 ? ChromaOutput::k8bit : ChromaOutput::k10bit;
    if (output_format == 2) output = chroma_format_idc == 2 ? ChromaOutput::kPlanar422 : ChromaOutput::kPlanar420;
    return chroma_store_variant(output, (cpu_flags & CPU_SSE2) != 0);
}
