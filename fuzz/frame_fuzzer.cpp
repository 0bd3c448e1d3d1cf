// Fuzz target: a whole coded frame through the exported interface. Nine slices are valid
// one-macroblock slices, so the fuzzed slice decides the result wherever it sits.
//
// Input: byte 0 selects the stream mode, byte 1 the output format (bits 0..1; bit 3 set:
// format 4, planar 10-bit) and depth (bit 2: 8 bit; format 4 is always 10 bit), byte 2 the slot (0..9) of the fuzzed slice; the rest is that slice's NAL
// unit from its header byte on. The call must return 0 exactly when the error code is 0, give
// one of the codes of damaged slices, and write nothing outside the output buffer.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_frames.h"
#include "fuzz_support.h"
#include "modes.h"

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

struct Handles {
    void* h[kAllModes.size()] = {};
    ~Handles() {
        for (void* p : h)
            if (p) fuzz::api().close(p);
    }
};

size_t output_bytes(int width, int height, int format, int depth, bool is_422) {
    const size_t w = static_cast<size_t>(width), hh = static_cast<size_t>(height);
    if (format == 2) return w * hh + (w / 2) * hh / 2 + (w / 2) * (hh / 2);  // Cb starts (W/2)*H/2 after Cr
    if (format == 4) return 2 * (w * hh + 2 * ((w + 1) / 2) * (is_422 ? hh : (hh + 1) / 2));
    return (format == 3 || depth == 10) ? w * hh * 4 : w * hh * 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    static Handles handles;
    const fuzz::ApiTable& api = fuzz::api();
    const size_t mode_index = data[0] % kAllModes.size();
    const int mode = kAllModes[mode_index];
    void*& h = handles.h[mode_index];
    if (!h) h = api.open(static_cast<CompressionType>(mode), 3);
    if (!h) std::abort();
    int width = 0, height = 0;
    api.width(h, &width);
    api.height(h, &height);
    const int format = (data[1] & 8) ? 4 : data[1] & 3;
    const int depth = (data[1] & 4) && format != 4 ? 8 : 10;
    const int slot = data[2] % 10;

    static std::vector<uint8_t> frame;
    fuzz::frame_with_slice(mode, slot, data + 3, size - 3, frame);

    const size_t n = output_bytes(width, height, format, depth, mode >= 33);
    // One buffer for every call, sized for the largest picture, so that it never moves (the
    // planar path keeps its planes in the host's buffer from one call to the next).
    static std::vector<uint8_t> out(size_t{1920} * 1088 * 4 + 2 * kGuard);
    std::memset(out.data(), kGuardByte, kGuard);
    std::memset(out.data() + kGuard + n, kGuardByte, kGuard);

    const int r = api.decode(h, frame.data(), out.data() + kGuard, format, depth);
    const ErrorCode code = api.error_code(h);
    if (r != (code == TAVLIN_OK ? 0 : 1)) std::abort();
    if (code != TAVLIN_OK && code != TAVLIN_ERR_SLICE_STRUCTURE && code != TAVLIN_ERR_SLICE_DATA) std::abort();
    for (size_t i = 0; i < kGuard; ++i)
        if (out[i] != kGuardByte || out[kGuard + n + i] != kGuardByte) std::abort();
    return 0;
}
