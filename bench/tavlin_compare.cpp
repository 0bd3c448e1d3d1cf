// tavlin_compare: decode speed of this library against ffmpeg on the same coded frames,
// measured side by side in one run.
//
//   tavlin_compare [options] [file.bin ...]
//
// Without files it takes the corpus's natural (forest) and densest (mandel) file of every
// stream mode. For each file it alternates, for --rounds rounds:
//   ours, 1 thread              ffmpeg -threads 1
//   ours, T threads             ffmpeg -threads T -thread_type slice
//   ours, T threads             ffmpeg -threads T            (frame threads)
// and prints the medians in frames per second, ours also in megabits per second of coded
// data (coded frame size x frames per second), and the ratio ours / ffmpeg. In the same
// rounds ours is also timed in a second output format (--also-format, default 4: the planar
// 10-bit picture) at 1 and T threads, beside the first format and against the same ffmpeg runs.
//
// Ours is timed in-process after a warm-up pass over the frames. ffmpeg decodes the frames
// exported as an H.264 elementary stream (the file's frames repeated to the length needed):
// every ffmpeg figure is (2N - N) frames / (time of 2N frames - time of N frames), so that
// process start-up, probing and the fill and drain of its frame-thread pipeline cancel out.
//
// Exit status: 0 when every measurement ran, 1 when a file, a decode or an ffmpeg run
// failed (ffmpeg missing included), 2 on a usage error.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "h264_es_writer.h"
#include "TavlinDecoder.h"

extern char** environ;

namespace {

constexpr const char* kProgram = "tavlin_compare";
const int kAllModes[] = {1, 2, 3, 4, 8, 9, 33, 34, 35, 36, 40, 41};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// ---------------------------------------------------------------------------------------
// Temporary files, removed on exit and on SIGINT / SIGTERM.

constexpr int kMaxTemp = 16;
char g_temp[kMaxTemp][64];
std::atomic<bool> g_temp_used[kMaxTemp];

void remove_all_temp() {
    for (int i = 0; i < kMaxTemp; ++i)
        if (g_temp_used[i].exchange(false)) unlink(g_temp[i]);
}

void on_signal(int sig) {
    remove_all_temp();
    signal(sig, SIG_DFL);
    raise(sig);
}

class TempFile {
public:
    // An empty file in $TMPDIR (or /tmp) whose name ends with `suffix`.
    explicit TempFile(const char* suffix) {
        for (int i = 0; i < kMaxTemp; ++i) {
            if (g_temp_used[i]) continue;
            const char* dir = std::getenv("TMPDIR");
            if (!dir || !*dir || std::strlen(dir) > 30) dir = "/tmp";
            std::snprintf(g_temp[i], sizeof g_temp[i], "%s/tavlin_compare_XXXXXX%s", dir, suffix);
            fd_ = mkstemps(g_temp[i], static_cast<int>(std::strlen(suffix)));
            if (fd_ < 0) return;
            slot_ = i;
            g_temp_used[i] = true;
            return;
        }
    }
    ~TempFile() {
        if (fd_ >= 0) close(fd_);
        if (slot_ >= 0 && g_temp_used[slot_].exchange(false)) unlink(g_temp[slot_]);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const char* path() const { return slot_ >= 0 ? g_temp[slot_] : ""; }

    bool write_all(const uint8_t* p, size_t n) {
        while (n > 0) {
            const ssize_t w = write(fd_, p, n);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    // The whole contents (for files a child process wrote to).
    std::string read_all() const {
        std::string out;
        char buf[4096];
        ssize_t n;
        for (off_t at = 0; (n = pread(fd_, buf, sizeof buf, at)) > 0; at += n) out.append(buf, static_cast<size_t>(n));
        return out;
    }
    bool truncate() { return ftruncate(fd_, 0) == 0; }

private:
    int fd_ = -1;
    int slot_ = -1;
};

// ---------------------------------------------------------------------------------------
// Child processes: arguments as a vector, no shell.

struct ProcessResult {
    bool started = false;
    int exit_status = -1;  // -1 when killed by a signal
    double seconds = 0;
};

// Runs argv[0] with stdin from /dev/null and stdout and stderr to the given descriptors
// (-1: /dev/null); times the run from spawn to exit.
ProcessResult run_process(const std::vector<std::string>& args, int out_fd, int err_fd) {
    ProcessResult r;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    else posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const Clock::time_point t0 = Clock::now();
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    r.started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.seconds = seconds_since(t0);
    r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool is_executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// `name` as given when it contains a slash, else the first executable of that name in PATH.
std::optional<std::string> find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return is_executable(name) ? std::optional(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        const size_t colon = std::min(dirs.find(':', at), dirs.size());
        // An empty entry means the current directory.
        std::string candidate = colon > at ? dirs.substr(at, colon - at) : std::string(1, '.');
        candidate += '/';
        candidate += name;
        if (is_executable(candidate)) return candidate;
        at = colon + 1;
    }
    return std::nullopt;
}

std::string first_line(const std::string& text) {
    const size_t nl = text.find('\n');
    return text.substr(0, nl);
}

// ---------------------------------------------------------------------------------------
// Content

struct Content {
    std::string path, name;
    int mode = 0;
    int frame_size = 0;
    int frames = 0;
    std::vector<uint8_t> data;
    std::vector<uint8_t> parameter_sets;
    std::vector<std::vector<uint8_t>> slices;  // per frame: its slice NAL units, start codes included
    double slice_bytes_per_frame = 0;
};

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool load_content(const std::string& path, Content& c, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) c.data.insert(c.data.end(), buf, buf + n);
    std::fclose(f);
    c.path = path;
    c.name = base_name(path);
    CompressionType type;
    if (c.data.size() < 64 || TavlinGetStype(c.data.data(), &type) != 0) {
        error = path + ": not a file of coded frames of a known stream mode";
        return false;
    }
    c.mode = static_cast<int>(type);
    void* h = TavlinOpenDecoder(type, 1);
    if (!h || TavlinGetCodedFrameSize(h, &c.frame_size) != 0) {
        if (h) TavlinCloseDecoder(h);
        error = path + ": cannot open a decoder for mode " + std::to_string(c.mode);
        return false;
    }
    TavlinCloseDecoder(h);
    c.frames = static_cast<int>(c.data.size() / static_cast<size_t>(c.frame_size));
    if (c.frames < 1) {
        error = path + ": shorter than one coded frame";
        return false;
    }
    c.parameter_sets = write_parameter_sets(c.mode);
    size_t total = 0;
    for (int k = 0; k < c.frames; ++k) {
        c.slices.emplace_back();
        append_coded_frame(c.mode, c.data.data() + static_cast<size_t>(k) * c.frame_size,
                           static_cast<size_t>(c.frame_size), c.slices.back());
        total += c.slices.back().size();
    }
    c.slice_bytes_per_frame = static_cast<double>(total) / c.frames;
    return true;
}

// Elementary stream of `frames` frames: the file's frames repeated in order.
bool write_stream(const Content& c, long frames, TempFile& out) {
    if (!out.truncate() || lseek(out.fd(), 0, SEEK_SET) != 0) return false;
    if (!out.write_all(c.parameter_sets.data(), c.parameter_sets.size())) return false;
    for (long k = 0; k < frames; ++k) {
        const std::vector<uint8_t>& s = c.slices[static_cast<size_t>(k % c.frames)];
        if (!out.write_all(s.data(), s.size())) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Measurements

struct Options {
    std::vector<int> modes{std::begin(kAllModes), std::end(kAllModes)};
    std::vector<std::string> kinds{"forest", "mandel"};
    std::string corpus;
    std::string ffmpeg = "ffmpeg";
    double seconds = 1.0;
    int rounds = 3;
    int threads = 10;
    int format = 0, depth = 10;
    int also_format = 4;  // -1: none; timed at depth 10
};

// Frames per second of this library over the file's frames, round-robin, for `seconds`.
// nullopt (with a message) when a frame fails to decode.
std::optional<double> measure_ours(const Content& c, int threads, int format, int depth, const Options& o,
                                   std::string& error) {
    void* h = TavlinOpenDecoder(static_cast<CompressionType>(c.mode), threads);
    if (!h) {
        error = "cannot open a decoder";
        return std::nullopt;
    }
    int w = 0, hgt = 0;
    TavlinGetPictureWidth(h, &w);
    TavlinGetPictureHeight(h, &hgt);
    std::vector<uint8_t> out(static_cast<size_t>(w) * hgt * 4);  // the largest format's size
    std::vector<uint8_t> frames = c.data;  // the interface takes non-const frames
    auto decode = [&](int k) {
        return TavlinDecodeAFrame(h, frames.data() + static_cast<size_t>(k) * c.frame_size, out.data(), format,
                                  depth) == 0;
    };
    for (int k = 0; k < c.frames; ++k)  // warm-up: first-use allocations, caches, worker start
        if (!decode(k)) {
            error = "frame " + std::to_string(k) + " failed with error " + std::to_string(TavlinGetErrorCode(h));
            TavlinCloseDecoder(h);
            return std::nullopt;
        }
    long n = 0;
    const Clock::time_point t0 = Clock::now();
    double elapsed = 0;
    bool ok = true;
    do {
        ok = decode(static_cast<int>(n % c.frames));
        ++n;
        elapsed = seconds_since(t0);
    } while (ok && elapsed < o.seconds);
    if (!ok) error = "a frame failed with error " + std::to_string(TavlinGetErrorCode(h));
    TavlinCloseDecoder(h);
    if (!ok) return std::nullopt;
    return static_cast<double>(n) / elapsed;
}

struct FfmpegConfig {
    const char* label;
    int threads;  // 0: the multi-threaded count of the options
    bool slice;
};

std::vector<std::string> ffmpeg_args(const std::string& ffmpeg, int threads, bool slice, const char* input,
                                     const char* muxer) {
    std::vector<std::string> a = {ffmpeg, "-hide_banner", "-loglevel", "error", "-skip_loop_filter", "all",
                                  "-threads", std::to_string(threads)};
    if (slice) a.insert(a.end(), {"-thread_type", "slice"});
    a.insert(a.end(), {"-i", input, "-f", muxer, "-"});
    return a;
}

// One ffmpeg run over `stream` decoding to the null muxer; its time in seconds, or nullopt
// (with a message) when it failed or reported anything.
std::optional<double> time_ffmpeg(const Options& o, int threads, bool slice, const TempFile& stream, TempFile& err,
                                  std::string& error) {
    err.truncate();
    const ProcessResult r = run_process(ffmpeg_args(o.ffmpeg, threads, slice, stream.path(), "null"), -1, err.fd());
    const std::string messages = err.read_all();
    if (!r.started) {
        error = "cannot start " + o.ffmpeg;
        return std::nullopt;
    }
    if (r.exit_status != 0 || !messages.empty()) {
        error = "ffmpeg " + std::string(r.exit_status == 0 ? "reported" : "failed") +
                (messages.empty() ? std::string() : ": " + first_line(messages));
        return std::nullopt;
    }
    return r.seconds;
}

// Lengths N and 2N of the ffmpeg runs of one configuration: N frames take about `seconds`.
struct FfmpegPlan {
    long n = 0;
    TempFile short_run{".264"}, long_run{".264"};
};

bool plan_ffmpeg(const Content& c, const Options& o, int threads, bool slice, FfmpegPlan& p, TempFile& err,
                 std::string& error) {
    // Start-up and probing take a good part of a second, so the rate comes from a pair of
    // runs too: n grows until n more frames take a quarter of the measurement's length.
    long n = std::max<long>(c.frames, 8);
    for (;;) {
        if (!write_stream(c, n, p.short_run) || !write_stream(c, 2 * n, p.long_run)) {
            error = "cannot write the elementary stream";
            return false;
        }
        const std::optional<double> t1 = time_ffmpeg(o, threads, slice, p.short_run, err, error);
        if (!t1) return false;
        const std::optional<double> t2 = time_ffmpeg(o, threads, slice, p.long_run, err, error);
        if (!t2) return false;
        const double d = *t2 - *t1;
        if (d >= 0.25 * o.seconds) {
            n = std::max(n, std::lround(n / d * o.seconds));
            break;
        }
        if (n >= 100000) {
            error = "cannot find a run length for ffmpeg";
            return false;
        }
        n *= 4;
    }
    p.n = n;
    if (!write_stream(c, n, p.short_run) || !write_stream(c, 2 * n, p.long_run)) {
        error = "cannot write the elementary stream";
        return false;
    }
    return true;
}

// Frames per second of ffmpeg from one pair of runs (the shorter one first).
std::optional<double> measure_ffmpeg(const Options& o, int threads, bool slice, FfmpegPlan& p, TempFile& err,
                                     std::string& error) {
    const std::optional<double> t1 = time_ffmpeg(o, threads, slice, p.short_run, err, error);
    if (!t1) return std::nullopt;
    const std::optional<double> t2 = time_ffmpeg(o, threads, slice, p.long_run, err, error);
    if (!t2) return std::nullopt;
    if (*t2 <= *t1) {
        error = "the run of 2N frames was not slower than the run of N frames; try a longer --seconds";
        return std::nullopt;
    }
    return static_cast<double>(p.n) / (*t2 - *t1);
}

// ffmpeg must give one picture per coded frame of the repeated stream; checked once per file
// on a short stream with the frame checksum muxer.
bool check_frame_count(const Content& c, const Options& o, TempFile& err, std::string& error) {
    const long n = 2L * c.frames + 1;
    TempFile stream(".264"), crc(".txt");
    if (!stream.ok() || !crc.ok() || !write_stream(c, n, stream)) {
        error = "cannot write the elementary stream";
        return false;
    }
    err.truncate();
    const ProcessResult r = run_process(ffmpeg_args(o.ffmpeg, 1, false, stream.path(), "framecrc"), crc.fd(), err.fd());
    if (!r.started || r.exit_status != 0) {
        error = "ffmpeg failed: " + first_line(err.read_all());
        return false;
    }
    const std::string text = crc.read_all();
    long pictures = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = std::min(text.find('\n', at), text.size());
        if (nl > at && text[at] != '#') ++pictures;
        at = nl + 1;
    }
    if (pictures != n) {
        error = "ffmpeg gave " + std::to_string(pictures) + " pictures for " + std::to_string(n) + " coded frames";
        return false;
    }
    return true;
}

// exp of the mean of logarithms: the geometric mean of the values they were taken of.
double geometric_mean(const std::vector<double>& logs) {
    double s = 0;
    for (double v : logs) s += v;
    return std::exp(s / static_cast<double>(logs.size()));
}

// Megabits per second of coded data at `fps` frames of `frame_size` bytes.
double megabits(double fps, long frame_size) { return fps * static_cast<double>(frame_size) * 8.0 / 1e6; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

struct Row {
    std::string label;
    std::vector<double> ours, ffmpeg;
};

// ---------------------------------------------------------------------------------------
// Command line

int usage(FILE* f) {
    std::fprintf(f,
                 "usage: %s [options] [file.bin ...]\n"
                 "Decodes the same coded frames with this library and with ffmpeg, alternating, and prints\n"
                 "frames per second and ratios (medians over the rounds). Default content: the corpus's\n"
                 "forest and mandel files of every mode.\n"
                 "  -m, --modes LIST     modes of the default content, comma-separated (default: all twelve)\n"
                 "  -k, --kinds LIST     corpus content kinds (default: forest,mandel)\n"
                 "      --corpus DIR     corpus directory (default: $TAVLIN_CORPUS or %s)\n"
                 "  -s, --seconds S      length of one measurement in seconds (default: 1)\n"
                 "  -r, --rounds N       rounds of alternating measurements (default: 3)\n"
                 "  -t, --threads N      thread count of the multi-threaded comparisons (default: 10)\n"
                 "  -f, --format F       our output format: 0 YUY2, 1 UYVY, 2 planar, 3 v216, 4 planar 10-bit\n"
                 "                       (default: 0)\n"
                 "  -d, --depth D        our output bit depth, 8 or 10 (default: 10)\n"
                 "      --also-format F  also time ours in output format F at depth 10, 1 and T threads\n"
                 "                       (0..4, or 'none'; default: 4, the planar 10-bit picture)\n"
                 "      --ffmpeg PATH    ffmpeg executable (default: ffmpeg from PATH)\n"
                 "  -h, --help           this text\n"
                 "Exit status: 0 success, 1 a file, decode or ffmpeg run failed, 2 usage error.\n",
                 kProgram, TAVLIN_CORPUS_DIR);
    return f == stdout ? 0 : 2;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
    return 2;
}

std::vector<std::string> split_list(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= s.size()) {
        const size_t comma = std::min(s.find(',', at), s.size());
        if (comma > at) out.push_back(s.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

bool parse_long(const std::string& s, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool parse_double(const std::string& s, double lo, double hi, double& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end || errno || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const char* env_corpus = std::getenv("TAVLIN_CORPUS");
    o.corpus = env_corpus && *env_corpus ? env_corpus : TAVLIN_CORPUS_DIR;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (a == "-h" || a == "--help") return usage(stdout);
        if (a == "-m" || a == "--modes") {
            if (!value(v)) return usage_error("option " + a + " needs a value");
            o.modes.clear();
            for (const std::string& item : split_list(v)) {
                if (!parse_long(item, 1, 99, n) || std::find(std::begin(kAllModes), std::end(kAllModes), n) == std::end(kAllModes))
                    return usage_error("unknown stream mode '" + item + "'");
                o.modes.push_back(static_cast<int>(n));
            }
            if (o.modes.empty()) return usage_error("no modes given");
        } else if (a == "-k" || a == "--kinds") {
            if (!value(v)) return usage_error("option " + a + " needs a value");
            o.kinds = split_list(v);
            if (o.kinds.empty()) return usage_error("no content kinds given");
        } else if (a == "--corpus") {
            if (!value(o.corpus)) return usage_error("option " + a + " needs a value");
        } else if (a == "--ffmpeg") {
            if (!value(o.ffmpeg)) return usage_error("option " + a + " needs a value");
        } else if (a == "-s" || a == "--seconds") {
            if (!value(v) || !parse_double(v, 0.05, 3600, o.seconds))
                return usage_error("option " + a + " needs a number of seconds (0.05..3600)");
        } else if (a == "-r" || a == "--rounds") {
            if (!value(v) || !parse_long(v, 1, 1000, n)) return usage_error("option " + a + " needs a count (1..1000)");
            o.rounds = static_cast<int>(n);
        } else if (a == "-t" || a == "--threads") {
            if (!value(v) || !parse_long(v, 1, 64, n)) return usage_error("option " + a + " needs a count (1..64)");
            o.threads = static_cast<int>(n);
        } else if (a == "-f" || a == "--format") {
            if (!value(v) || !parse_long(v, 0, 4, n)) return usage_error("option " + a + " needs 0, 1, 2, 3 or 4");
            o.format = static_cast<int>(n);
        } else if (a == "--also-format") {
            if (!value(v)) return usage_error("option " + a + " needs a value");
            if (v == "none")
                o.also_format = -1;
            else if (parse_long(v, 0, 4, n))
                o.also_format = static_cast<int>(n);
            else
                return usage_error("option " + a + " needs 0..4 or 'none'");
        } else if (a == "-d" || a == "--depth") {
            if (!value(v) || !parse_long(v, 8, 10, n) || (n != 8 && n != 10))
                return usage_error("option " + a + " needs 8 or 10");
            o.depth = static_cast<int>(n);
        } else if (a == "--") {
            files.insert(files.end(), argv + i + 1, argv + argc);
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option '" + a + "'");
        } else {
            files.push_back(a);
        }
    }

    const std::optional<std::string> ffmpeg = find_program(o.ffmpeg);
    if (!ffmpeg) {
        std::fprintf(stderr, "%s: ffmpeg not found (%s); install ffmpeg or give --ffmpeg PATH\n", kProgram,
                     o.ffmpeg.find('/') == std::string::npos ? "not in PATH" : "not an executable file");
        return 1;
    }
    o.ffmpeg = *ffmpeg;

    if (files.empty())
        for (int mode : o.modes)
            for (const std::string& kind : o.kinds) {
                char name[64];
                std::snprintf(name, sizeof name, "/m%02d_%s.bin", mode, kind.c_str());
                files.push_back(o.corpus + name);
            }

    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGHUP, on_signal);
    std::atexit(remove_all_temp);

    TempFile err(".log");
    if (!err.ok()) {
        std::fprintf(stderr, "%s: cannot create a temporary file: %s\n", kProgram, std::strerror(errno));
        return 1;
    }
    std::string version = "?";
    {
        const ProcessResult r = run_process({o.ffmpeg, "-hide_banner", "-version"}, err.fd(), -1);
        if (r.started && r.exit_status == 0) version = first_line(err.read_all());
    }
    std::printf("ours: in-process, output format %d, depth %d, after a warm-up pass; ffmpeg: %s (%s),\n"
                "  -skip_loop_filter all, (2N - N) frames / (t(2N) - t(N)); %d round(s) of %.2f s per measurement;"
                " %u processors\n",
                o.format, o.depth, o.ffmpeg.c_str(), version.c_str(), o.rounds, o.seconds,
                std::thread::hardware_concurrency());
    std::printf("%-18s %4s %8s %8s  %-28s %9s %9s %10s %7s\n", "file", "mode", "kB/frame", "kB slice", "comparison",
                "ours fps", "ours Mb/s", "ffmpeg fps", "ratio");
    std::fflush(stdout);

    const std::string t = std::to_string(o.threads);
    const FfmpegConfig configs[] = {{"1 thread / -threads 1", 1, false},
                                    {"", 0, true},
                                    {"", 0, false}};
    const std::string labels[] = {configs[0].label, t + " threads / " + t + " slice", t + " threads / " + t + " frame"};
    const std::string scaling_label = t + " threads / our 1 thread";
    std::vector<double> log_ratio[3], log_scaling, log_also[2];
    const std::string also_labels[] = {"1 thread fmt " + std::to_string(o.also_format) + " / -threads 1",
                                       t + " threads fmt " + std::to_string(o.also_format) + " / " + t + " slice"};
    int failures = 0;
    for (const std::string& path : files) {
        Content c;
        std::string error;
        auto fail = [&](const std::string& what) {
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, c.name.empty() ? path.c_str() : c.name.c_str(), what.c_str());
            ++failures;
        };
        if (!load_content(path, c, error)) {
            fail(error);
            continue;
        }
        if (!check_frame_count(c, o, err, error)) {
            fail(error);
            continue;
        }
        FfmpegPlan plans[3];
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            const int threads = configs[k].threads ? configs[k].threads : o.threads;
            ok = plans[k].short_run.ok() && plans[k].long_run.ok() &&
                 plan_ffmpeg(c, o, threads, configs[k].slice, plans[k], err, error);
        }
        if (!ok) {
            fail(error);
            continue;
        }
        Row rows[3], also[2];
        for (int round = 0; round < o.rounds && ok; ++round)
            for (int k = 0; k < 3 && ok; ++k) {
                const int threads = configs[k].threads ? configs[k].threads : o.threads;
                const std::optional<double> ours = measure_ours(c, threads, o.format, o.depth, o, error);
                if (!ours) {
                    fail("ours: " + error);
                    ok = false;
                    break;
                }
                if (k < 2 && o.also_format >= 0) {
                    const std::optional<double> other = measure_ours(c, threads, o.also_format, 10, o, error);
                    if (!other) {
                        fail("ours, format " + std::to_string(o.also_format) + ": " + error);
                        ok = false;
                        break;
                    }
                    also[k].ours.push_back(*other);
                }
                const std::optional<double> ff = measure_ffmpeg(o, threads, configs[k].slice, plans[k], err, error);
                if (!ff) {
                    fail(error);
                    ok = false;
                    break;
                }
                rows[k].ours.push_back(*ours);
                rows[k].ffmpeg.push_back(*ff);
            }
        if (!ok) continue;
        for (int k = 0; k < 2 && o.also_format >= 0; ++k) also[k].ffmpeg = rows[k].ffmpeg;  // the same ffmpeg runs
        for (int k = 0; k < 3; ++k) {
            const double ours = median(rows[k].ours), ff = median(rows[k].ffmpeg);
            const double mbps = megabits(ours, c.frame_size);
            log_ratio[k].push_back(std::log(ours / ff));
            if (k == 0)
                std::printf("%-18s %4d %8.1f %8.1f  %-28s %9.1f %9.1f %10.1f %7.2f\n", c.name.c_str(), c.mode,
                            c.frame_size / 1024.0, c.slice_bytes_per_frame / 1024.0, labels[k].c_str(), ours, mbps,
                            ff, ours / ff);
            else
                std::printf("%-18s %4s %8s %8s  %-28s %9.1f %9.1f %10.1f %7.2f\n", "", "", "", "", labels[k].c_str(),
                            ours, mbps, ff, ours / ff);
        }
        // Our threads against our one thread, each multi-threaded figure against the one-thread
        // figure of its own round (measured seconds apart, where the medians of whole rows can
        // lie minutes apart on a machine whose speed drifts): the median of those ratios.
        std::vector<double> ours_many, scaling;
        for (int k = 1; k < 3; ++k)
            for (size_t r = 0; r < rows[k].ours.size(); ++r) {
                ours_many.push_back(rows[k].ours[r]);
                scaling.push_back(rows[k].ours[r] / rows[0].ours[r]);
            }
        const double many = median(ours_many), scale = median(scaling);
        log_scaling.push_back(std::log(scale));
        std::printf("%-18s %4s %8s %8s  %-28s %9.1f %9.1f %10s %7.2f\n", "", "", "", "", scaling_label.c_str(), many,
                    megabits(many, c.frame_size), "", scale);
        for (int k = 0; k < 2 && o.also_format >= 0; ++k) {
            const double ours = median(also[k].ours), ff = median(also[k].ffmpeg);
            log_also[k].push_back(std::log(ours / ff));
            std::printf("%-18s %4s %8s %8s  %-28s %9.1f %9.1f %10.1f %7.2f\n", "", "", "", "", also_labels[k].c_str(),
                        ours, megabits(ours, c.frame_size), ff, ours / ff);
        }
        std::fflush(stdout);
    }
    if (!log_ratio[0].empty()) {
        std::printf("geometric mean of the ratios over %zu file(s):", log_ratio[0].size());
        for (int k = 0; k < 3; ++k) std::printf("  %s %.2f", labels[k].c_str(), geometric_mean(log_ratio[k]));
        std::printf("  %s %.2f", scaling_label.c_str(), geometric_mean(log_scaling));
        for (int k = 0; k < 2 && o.also_format >= 0; ++k)
            std::printf("  %s %.2f", also_labels[k].c_str(), geometric_mean(log_also[k]));
        std::printf("\n");
    }
    if (failures) std::fprintf(stderr, "%s: %d file(s) failed\n", kProgram, failures);
    return failures ? 1 : 0;
}
