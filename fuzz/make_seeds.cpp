// Writes the seed corpus of every fuzz target (fuzz/corpus/NAME) from generated valid frames:
//   tavlin_fuzz_seeds fuzz/corpus
// Each seed is capped at 2 KB; slices longer than that are cut (a cut slice is a good seed
// too: it decodes up to the cut).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame_writer.h"
#include "modes.h"
#include "random_streams.h"
#include "tables/stream_modes.h"

namespace {

constexpr size_t kMaxSeed = 2048;

void write_seed(const std::filesystem::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(std::min(bytes.size(), kMaxSeed)));
}

// The slice NAL units (header byte on) of a written frame.
std::vector<std::vector<uint8_t>> slices_of(const std::vector<uint8_t>& b, int scan_start) {
    std::vector<size_t> starts;
    for (size_t p = static_cast<size_t>(scan_start); p + 3 < b.size(); ++p)
        if (b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 0 && b[p + 3] == 1) starts.push_back(p);
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : b.size() - 256;
        while (end > starts[k] + 5 && b[end - 1] == 0) --end;
        out.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(starts[k] + 4), b.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

std::vector<uint8_t> cat(std::vector<uint8_t> prefix, const std::vector<uint8_t>& rest, size_t from = 0) {
    prefix.insert(prefix.end(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(from, rest.size())), rest.end());
    return prefix;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavlin_fuzz_seeds corpus_dir\n");
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    int count = 0;
    for (size_t mi = 0; mi < kAllModes.size(); ++mi) {
        const int mode = kAllModes[mi];
        MbGeometry g(mode);
        const StreamMode& m = *g.mode;
        for (uint64_t seed = 1; seed <= 2; ++seed) {
            const FrameDesc desc = generate_frame(mode, seed * 7919 + mi, g);
            const WrittenFrame w = write_coded_frame(desc, g);
            const std::vector<std::vector<uint8_t>> nals = slices_of(w.bytes, m.slice_scan_start);
            const int k = static_cast<int>((seed * 3 + mi) % nals.size());
            const std::vector<uint8_t>& nal = nals[static_cast<size_t>(k)];
            const std::string tag = "m" + std::to_string(mode) + "_s" + std::to_string(seed);
            const uint8_t mode_byte = static_cast<uint8_t>(mi);
            const uint8_t path = static_cast<uint8_t>(seed == 1 ? 0x00 : 0x0c);
            write_seed(root / "slice", tag, cat({mode_byte, path}, nal));
            write_seed(root / "frame", tag, cat({mode_byte, static_cast<uint8_t>(seed == 1 ? 0 : 6), static_cast<uint8_t>(k)}, nal));
            write_seed(root / "bitstream", tag, cat({mode_byte}, nal, 1));
            if (m.entropy_coding_mode_flag) {
                // The CABAC data of the slice, from a little after the header.
                const uint8_t cbp = static_cast<uint8_t>((seed == 1 ? 0x2f : 0x1f) << 2 | (m.MbaffFrameFlag ? 1 : 0));
                write_seed(root / "cabac_residual", tag, cat({cbp, 26, 0, static_cast<uint8_t>(seed)}, nal, 8));
                write_seed(root / "cabac_engine", tag, cat({15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, nal, 8));
            } else {
                write_seed(root / "cavlc_block", tag, cat({static_cast<uint8_t>(seed == 1 ? 0 : 5)}, nal, 8));
                write_seed(root / "cavlc_block", tag + "_dc", cat({2}, nal, 12));
            }
            count += 4;
        }
        // Allocation failures: open with each of its first allocations failing, and decode calls
        // whose planar set-up and packed restore fail.
        if (mode == 8 || mode == 33) {
            const uint8_t mode_byte = static_cast<uint8_t>(mi);
            for (int n = 0; n < 48; n += 3)
                write_seed(root / "alloc", "m" + std::to_string(mode) + "_open" + std::to_string(n),
                           std::vector<uint8_t>{mode_byte, static_cast<uint8_t>(n % 4), static_cast<uint8_t>(n)});
            write_seed(root / "alloc", "m" + std::to_string(mode) + "_calls",
                       std::vector<uint8_t>{mode_byte, 1, 255, 2, 0, 2 | (1 << 2), 3 | (63 << 2), 2 | (63 << 2)});
        }
    }
    std::printf("%d seeds written under %s\n", count, root.c_str());
    return 0;
}
