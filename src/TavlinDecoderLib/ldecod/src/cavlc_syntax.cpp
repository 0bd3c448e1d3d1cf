// Placeholder: replaced by the CAVLC macroblock layer.
#include "bitstream.h"
#include "cavlc.h"

namespace {
int end_slice(int, WorkerContext*) { return 1; }
int zero(WorkerContext*) { return 0; }
void nothing(WorkerContext*) {}
void no_pcm(SliceBitstream*, WorkerContext*) {}
int intra_mode(WorkerContext*) { return -1; }
int chroma_mode(MacroblockRecord*, WorkerContext*) { return 0; }
// Initializers bind by position, so their order must follow the members of EntropyCoder: nine go
// to the inner group, and no_pcm appears again for the member after it.
const EntropyCoder kCoder = {{end_slice, zero, nothing, zero, zero, nothing, no_pcm, intra_mode, chroma_mode}, no_pcm};
}  // namespace

const EntropyCoder& cavlc_entropy_coder() { return kCoder; }
