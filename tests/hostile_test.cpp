// Hostile input: valid frames of every mode damaged by a seeded generator (bit flips, bursts,
// truncation, start codes added and removed, payloads zeroed or 0xFF, header fields out of
// range), decoded in every output format and depth through the exported interface of the
// library under test (hostile/decoder_api.h) into a buffer with guard areas. Every call must
// return with a code a damaged frame can give, write nothing outside the buffer, and end in
// bounded time; afterwards the handle must still decode a valid frame exactly as a fresh one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "frame_writer.h"
#include "hostile/decoder_api.h"
#include "modes.h"
#include "random_streams.h"

namespace {

constexpr size_t kGuard = 4096;
constexpr uint8_t kGuardByte = 0xA5;
constexpr int kModeByte = 55;
// Damaged frames per mode; six modes per entropy coder.
constexpr int kDefaultFramesPerMode = 1700;
// A decode call that takes longer than this has hung (sanitizer builds on a slow machine
// included: a whole valid frame takes well under a second there).
constexpr int kHangSeconds = 60;

int frames_per_mode() {
    const char* env = std::getenv("TAVLIN_HOSTILE_FRAMES");
    return env && *env ? std::atoi(env) : kDefaultFramesPerMode;
}

// Valid source frames of a mode: the corpus frames when the corpus is present, and generated
// frames whose slices hold all their macroblocks.
std::vector<std::vector<uint8_t>> source_frames(int mode) {
    std::vector<std::vector<uint8_t>> out;
    if (!corpus::directory().empty()) {
        for (const std::string& name : corpus::file_names(mode)) {
            corpus::File f = corpus::load(name);
            for (int k = 0; k < f.frame_count(); ++k) out.emplace_back(f.frame(k), f.frame(k) + f.coded_frame_size);
        }
    }
    MbGeometry g(mode);
    for (uint64_t seed = 1; seed < 40 && out.size() < 12; ++seed) {
        const WrittenFrame w = write_coded_frame(generate_frame(mode, seed, g), g);
        bool complete = true;
        for (int n : w.mbs_per_slice) complete = complete && n == g.mode->MbsPerSlice;
        if (complete) out.push_back(w.bytes);
    }
    return out;
}

std::vector<size_t> start_codes(const std::vector<uint8_t>& f) {
    std::vector<size_t> s;
    for (size_t p = 0; p + 3 < f.size(); ++p)
        if (f[p] == 0 && f[p + 1] == 0 && f[p + 2] == 0 && f[p + 3] == 1) s.push_back(p);
    return s;
}

// One to three damages of the kinds above; `first_data` is where the slices begin.
void damage(std::vector<uint8_t>& f, size_t first_data, TestRng& rng, std::string& what) {
    const std::vector<size_t> starts = start_codes(f);
    const size_t end = f.size() - 256;
    auto pos = [&] { return first_data + static_cast<size_t>(rng.next() % (end - first_data)); };
    // A slice's payload: [start + 5, next start).
    auto slice_range = [&](size_t& a, size_t& b) {
        if (starts.empty()) {
            a = first_data;
            b = end;
            return;
        }
        const size_t k = static_cast<size_t>(rng.next() % starts.size());
        a = starts[k] + 5;
        b = k + 1 < starts.size() ? starts[k + 1] : end;
        if (b < a) b = a;
    };
    const int count = rng.range(1, 3);
    for (int i = 0; i < count; ++i) {
        const int kind = rng.range(0, 9);
        what += std::to_string(kind);
        switch (kind) {
            case 0:  // bit flips
                for (int n = rng.range(1, 32); n > 0; --n) f[pos()] ^= static_cast<uint8_t>(1u << rng.range(0, 7));
                break;
            case 1: {  // burst of random bytes
                const size_t p = pos();
                for (size_t n = static_cast<size_t>(rng.range(1, 256)); n > 0 && p + n < f.size(); --n)
                    f[p + n] = static_cast<uint8_t>(rng.next());
                break;
            }
            case 2: {  // truncation: zero from a point inside a slice to the end of the frame
                size_t a, b;
                slice_range(a, b);
                const size_t p = a + (b > a ? static_cast<size_t>(rng.next() % (b - a)) : 0);
                std::fill(f.begin() + static_cast<std::ptrdiff_t>(p), f.end(), 0);
                break;
            }
            case 3: {  // start code added, three- or four-byte form, in a slice or the tail
                const size_t p = rng.chance(80) ? pos() : end + static_cast<size_t>(rng.range(0, 250));
                const size_t n = rng.chance(50) ? 3 : 4;
                for (size_t j = 0; j + 1 < n; ++j) f[p + j] = 0;
                f[p + n - 1] = 1;
                if (p + n < f.size() && rng.chance(50)) f[p + n] = static_cast<uint8_t>(rng.next());
                break;
            }
            case 4:  // start code removed
                if (!starts.empty()) f[starts[static_cast<size_t>(rng.next() % starts.size())] + 3] = static_cast<uint8_t>(rng.range(2, 255));
                break;
            case 5:
            case 6: {  // payload zeroed or 0xFF, whole or from a point on
                size_t a, b;
                slice_range(a, b);
                if (rng.chance(50) && b > a) a += static_cast<size_t>(rng.next() % (b - a));
                std::fill(f.begin() + static_cast<std::ptrdiff_t>(a), f.begin() + static_cast<std::ptrdiff_t>(b),
                          kind == 5 ? 0x00 : 0xFF);
                break;
            }
            case 7: {  // NAL header byte: another unit type or nal_ref_idc
                if (starts.empty()) break;
                f[starts[static_cast<size_t>(rng.next() % starts.size())] + 4] = static_cast<uint8_t>(rng.next());
                break;
            }
            case 8: {  // slice header fields out of range: a long first_mb_in_slice or
                       // slice_qp_delta code, or 32 and more zero bits where a ue(v) starts
                if (starts.empty()) break;
                const size_t p = starts[static_cast<size_t>(rng.next() % starts.size())] + 5;
                static const uint8_t kFields[][5] = {
                    {0x00, 0x00, 0x00, 0x00, 0x80},  // 32 zero bits
                    {0x00, 0x01, 0xff, 0xff, 0xff},  // first_mb_in_slice about 2^15
                    {0x00, 0x00, 0x00, 0x01, 0xff},  // first_mb_in_slice beyond 2^31 - 1
                    {0x03, 0xff, 0x0f, 0xff, 0xff},  // first_mb_in_slice 6, rest all ones
                };
                const auto& v = kFields[rng.range(0, 3)];
                if (rng.chance(50)) {
                    std::memcpy(f.data() + p, v, sizeof v);
                } else {  // leave first_mb_in_slice, garble the bytes after it
                    for (size_t j = 1; j < 6; ++j) f[p + j] = rng.chance(50) ? 0x00 : 0xFF;
                }
                break;
            }
            case 9:  // the mode byte
                f[kModeByte] = static_cast<uint8_t>(rng.next());
                break;
        }
    }
}

uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Aborts the process when a decode call does not return within kHangSeconds.
struct Watchdog {
    std::atomic<int64_t> call_started_ms{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    std::string* what;
    explicit Watchdog(std::string* w) : what(w) {
        thread = std::thread([this] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const int64_t t = call_started_ms;
                if (t && now_ms() - t > kHangSeconds * 1000) {
                    std::fprintf(stderr, "decode call did not return within %d s: %s\n", kHangSeconds, what->c_str());
                    std::abort();
                }
            }
        });
    }
    ~Watchdog() {
        stop = true;
        thread.join();
    }
    static int64_t now_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

class Hostile : public ::testing::TestWithParam<int> {};

TEST_P(Hostile, DamagedFramesInEveryFormat) {
    const DecoderApi& api = decoder_api();
    ASSERT_TRUE(api.error.empty()) << api.path << ": " << api.error;
    const int mode = GetParam();
    const std::vector<std::vector<uint8_t>> sources = source_frames(mode);
    ASSERT_FALSE(sources.empty());
    void* h = api.open(static_cast<CompressionType>(mode), 4);
    ASSERT_NE(h, nullptr);
    int width = 0, height = 0, frame_size = 0;
    api.width(h, &width);
    api.height(h, &height);
    api.coded_frame_size(h, &frame_size);
    ASSERT_EQ(static_cast<size_t>(frame_size), sources[0].size());
    int major = 0, minor = 0;
    api.version(h, &major, &minor);
    const bool release10 = major == 1 && minor == 0;  // its return values and codes differ
    const size_t first_data = start_codes(sources[0]).front();

    // One buffer per format, guards on both sides; the planar path keeps its planes in the
    // host's buffer between calls, so the buffers stay in place.
    // Release 1.1 also writes format 4 (planar 10-bit); release 1.0 refuses it.
    const int formats = release10 ? 4 : 5;
    std::vector<uint8_t> buffers[5];
    for (int fmt = 0; fmt < formats; ++fmt)
        buffers[fmt].assign(output_bytes(width, height, fmt, 10, mode) + 2 * kGuard, kGuardByte);

    TestRng rng(0x5eed0000u + static_cast<uint64_t>(mode));
    std::string what;
    Watchdog watchdog(&what);
    int64_t slowest_ms = 0;
    int counts[13] = {};
    const int total = frames_per_mode();
    for (int i = 0; i < total; ++i) {
        const size_t src = static_cast<size_t>(rng.next() % sources.size());
        std::vector<uint8_t> frame = sources[src];
        what = "mode " + std::to_string(mode) + " frame " + std::to_string(i) + " source " + std::to_string(src) + " damage ";
        damage(frame, first_data, rng, what);
        const int format = i % formats;
        const int depth = format != 4 && (i / formats) % 2 ? 8 : 10;
        std::vector<uint8_t>& buf = buffers[format];
        const size_t n = output_bytes(width, height, format, depth, mode);
        // The guard after this call's output (8-bit output is half the buffer's 10-bit size).
        std::memset(buf.data() + kGuard + n, kGuardByte, kGuard);
        const int64_t t0 = Watchdog::now_ms();
        watchdog.call_started_ms = t0;
        const int r = api.decode(h, frame.data(), buf.data() + kGuard, format, depth);
        watchdog.call_started_ms = 0;
        slowest_ms = std::max(slowest_ms, Watchdog::now_ms() - t0);
        const ErrorCode code = api.error_code(h);
        const bool mode_mismatch = (frame[kModeByte] & 0x3f) != mode;
        const bool slice_code = code == TAVLIN_ERR_SLICE_STRUCTURE || code == TAVLIN_ERR_SLICE_DATA;
        if (!release10) {
            ASSERT_EQ(r, code == TAVLIN_OK ? 0 : 1) << what << " code " << code;
            if (mode_mismatch)
                ASSERT_EQ(code, TAVLIN_ERR_MODE_MISMATCH) << what;
            else
                ASSERT_TRUE(code == TAVLIN_OK || slice_code) << what << " code " << code;
        } else if (mode_mismatch) {
            // Release 1.0 refuses the frame; its code is cleared only after the checks, so an
            // earlier call's code may stand.
            ASSERT_EQ(r, 1) << what;
            ASSERT_TRUE(code == TAVLIN_ERR_MODE_MISMATCH || slice_code) << what << " code " << code;
        } else {
            // Release 1.0 returns 1 only for a frame without ten slices; slice errors return 0.
            ASSERT_TRUE(code == TAVLIN_OK || slice_code) << what << " code " << code;
            if (r != 0) ASSERT_EQ(code, TAVLIN_ERR_SLICE_STRUCTURE) << what;
        }
        counts[code >= 0 && code <= 12 ? code : 12]++;
        for (size_t j = 0; j < kGuard; ++j) {
            ASSERT_EQ(buf[j], kGuardByte) << what << ": written before the buffer";
            ASSERT_EQ(buf[kGuard + n + j], kGuardByte) << what << ": written after the buffer";
        }
    }

    // The handle still decodes every source frame as a fresh handle does.
    void* fresh = api.open(static_cast<CompressionType>(mode), 1);
    ASSERT_NE(fresh, nullptr);
    std::vector<uint8_t> a(output_bytes(width, height, 0, 10)), b(a.size());
    for (size_t s = 0; s < sources.size(); ++s) {
        std::vector<uint8_t> f = sources[s];
        ASSERT_EQ(api.decode(h, f.data(), a.data(), 0, 10), 0) << "source " << s;
        ASSERT_EQ(api.decode(fresh, f.data(), b.data(), 0, 10), 0) << "source " << s;
        EXPECT_EQ(fnv1a(a.data(), a.size()), fnv1a(b.data(), b.size())) << "source " << s;
    }
    api.close(fresh);
    api.close(h);
    std::printf("mode %d: %d damaged frames, codes 0:%d 8:%d 10:%d 11:%d, slowest call %lld ms\n", mode, total,
                counts[0], counts[8], counts[10], counts[11], static_cast<long long>(slowest_ms));
}

INSTANTIATE_TEST_SUITE_P(AllModes, Hostile, ::testing::ValuesIn(kAllModes),
                         [](const ::testing::TestParamInfo<int>& info) { return "m" + std::to_string(info.param); });

}  // namespace
