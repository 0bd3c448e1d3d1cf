// Store variants of the luma 8x8 reconstruction: residual added to the prediction and
// stored into y16, with the 8-bit copy the output path needs.
#pragma once
#include <cstdint>

#include "api/instance.h"

enum class LumaOutput { k10bit, k8bit, kPlanar };
enum class KernelIsa { kPlain, kSse2, kSse3, kAvx2 };

// The variant for one output kind built on one kernel form (tests compare the forms).
Luma8x8StoreFn luma_store_variant(LumaOutput output, KernelIsa isa);

// Luma rows at or beyond this picture row are not copied into a planar output buffer.
constexpr int32_t kPlanarLumaRows = 1080;
