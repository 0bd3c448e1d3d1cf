// Placeholder: replaced by the luma reconstruction.
#include "luma_intra.h"

namespace {
void store_nothing(int, int, const int16_t* const*, WorkerContext*) {}
}
int reconstruct_luma_intra8x8(WorkerContext*) { return 0; }
Luma8x8StoreFn select_luma_store(int, int, int, uint32_t) { return store_nothing; }
