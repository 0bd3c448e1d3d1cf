// The SIMD forms of the kernels that this build has (x86/ or arm/, none in a build of plain
// forms), each with the processor flags it needs, for the tests that compare forms by name.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "common/cpu_features.h"
#include "frame/bitstream.h"
#include "recon/intra8x8_pred.h"
#include "recon/inverse_transform.h"
#include "recon/recon_kernels.h"

namespace simd_forms {

template <class Fn>
struct Form {
    const char* name;
    Fn fn;
    uint32_t needs;
};

// The forms of `all` this processor runs.
template <class Fn>
std::vector<Form<Fn>> runnable(std::vector<Form<Fn>> all) {
    const uint32_t cpu = detect_cpu_features();
    std::vector<Form<Fn>> out;
    for (const Form<Fn>& f : all)
        if ((cpu & f.needs) == f.needs) out.push_back(f);
    return out;
}

inline std::vector<Form<Add8x8Fn>> idct8x8() {
#if defined(TAVLIN_SIMD_X86)
    return runnable<Add8x8Fn>({{"sse2", add_idct8x8_sse2, CPU_SSE2},
                               {"sse3", add_idct8x8_sse3, CPU_SSE3},
                               {"avx2", add_idct8x8_avx2, CPU_AVX2}});
#elif defined(TAVLIN_SIMD_NEON)
    return runnable<Add8x8Fn>({{"neon", add_idct8x8_neon, CPU_NEON}});
#else
    return {};
#endif
}

inline std::vector<Form<Add4x4Fn>> idct4x4() {
#if defined(TAVLIN_SIMD_X86)
    return runnable<Add4x4Fn>({{"sse2", add_idct4x4_sse2, CPU_SSE2}});
#elif defined(TAVLIN_SIMD_NEON)
    return runnable<Add4x4Fn>({{"neon", add_idct4x4_neon, CPU_NEON}});
#else
    return {};
#endif
}

inline std::vector<Form<Intra8x8PredictFn>> intra8x8() {
#if defined(TAVLIN_SIMD_X86)
    return runnable<Intra8x8PredictFn>({{"sse2", predict_intra8x8_block_sse2, CPU_SSE2},
                                        {"ssse3", predict_intra8x8_block_ssse3, CPU_SSSE3}});
#elif defined(TAVLIN_SIMD_NEON)
    return runnable<Intra8x8PredictFn>({{"neon", predict_intra8x8_block_neon, CPU_NEON}});
#else
    return {};
#endif
}

inline std::vector<Form<RbspExtractFn>> extract_rbsp_forms() {
#if defined(TAVLIN_SIMD_X86)
    return runnable<RbspExtractFn>({{"sse2", extract_rbsp_sse2, CPU_SSE2}});
#elif defined(TAVLIN_SIMD_NEON)
    return runnable<RbspExtractFn>({{"neon", extract_rbsp_neon, CPU_NEON}});
#else
    return {};
#endif
}

// The plain extraction and every SIMD form.
inline std::vector<RbspExtractFn> all_extract_rbsp() {
    std::vector<RbspExtractFn> out{extract_rbsp};
    for (const auto& f : extract_rbsp_forms()) out.push_back(f.fn);
    return out;
}

// The instruction sets of the store variants this processor runs, the plain one first.
inline std::vector<KernelIsa> store_isas(bool with_sse3) {
    std::vector<KernelIsa> isas{KernelIsa::kPlain};
    const uint32_t cpu = detect_cpu_features();
#if defined(TAVLIN_SIMD_X86)
    isas.push_back(KernelIsa::kSse2);
    if (with_sse3 && (cpu & CPU_SSE3)) isas.push_back(KernelIsa::kSse3);
    if (cpu & CPU_AVX2) isas.push_back(KernelIsa::kAvx2);
#elif defined(TAVLIN_SIMD_NEON)
    if (cpu & CPU_NEON) isas.push_back(KernelIsa::kNeon);
#endif
    (void)with_sse3;
    (void)cpu;
    return isas;
}

// Processor flags that select each band-writer form of the build, this processor's only.
inline std::vector<std::pair<const char*, uint32_t>> band_writer_levels() {
    std::vector<std::pair<const char*, uint32_t>> out;
    const uint32_t cpu = detect_cpu_features();
#if defined(TAVLIN_SIMD_X86)
    if (cpu & CPU_SSE2) out.push_back({"sse2", CPU_SSE2});
    if ((cpu & CPU_SSE2) && (cpu & CPU_AVX2)) out.push_back({"avx2", CPU_SSE2 | CPU_AVX2});
#elif defined(TAVLIN_SIMD_NEON)
    if (cpu & CPU_NEON) out.push_back({"neon", CPU_NEON});
#endif
    (void)cpu;
    return out;
}

}  // namespace simd_forms
