/*
 * Finds the corpus directory, reads its manifest once, and serves coded files, expected md5
 * digests, per-macroblock CRCs and decompressed reference planes from it. The directory and the
 * manifest are cached on first use, and later lookups go through those caches. Absent files and
 * entries come back as empty values, not as exceptions, so a test has to check for them.
 */
#include "corpus.h"

#include <lzma.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corpus {
namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An unknown mode gives 0, which File::frame_count() turns into 0 frames instead of dividing by
// it.
int frame_size_of_mode(int mode) {
    switch (mode) {
        case 1: case 3: return 232448;
        case 2: case 4: return 280576;
        case 8: return 116224;
        case 9: return 140288;
        case 33: case 35: return 472064;
        case 34: case 36: return 568320;
        case 40: return 236032;
        case 41: return 284160;
    }
    return 0;
}

struct Manifest {
    std::map<std::string, std::string> md5;
    std::vector<std::string> files;
};

const Manifest& manifest() {
    static Manifest m = [] {
        Manifest out;
        std::ifstream in(directory() + "/manifest.tsv");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string file, mode, frame, kind, md5;
            // Rows with fewer than five fields are skipped; for a repeated key the last row wins.
            if (!(ls >> file >> mode >> frame >> kind >> md5)) continue;
            out.md5[file + "|" + frame + "|" + kind] = md5;
            if (std::find(out.files.begin(), out.files.end(), file) == out.files.end()) out.files.push_back(file);
        }
        return out;
    }();
    return m;
}

}  // namespace

std::string directory() {
    static const std::string dir = [] {
        const char* env = std::getenv("TAVLIN_CORPUS");
        // The environment variable counts only if its directory holds a manifest; otherwise the
        // built-in paths are tried in order.
        if (env && exists(std::string(env) + "/manifest.tsv")) return std::string(env);
        // Beside the repository, or beside the folder holding a worktree of it.
        for (const std::string dir : {std::string(TAVLIN_CORPUS_DIR), std::string(TAVLIN_CORPUS_DIR_OUTER)})
            if (exists(dir + "/manifest.tsv")) return dir;
        return std::string();
    }();
    return dir;
}

std::vector<std::string> file_names(int mode) {
    std::vector<std::string> out;
    for (const auto& f : manifest().files) {
        // Skips the leading letter: "m33_bars.bin" gives 33, as atoi stops at the underscore.
        const int m = std::atoi(f.c_str() + 1);
        if (mode == 0 || m == mode) out.push_back(f);
    }
    return out;
}

File load(const std::string& name) {
    File f;
    f.name = name;
    f.mode = std::atoi(name.c_str() + 1);
    f.coded_frame_size = frame_size_of_mode(f.mode);
    f.data = read_all(directory() + "/" + name);
    return f;
}

const std::string& manifest_md5(const std::string& file, int frame, const std::string& kind) {
    // Static, so the reference returned for a missing key stays valid.
    static const std::string none;
    const auto& m = manifest().md5;
    auto it = m.find(file + "|" + std::to_string(frame) + "|" + kind);
    return it == m.end() ? none : it->second;
}

std::vector<uint32_t> mb_crcs(const std::string& file, int frame) {
    // Drops a four-character extension, so the name needs at least four characters: "m33_bars.bin"
    // becomes "m33_bars".
    std::string base = file.substr(0, file.size() - 4);
    std::ifstream in(directory() + "/" + base + ".mbcrc");
    std::string line;
    // The line index equals the frame number, so the loop ends on the wanted line; a shorter file
    // gives an empty result.
    for (int k = 0; k <= frame; ++k)
        if (!std::getline(in, line)) return {};
    std::vector<uint32_t> out;
    std::istringstream ls(line);
    std::string word;
    while (ls >> word) out.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    return out;
}

std::vector<uint16_t> reference_planes(int mode) {
    char name[64];
    std::snprintf(name, sizeof name, "/m%02d_testsrc2.f0.planes.xz", mode);
    const std::vector<uint8_t> packed = read_all(directory() + name);
    // Upper limit of the decompressed size: a larger stream does not reach LZMA_STREAM_END in the
    // single lzma_code() call, and the result is empty.
    std::vector<uint8_t> raw(16 << 20);
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&strm, UINT64_MAX, 0) != LZMA_OK) return {};
    strm.next_in = packed.data();
    strm.avail_in = packed.size();
    strm.next_out = raw.data();
    strm.avail_out = raw.size();
    const lzma_ret r = lzma_code(&strm, LZMA_FINISH);
    const size_t produced = raw.size() - strm.avail_out;
    lzma_end(&strm);
    if (r != LZMA_STREAM_END) return {};
    std::vector<uint16_t> out(produced / 2);
    // Low byte first: 0x34, 0x12 gives 0x1234.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return out;
}

}  // namespace corpus
