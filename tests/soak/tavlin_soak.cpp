// Long differential run: generated coded frames of every mode (or the chosen ones), decoded by
// this library and by ffmpeg, compared macroblock by macroblock.
//
//   tavlin_soak [-m mode[,mode...]] [-s first_seed] [-n seeds] [-b batch] [-w stream.264]
//
// Prints one line per differing frame (seed, mode, first differing macroblock) and a summary
// per mode; -w keeps the elementary stream of the latest batch for inspection. Exits with 1 when any frame differed or a run failed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "differential.h"
#include "modes.h"

namespace {

std::vector<int> parse_modes(const char* text) {
    std::vector<int> out;
    std::string s(text);
    size_t at = 0;
    while (at <= s.size()) {
        const size_t comma = s.find(',', at);
        const std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!item.empty()) out.push_back(std::atoi(item.c_str()));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> modes(std::begin(kAllModes), std::end(kAllModes));
    uint64_t first = 1;
    long count = 100;
    long batch = 25;
    const char* keep = nullptr;
    int opt;
    while ((opt = getopt(argc, argv, "m:s:n:b:w:h")) != -1) {
        switch (opt) {
            case 'm': modes = parse_modes(optarg); break;
            case 's': first = std::strtoull(optarg, nullptr, 10); break;
            case 'n': count = std::atol(optarg); break;
            case 'b': batch = std::atol(optarg); break;
            case 'w': keep = optarg; break;
            default:
                std::fprintf(stderr, "usage: %s [-m mode[,mode...]] [-s first_seed] [-n seeds] [-b batch] [-w stream.264]\n", argv[0]);
                return 2;
        }
    }
    if (batch < 1) batch = 1;
    if (!ffmpeg_available()) {
        std::fprintf(stderr, "ffmpeg not found in PATH\n");
        return 2;
    }
    bool failed = false;
    for (int mode : modes) {
        int frames = 0, mismatches = 0, faults = 0;
        for (long done = 0; done < count; done += batch) {
            std::vector<uint64_t> seeds;
            for (long i = done; i < count && i < done + batch; ++i) seeds.push_back(first + static_cast<uint64_t>(i));
            std::vector<uint8_t> stream;
            const DifferentialResult r = run_differential(mode, seeds, keep ? &stream : nullptr);
            if (keep) {
                if (FILE* f = std::fopen(keep, "wb")) {
                    std::fwrite(stream.data(), 1, stream.size(), f);
                    std::fclose(f);
                }
            }
            for (const std::string& line : r.reports) std::printf("%s\n", line.c_str());
            if (!r.error.empty()) {
                std::printf("mode %d seeds %llu..%llu: %s\n", mode, static_cast<unsigned long long>(seeds.front()),
                            static_cast<unsigned long long>(seeds.back()), r.error.c_str());
                failed = true;
            }
            frames += r.frames;
            mismatches += r.mismatches;
            faults += r.writer_faults;
            std::fflush(stdout);
        }
        std::printf("mode %d: %d frames, %d differ, %d stream faults\n", mode, frames, mismatches, faults);
        if (mismatches || faults) failed = true;
    }
    return failed ? 1 : 0;
}
