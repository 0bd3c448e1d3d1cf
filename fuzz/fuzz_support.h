// Shared pieces of the fuzz targets: the stream modes, cached decoder instances for the
// targets that drive the library's internals, and the decoder's exported interface as a
// table of function pointers for the targets that go through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/decoder_instance.h"
#include "mb/worker_context.h"
#include "TavlinDecoder.h"

namespace fuzz {

// The decoder's exported interface. By default the functions linked into the target; with
// TAVLIN_FUZZ_LIBRARY set, those of the shared library at that path (another build of the
// decoder), loaded with dlopen.
struct ApiTable {
    void* (*open)(CompressionType, int);
    int (*decode)(void*, unsigned char*, unsigned char*, int, int);
    int (*close)(void*);
    int (*coded_frame_size)(void*, int*);
    int (*width)(void*, int*);
    int (*height)(void*, int*);
    ErrorCode (*error_code)(void*);
};
const ApiTable& api();

// Reads an input front to back; past its end every read gives 0.
struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

// A decoder instance of one stream mode with one worker, created at first use and kept for
// the life of the process, and a worker context on the caller's thread: the internal targets
// decode on the calling thread while the instance's own worker stays parked. `planar`
// selects an instance that is only ever used with the planar output path (switching paths
// reallocates planes).
struct ModeState {
    DecoderInstance* inst = nullptr;
    WorkerContext* ctx = nullptr;
    std::vector<uint8_t> planar_output;
};
ModeState& mode_state(int mode_index, bool planar);

// Output path of the call for an internal target: `selector` picks format and depth.
// Returns the format chosen.
int select_fuzz_output_path(ModeState& m, bool planar, uint8_t selector);

}  // namespace fuzz
