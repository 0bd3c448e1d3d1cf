// Fuzz target: allocation failures. The library allocates only through aligned_alloc16; in
// fuzz builds it asks tavlin_fuzz_allocation_fails() first, which this target answers.
//
// Input: byte 0 selects the stream mode, byte 1 the worker count (1..4), byte 2 which
// allocation of the open fails (counted from 0; beyond the last one the open succeeds),
// bytes 3.. one step each: bits 0..1 the output format, bits 2..7 which allocation of that
// decode call fails (63: none).
// An open with a failed allocation returns null and leaks nothing; a decode call whose
// output set-up fails returns 1 with code 7; the next call without a failure decodes the
// frame exactly as a fresh instance does.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "fuzz_frames.h"
#include "fuzz_support.h"
#include "modes.h"

namespace {

std::atomic<int> g_countdown{-1};  // allocations left before the failing one; -1: none fails
std::atomic<int> g_failed{0};

void arm(int n) {
    g_failed = 0;
    g_countdown = n;
}
void disarm() { g_countdown = -1; }

// Hash of a whole output buffer, eight bytes a step and without coverage or address
// instrumentation: it runs over megabytes per call and is no part of what is tested.
__attribute__((no_sanitize("coverage", "address"))) uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        h = (h ^ w) * 1099511628211ull;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

size_t output_bytes(int width, int height, int format) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    return format == 2 ? w * h + (w / 2) * (h / 2) * 2 : w * h * 4;
}

// Hash of the output of a fresh instance for (mode, format) on the filler frame.
uint64_t reference_hash(int mode, int format, const std::vector<uint8_t>& frame) {
    static std::map<int, uint64_t> cache;
    const int key = mode * 4 + format;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const fuzz::ApiTable& api = fuzz::api();
    void* h = api.open(static_cast<CompressionType>(mode), 1);
    if (!h) std::abort();
    int w = 0, hh = 0;
    api.width(h, &w);
    api.height(h, &hh);
    std::vector<uint8_t> out(output_bytes(w, hh, format));
    if (api.decode(h, const_cast<uint8_t*>(frame.data()), out.data(), format, 10) != 0) std::abort();
    api.close(h);
    return cache[key] = fnv1a(out.data(), out.size());
}

}  // namespace

extern "C" bool tavlin_fuzz_allocation_fails() {
    int left = g_countdown.load();
    while (left >= 0) {
        if (g_countdown.compare_exchange_weak(left, left - 1)) {
            if (left == 0) {
                g_failed = 1;
                return true;
            }
            return false;
        }
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 16) return 0;
    const fuzz::ApiTable& api = fuzz::api();
    const int mode = kAllModes[data[0] % kAllModes.size()];
    const int threads = 1 + data[1] % 4;
    static std::map<int, std::vector<uint8_t>> frames;
    std::vector<uint8_t>& frame = frames[mode];
    if (frame.empty()) fuzz::frame_with_slice(mode, -1, nullptr, 0, frame);

    arm(data[2]);
    void* h = api.open(static_cast<CompressionType>(mode), threads);
    const bool open_failed = g_failed.load() != 0;
    disarm();
    if (open_failed != (h == nullptr)) std::abort();
    if (!h) return 0;

    int w = 0, hh = 0;
    api.width(h, &w);
    api.height(h, &hh);
    // Separate buffers per format: the planar path lays its planes over the host's buffer.
    std::vector<uint8_t> out[4];
    for (size_t i = 3; i < size; ++i) {
        const int format = data[i] & 3;
        const int fail_at = data[i] >> 2;
        std::vector<uint8_t>& buf = out[format];
        if (buf.empty()) buf.resize(output_bytes(w, hh, format));
        if (fail_at != 63) arm(fail_at);
        const int r = api.decode(h, frame.data(), buf.data(), format, 10);
        const bool failed = g_failed.load() != 0 && fail_at != 63;
        disarm();
        const ErrorCode code = api.error_code(h);
        if (failed) {
            if (r != 1 || code != TAVLIN_ERR_OUT_OF_MEMORY) std::abort();
            // Usable afterwards: the same call succeeds and gives the fresh instance's picture.
            if (api.decode(h, frame.data(), buf.data(), format, 10) != 0) std::abort();
        } else if (r != 0 || code != TAVLIN_OK) {
            std::abort();
        }
        if (fnv1a(buf.data(), buf.size()) != reference_hash(mode, format, frame)) std::abort();
    }
    api.close(h);
    return 0;
}
