// Decode speed over the corpus: frames per second and megabits per second of coded data per
// stream mode and thread count.
//
//   tavlin_bench [--benchmark_filter=...]   (corpus directory: TAVLIN_CORPUS or ../shared/corpus)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TavlinDecoder.h"

namespace {

// Only an unset variable selects the compiled-in directory; one set to an empty string is used as
// it is.
std::string corpus_dir() {
    const char* env = std::getenv("TAVLIN_CORPUS");
    return env ? env : TAVLIN_CORPUS_DIR;
}

// A file that cannot be opened and an empty file both give an empty vector, which BM_Decode
// reports as a missing corpus.
std::vector<unsigned char> read_file(const std::string& path) {
    std::vector<unsigned char> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// All frames of the four corpus files of a mode, decoded round-robin.
void BM_Decode(benchmark::State& state, int mode, int format, int bit_depth) {
    const int threads = static_cast<int>(state.range(0));
    std::vector<std::vector<unsigned char>> files;
    for (const char* kind : {"testsrc2", "forest", "mandel", "bars"}) {
        char name[64];
        // Mode 1 with "forest" gives "/m01_forest.bin"; the leading slash joins it to the
        // directory.
        std::snprintf(name, sizeof name, "/m%02d_%s.bin", mode, kind);
        files.push_back(read_file(corpus_dir() + name));
        if (files.back().empty()) {
            // SkipWithError does not leave the function, so the return is needed; no decoder is
            // open yet.
            state.SkipWithError("corpus not found");
            return;
        }
    }
    void* h = TavlinOpenDecoder(static_cast<CompressionType>(mode), threads);
    int frame_size = 0, w = 0, hgt = 0;
    TavlinGetCodedFrameSize(h, &frame_size);
    TavlinGetPictureWidth(h, &w);
    TavlinGetPictureHeight(h, &hgt);
    std::vector<unsigned char*> frames;
    // The pointers refer into the buffers of `files`, which must stay unchanged until the loop
    // ends. A trailing partial frame is dropped: 250 bytes with 100-byte frames give offsets 0 and
    // 100.
    for (auto& f : files)
        for (size_t off = 0; off + frame_size <= f.size(); off += frame_size) frames.push_back(f.data() + off);
    std::vector<unsigned char> out(static_cast<size_t>(w) * hgt * 4);
    size_t k = 0, errors = 0;
    for (auto _ : state) {
        // A failed frame adds one to the count and the run goes on.
        errors += TavlinDecodeAFrame(h, frames[k], out.data(), format, bit_depth) != 0;
        k = (k + 1) % frames.size();
    }
    TavlinCloseDecoder(h);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    // kIsRate divides by the elapsed time, which is wall time here because of UseRealTime.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Coded data through the decoder: every frame is coded_frame_size bytes.
    state.counters["Mbit"] = benchmark::Counter(static_cast<double>(state.iterations()) * frame_size * 8.0 / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["errors"] = static_cast<double>(errors);
}

// DECODE_BENCH(8) registers m8_yuy2_10 and m8_yuy2_8, each with 1, 2 and 10 threads. The final
// semicolon comes from the call.
#define DECODE_BENCH(mode)                                                                       \
    BENCHMARK_CAPTURE(BM_Decode, m##mode##_yuy2_10, mode, 0, 10)->Arg(1)->Arg(2)->Arg(10)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_Decode, m##mode##_yuy2_8, mode, 0, 8)->Arg(1)->Arg(2)->Arg(10)->UseRealTime()

DECODE_BENCH(1);
DECODE_BENCH(3);
DECODE_BENCH(8);
DECODE_BENCH(33);
DECODE_BENCH(35);
DECODE_BENCH(40);

}  // namespace

BENCHMARK_MAIN();
