// The releases built from these sources. They decode the same streams with the same
// bitstream, macroblock and reconstruction rules; they differ in interface details, in how a
// decode call runs its slices and writes its output, and in the output arithmetic. A release
// is one constant record of those differences. Each shared library is built as one release
// (build_release), and every instance points at the release it was opened with.
#pragma once
#include <cstdint>

struct BandWriterTable;
struct DecoderInstance;

struct Release {
    int32_t version_major, version_minor;
    const char* local_version;  // 12 characters and the terminating zero
    int32_t max_threads;        // the thread count kept is min(requested, max_threads)
    // Fills the band writer table with this release's writers for the processor.
    void (*init_band_writers)(BandWriterTable* t, uint32_t cpu_flags);
    // What open adds to an instance whose tables exist, and what close takes away again
    // (close_runner also runs after a failed open_runner). open_runner returns 1 on success.
    int (*open_runner)(DecoderInstance* inst);
    void (*close_runner)(DecoderInstance* inst);
    // One decode call on a valid handle: 0 success, 1 failure.
    int (*decode_call)(DecoderInstance* inst, const uint8_t* frame, uint8_t* output, int output_format,
                       int bit_depth);
    // The output size rule on a valid handle: 0 when the size was stored, 1 when refused.
    int (*set_picture_size)(DecoderInstance* inst, int32_t width, int32_t height);
    // The exported ErrorCode value of an internal code of this release.
    int32_t (*map_error_code)(int32_t code);
};

// Release 1.1: the persistent worker pool, row-unit slice tasks and clamped output.
const Release& release_1_1();
// Release 1.0: a parallel loop over whole slices and unclamped output.
const Release& release_1_0();

// The release this library is built as (chosen when the library is built).
const Release& build_release();
