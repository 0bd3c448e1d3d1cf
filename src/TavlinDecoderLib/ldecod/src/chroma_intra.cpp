// Placeholder: replaced by the chroma reconstruction.
#include "chroma_intra.h"

namespace {
void from_dc(WorkerContext*, int, int, int, int) {}
void from_pred(WorkerContext*, int, int, int, int) {}
}
void chroma_reconstruct_420(SliceContext*, WorkerContext*) {}
void chroma_reconstruct_422(SliceContext*, WorkerContext*) {}
// Ignores its arguments and pairs the two empty functions, so a caller can call either pointer
// without a null test.
ChromaBlockReconstruct select_chroma_block_store(int, int, int, uint32_t) { return {from_dc, from_pred}; }
