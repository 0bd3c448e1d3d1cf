// Access to the shared corpus of coded frames and their reference results.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corpus {

// Directory of the corpus, or "" when it is absent.
std::string directory();
// Skips the current test with a clear message when the corpus is absent.
#define SKIP_WITHOUT_CORPUS()                                                       \
    do {                                                                           \
        if (corpus::directory().empty()) GTEST_SKIP() << "corpus directory not found (../shared/corpus)"; \
    } while (0)

struct File {
    std::string name;  // e.g. "m33_bars.bin"
    int mode = 0;
    int coded_frame_size = 0;
    std::vector<uint8_t> data;
    int frame_count() const { return coded_frame_size ? static_cast<int>(data.size() / coded_frame_size) : 0; }
    uint8_t* frame(int k) { return data.data() + static_cast<size_t>(k) * coded_frame_size; }
};

// The corpus files of one mode, or all of them (mode 0).
std::vector<std::string> file_names(int mode = 0);
File load(const std::string& name);
// md5 from the manifest: key (file, frame, kind) -> hex digest.
const std::string& manifest_md5(const std::string& file, int frame, const std::string& kind);
// Per-macroblock CRCs of one frame.
std::vector<uint32_t> mb_crcs(const std::string& file, int frame);
// The decompressed reference planes of frame 0 of the testsrc2 file of a mode (Y, Cb, Cr).
std::vector<uint16_t> reference_planes(int mode);

}  // namespace corpus

std::string md5_hex(const void* data, size_t size);
