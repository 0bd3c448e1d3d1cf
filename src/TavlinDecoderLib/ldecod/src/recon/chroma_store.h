// Store variants of the chroma 4x4 reconstruction: residual added to the prediction and
// stored into cb16/cr16, with the 8-bit copy the output path needs.
#pragma once
#include <cstdint>

#include "api/instance.h"

enum class ChromaOutput { k10bit, k8bit, kPlanar420, kPlanar422 };

// The variant pair for one output kind, on the plain or the SSE2 kernel (tests compare them).
ChromaBlockReconstruct chroma_store_variant(ChromaOutput output, bool sse2);

// Picture chroma rows at or beyond these are not copied into a planar output buffer: 540
// output rows, which a 4:2:2 picture fills from its rows 0..1079.
constexpr int32_t kPlanarChromaRows420 = 540;
constexpr int32_t kPlanarChromaRows422 = 1080;
