// tavlin_decode: decodes a file of coded frames (or standard input) into y4m, raw pictures in
// any of the library's output formats, md5 / framemd5 checksums or nothing, and can export
// the frames as a standard H.264 elementary stream. It uses only the library's public
// interface, loaded at run time, so it drives either library build (--release10).
//
// Exit status: 0 when every frame decoded without error, 1 when a frame had an error (the
// frame is still written as the library delivers it) or the input ends in a partial frame,
// 2 for usage and input/output errors.
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/decoder_api.h"
#include "common/options.h"
#include "common/stream_info.h"
#include "h264_es_writer.h"
#include "input/coded_frame_reader.h"
#include "input/slice_scan.h"
#include "output/muxer.h"
#include "output/output_file.h"
#include "output/picture.h"
#include "TavlinDecoder.h"

#ifndef TAVLIN_TOOLS_VERSION
#define TAVLIN_TOOLS_VERSION "1.1"
#endif

using namespace tavlin_tools;

namespace {

constexpr const char* kProgram = "tavlin_decode";
constexpr int kExitOk = 0, kExitFrameErrors = 1, kExitUsage = 2;
constexpr int kMaxThreads = 10;
// Bounds only an explicit --jobs; the automatic choice in main stops at 8.
constexpr int kMaxJobs = 64;
constexpr int kMaxPictureSide = 16384;  // TavlinSetPictureSize refuses more
// Worker threads per instance when neither --threads nor --jobs is given: the slice rows of
// one frame keep a few threads busy; more frames at once use the rest of the machine.
constexpr int kDefaultThreads = 2;

// Goes to standard error, because standard output may be carrying the pictures.
void message(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str()); }

void usage_text(FILE* f) {
    std::fprintf(f,
        "usage: tavlin_decode [options] [-i] input [[-o] output]\n"
        "\n"
        "Decodes a file of coded frames of one stream mode ('-' reads standard input).\n"
        "\n"
        "Input and output:\n"
        "  -i, --input FILE     coded frames ('-': standard input)\n"
        "  -o, --output FILE    output ('-': standard output)\n"
        "      --muxer NAME     y4m, raw, md5, framemd5 or null (default: by the output's\n"
        "                       extension: .y4m, .yuv/.raw, .md5, .framemd5; y4m for '-')\n"
        "      --h264 FILE      also export the frames as an H.264 elementary stream with VUI\n"
        "                       (aspect, timing, field order); alone, it only exports\n"
        "  -y, --overwrite      overwrite existing output files (each is replaced only when the\n"
        "                       run ends; a run that stops with status 2 changes no file)\n"
        "\n"
        "Pictures:\n"
        "      --depth 8|10     y4m: 10 (default) is the decoded 10-bit picture in the stream's\n"
        "                       own chroma format (C420p10 or C422p10, the library's planar10\n"
        "                       output); 8 is 4:2:2 8-bit (C422) for 4:2:2 streams and 4:2:0\n"
        "                       8-bit (C420mpeg2, the library's planar output) for 4:2:0 streams\n"
        "      --chroma C       y4m chroma: native (default) the stream's own; 420 the same,\n"
        "                       refused for 4:2:2 streams; 422 4:2:2 from the library's YUY2\n"
        "                       output as a host gets it (4:2:0 streams upsampled by the\n"
        "                       library, samples clamped)\n"
        "      --format F       yuy2, uyvy, v216, planar or planar10: the library's output\n"
        "                       buffer as a host gets it (raw default: yuy2 at depth 10); with\n"
        "                       md5 and framemd5 the checksum covers those bytes instead of the\n"
        "                       y4m planes\n"
        "      --size WxH       enlarge the output picture (TavlinSetPictureSize; each side at\n"
        "                       most 16384)\n"
        "      --rate N[/D]     frame rate for y4m and --h264 (default: the mode's)\n"
        "\n"
        "Frames:\n"
        "      --mode N         stream mode (default: byte 55 of the first frame)\n"
        "      --frames N       decode at most N frames (-n)\n"
        "      --skip N         skip the first N frames\n"
        "\n"
        "Decoding:\n"
        "  -t, --threads N      worker threads per decoder instance, 1..10\n"
        "  -j, --jobs N         decoder instances decoding frames at once, written in order\n"
        "                       (default: processors / threads)\n"
        "      --release10      use the release 1.0 library (libTavlin.so.1); it has no planar10\n"
        "                       output, so its 10-bit y4m is always 4:2:2 from YUY2 (--chroma 422)\n"
        "\n"
        "  -q, --quiet          no progress line and no summary\n"
        "  -h, --help           this help\n"
        "      --version        versions of the tool and of the library\n"
        "\n"
        "Exit status: 0 all frames decoded without error; 1 a frame had an error (it is still\n"
        "written) or the input ends in a partial frame; 2 usage or input/output error.\n");
}

// Leaves through std::exit, which does not run the destructors of main's local objects. Its
// callers therefore all come before main opens an output or starts a job thread; later failures go
// through fail_io.
[[noreturn]] void usage_error(const std::string& text) {
    message(text);
    std::fprintf(stderr, "Try 'tavlin_decode --help' for more information.\n");
    std::exit(kExitUsage);
}

// Returns only for an accepted value, so callers need no check of their own. Those that narrow the
// result to int pass small upper limits, while --frames and --skip keep the full width.
long long parse_count(const char* option, const char* value, long long lo, long long hi) {
    long long v = 0;
    std::string error;
    if (!parse_whole_number(option, value, lo, hi, v, error)) usage_error(error);
    return v;
}

// Defaults double as "not given": format -1 and frames -1, and 0 for chroma, width, rate_num,
// mode, threads and jobs. frames needs -1 because --frames 0 is a valid request.
struct Options {
    std::string input, output, muxer, h264;
    int depth = 10;
    int format = -1;  // library output format for raw / checksums, -1: planes
    int chroma = 0;   // y4m planes: 0 the stream's own, 420 or 422 as asked
    int width = 0, height = 0;
    int rate_num = 0, rate_den = 1;
    int mode = 0;
    long long frames = -1, skip = 0;
    int threads = 0, jobs = 0;
    bool release10 = false, quiet = false, overwrite = false, version = false;
};

// Reads the options first and the positional arguments after them, then checks combinations once
// everything is known, since options may come in any order. A mistake ends the process, so the
// result is consistent as far as the options alone can tell; checks that depend on the muxer or
// the stream follow in main.
Options parse_options(int argc, char** argv) {
    // Values from 256 up cannot collide with the character codes that stand for the short options.
    enum { kMuxer = 256, kH264, kDepth, kFormat, kChroma, kSize, kRate, kMode, kFrames, kSkip, kRelease10, kVersion };
    static const option long_options[] = {
        {"input", required_argument, nullptr, 'i'},   {"output", required_argument, nullptr, 'o'},
        {"muxer", required_argument, nullptr, kMuxer}, {"h264", required_argument, nullptr, kH264},
        {"overwrite", no_argument, nullptr, 'y'},     {"depth", required_argument, nullptr, kDepth},
        {"format", required_argument, nullptr, kFormat}, {"chroma", required_argument, nullptr, kChroma},
        {"size", required_argument, nullptr, kSize},
        {"rate", required_argument, nullptr, kRate},  {"mode", required_argument, nullptr, kMode},
        {"frames", required_argument, nullptr, kFrames}, {"skip", required_argument, nullptr, kSkip},
        {"threads", required_argument, nullptr, 't'}, {"jobs", required_argument, nullptr, 'j'},
        {"release10", no_argument, nullptr, kRelease10}, {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0}};
    Options o;
    // Silences getopt's own messages. The colon that starts the option string makes a missing
    // value come back as ':' and not as '?', so the two mistakes get different texts.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":i:o:yn:t:j:qh", long_options, nullptr)) != -1) {
        switch (c) {
        case 'i': o.input = optarg; break;
        case 'o': o.output = optarg; break;
        case kMuxer: o.muxer = optarg; break;
        case kH264: o.h264 = optarg; break;
        case 'y': o.overwrite = true; break;
        // The range check alone would let 9 through; the comparison after it refuses it.
        case kDepth: o.depth = static_cast<int>(parse_count("--depth", optarg, 8, 10));
            if (o.depth != 8 && o.depth != 10) usage_error(std::string("invalid value '") + optarg + "' for --depth: expected 8 or 10");
            break;
        case kFormat:
            o.format = parse_library_format(optarg);
            if (o.format < 0) usage_error(std::string("invalid value '") + optarg + "' for --format: expected yuy2, uyvy, v216, planar or planar10");
            break;
        case kChroma:
            if (!std::strcmp(optarg, "native")) o.chroma = 0;
            else if (!std::strcmp(optarg, "420")) o.chroma = 420;
            else if (!std::strcmp(optarg, "422")) o.chroma = 422;
            else usage_error(std::string("invalid value '") + optarg + "' for --chroma: expected native, 420 or 422");
            break;
        case kSize: {
            std::string error;
            if (!parse_size(optarg, kMaxPictureSide, o.width, o.height, error)) usage_error(error);
            break;
        }
        case kRate: {
            std::string error;
            if (!parse_rate(optarg, o.rate_num, o.rate_den, error)) usage_error(error);
            break;
        }
        case kMode:
            // The range is only a first filter: a number inside it may still name no mode, and the
            // table lookup decides. main relies on this when it dereferences the lookup for a
            // --mode value.
            o.mode = static_cast<int>(parse_count("--mode", optarg, 1, 63));
            if (!find_stream_info(o.mode))
                usage_error(std::string("invalid value '") + optarg + "' for --mode: expected 1, 2, 3, 4, 8, 9, 33, 34, 35, 36, 40 or 41");
            break;
        case 'n':
        case kFrames: o.frames = parse_count("--frames", optarg, 0, LLONG_MAX); break;
        case kSkip: o.skip = parse_count("--skip", optarg, 0, LLONG_MAX); break;
        case 't': o.threads = static_cast<int>(parse_count("--threads", optarg, 1, kMaxThreads)); break;
        case 'j': o.jobs = static_cast<int>(parse_count("--jobs", optarg, 1, kMaxJobs)); break;
        case kRelease10: o.release10 = true; break;
        case 'q': o.quiet = true; break;
        case 'h': usage_text(stdout); std::exit(kExitOk);
        // Only noted here, so that a --release10 later on the command line still selects the
        // library whose version is printed.
        case kVersion: o.version = true; break;
        case ':': usage_error(std::string("option '") + argv[optind - 1] + "' needs a value");
        default: usage_error(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // getopt_long has moved the arguments that are not options to the end, from optind on. They
    // fill whichever of input and output is still empty: "-i a b" makes b the output, and "a b c"
    // fails on c.
    std::vector<std::string> positional(argv + optind, argv + argc);
    if (o.input.empty() && !positional.empty()) {
        o.input = positional.front();
        positional.erase(positional.begin());
    }
    if (o.output.empty() && !positional.empty()) {
        o.output = positional.front();
        positional.erase(positional.begin());
    }
    if (!positional.empty()) usage_error("unexpected argument '" + positional.front() + "'");
    if (o.input.empty() && !o.version) usage_error("no input file");
    // Here and in the next checks, the planar10 output is tied to 10 bits and to release 1.1. At
    // depth 8 a 4:2:0 picture comes from the planar output, so --chroma 420 stays possible with
    // --release10.
    if (o.format == TAVLIN_FORMAT_PLANAR10 && o.depth != 10) usage_error("--format planar10 is 10-bit only (--depth 10)");
    if (o.format == TAVLIN_FORMAT_PLANAR10 && o.release10) usage_error("--format planar10 needs release 1.1: release 1.0 has no such output");
    if (o.chroma == 420 && o.release10 && o.depth == 10)
        usage_error("--chroma 420 at depth 10 needs release 1.1's planar10 output: release 1.0 has 4:2:2 only (--chroma 422, or --depth 8)");
    return o;
}

// Prints the tool's own version before loading the library, so that line appears even when the
// load fails and the status is 2.
int print_version(const Options& o) {
    std::printf("tavlin_decode %s\n", TAVLIN_TOOLS_VERSION);
    DecoderApi api;
    std::string error;
    if (!load_decoder_api(o.release10, api, error)) {
        message(error);
        return kExitUsage;
    }
    // The version getters need a handle; any mode will do.
    Decoder d(api, 40, 1);
    int major = 0, minor = 0;
    char local[64] = {};
    // The test of d comes first, so the getters are called only with a handle that was opened.
    if (!d || api.GetDecoderVersion(d.handle(), &major, &minor) != 0 || api.GetDecoderLocalVersion(d.handle(), local) != 0) {
        message("cannot open a decoder with " + api.path);
        return kExitUsage;
    }
    std::printf("library %s: release %d.%d (%s)\n", api.path.c_str(), major, minor, local);
    return kExitOk;
}

// Identity of a file for the overwrite checks: device and inode when it exists, otherwise
// the canonical path of its directory and its name.
struct FileId {
    // Tells which fields count: dev, ino and device when true, path when false.
    bool exists = false;
    bool device = false;  // a terminal or /dev/null: writing it twice is harmless
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path;
    // Device and inode match through hard and symbolic links, which a comparison of names would
    // miss. An existing file and a missing one are never the same.
    bool same(const FileId& other) const {
        if (exists && other.exists) return dev == other.dev && ino == other.ino;
        return !exists && !other.exists && path == other.path;
    }
};

// For "-" this describes standard output, not standard input, so main skips the comparison with
// the input when the input is "-".
FileId file_id(const std::string& name) {
    FileId id;
    struct stat st;
    if (name == "-" ? fstat(1, &st) == 0 : stat(name.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        // A pipe is deliberately not counted as a device: two outputs sent into one would mix
        // their bytes, so main refuses that as it does for a regular file.
        id.device = !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode);
        return id;
    }
    const size_t slash = name.rfind('/');
    // The added term keeps the slash of a name directly under the root: "/x" gives "/", while
    // "a/x" gives "a". Resolving the folder makes "x" and "./x" compare equal although neither
    // file exists yet.
    const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + (slash == 0));
    char real[PATH_MAX];
    id.path = (realpath(dir.c_str(), real) ? std::string(real) : dir) + "/" + name.substr(slash == std::string::npos ? 0 : slash + 1);
    return id;
}

std::string plural(long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string clock_text(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// One decoder instance with its own thread and buffers; frames go to the instances in turn
// and come back in the same order.
struct Job {
    // The buffers, frame and error belong to the worker from Queued until Done and to the main
    // thread the rest of the time, so they are used without holding the mutex.
    std::unique_ptr<Decoder> decoder;
    std::vector<uint8_t> coded, library, picture;
    long long frame = 0;
    int error = 0;
    bool busy = false;  // holds a frame not yet written (read and written by the main thread)
    // The main thread moves a job from Idle to Queued, the worker from Queued to Done, and the
    // main thread back to Idle. Stop ends the worker. Changes are made under the mutex once the
    // thread runs.
    enum State { Idle, Queued, Done, Stop } state = Idle;
    std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;
};

// Body of a worker thread: sleeps until a frame is queued, decodes it, converts it if the muxer
// needs planes, and reports Done. Both references must outlive the thread, and format must not
// change while it runs, as it is read without a lock.
void run_job(const DecoderApi& api, const PictureFormat& format, Job& job) {
    std::unique_lock<std::mutex> lock(job.mutex);
    for (;;) {
        job.cv.wait(lock, [&] { return job.state == Job::Queued || job.state == Job::Stop; });
        if (job.state == Job::Stop) return;
        // Decoding runs without the lock, so the main thread can take the mutex and wait on the
        // condition variable in the meantime.
        lock.unlock();
        job.error = 0;
        if (api.DecodeAFrame(job.decoder->handle(), job.coded.data(), job.library.data(), format.library_format,
                             format.library_depth) != 0)
            job.error = api.GetErrorCode(job.decoder->handle());
        // Done for a frame with an error too, since its picture is still written. Converting here
        // spreads that work over the workers.
        if (!format.is_library_buffer()) format.convert(job.library.data(), job.picture.data());
        lock.lock();
        // Set under the lock after the results are stored, so a main thread that sees Done also
        // sees the picture and the error.
        job.state = Job::Done;
        job.cv.notify_all();
    }
}

// Keeps one status line on standard error up to date. clear must come before any other message, or
// the text would land on the end of that line.
class Progress {
public:
    Progress(bool enabled, long long total) : enabled_(enabled), total_(total), start_(Clock::now()), last_(start_) {}
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    // Redraws at most four times a second, and not during the first quarter second, because last_
    // starts at the start time. The carriage return goes back to the first column and the escape
    // sequence erases what a longer line left behind.
    void update(long long done) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        const double t = elapsed();
        const double fps = t > 0 ? done / t : 0;
        std::string line = "frame " + std::to_string(done);
        if (total_ > 0) {
            line += '/';
            line += std::to_string(total_);
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "  %.1f fps  elapsed %s", fps, clock_text(t).c_str());
        line += buf;
        // Remaining frames over the average rate so far: 100 of 400 frames in 10 s is 10 fps, so
        // 300 more frames show as 0:30. An unknown total gives no estimate.
        if (total_ > 0 && fps > 0) line += "  ETA " + clock_text((total_ - done) / fps);
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        shown_ = true;
    }
    // Writes the escape sequence only if a line was shown, so redirected standard error gets none.
    void clear() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    long long total_;
    // start_ has to stay declared before last_, which is initialised from it.
    Clock::time_point start_, last_;
    bool shown_ = false;
};

}  // namespace

// Runs in a fixed order: options and output checks, the first frame and with it the mode, the
// decoder instances, and only then the opening of the outputs. The main thread reads frames, hands
// them to the jobs in turn, and does all the writing. At the end the outputs are closed and put in
// place together. Once the job threads run, each way out goes through stop_jobs, as destroying a
// thread that was not joined would terminate the process.
int main(int argc, char** argv) {
    Options o = parse_options(argc, argv);
    if (o.version) return print_version(o);
    signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as a write error with its reason
    remove_unfinished_outputs_on_signals();

    // Refuse to write over the input or over another output.
    if (o.output == "-" && o.h264 == "-") usage_error("the output and --h264 cannot both be standard output");
    {
        const FileId in = file_id(o.input);
        std::vector<std::pair<std::string, FileId>> outs;
        // The null muxer writes no file, so a name given along with it is not compared.
        if (!o.output.empty() && o.muxer != "null") outs.push_back({o.output, file_id(o.output)});
        if (!o.h264.empty()) outs.push_back({o.h264, file_id(o.h264)});
        for (size_t i = 0; i < outs.size(); ++i) {
            if (o.input != "-" && outs[i].first != "-" && outs[i].second.same(in))
                usage_error("refusing to write " + outs[i].first + " over the input " + o.input);
            for (size_t j = 0; j < i; ++j)
                if (outs[i].second.same(outs[j].second) && !outs[i].second.device)
                    usage_error("refusing to write " + outs[i].first + " twice (output and --h264)");
        }
    }

    // Muxer: by name, or by the output's extension.
    const bool export_only = o.output.empty() && o.muxer.empty() && !o.h264.empty();
    if (o.muxer.empty() && !export_only) {
        if (o.output.empty()) usage_error("no output file (give one, --muxer null, or --h264 FILE)");
        // An extension that names no muxer gives an empty string and is refused on the next line,
        // not guessed.
        o.muxer = o.output == "-" ? "y4m" : muxer_for_path(o.output);
        if (o.muxer.empty()) usage_error("cannot tell the muxer from the name '" + o.output + "': use --muxer y4m|raw|md5|framemd5|null");
    }
    std::unique_ptr<Muxer> muxer;
    if (!export_only) {
        muxer = create_muxer(o.muxer);
        if (!muxer) usage_error("unknown muxer '" + o.muxer + "': expected y4m, raw, md5, framemd5 or null");
        if (muxer->needs_file() && o.output.empty()) usage_error("the " + o.muxer + " muxer needs an output file");
        if (muxer->needs_planes() && o.format >= 0) usage_error("--format applies to the raw, md5 and framemd5 muxers; y4m carries planes (see --depth)");
        // native is stored as 0 and therefore passes with any muxer; only an explicit 420 or 422
        // is refused where no planes are made.
        if (o.chroma && (o.format >= 0 || o.muxer == "raw" || o.muxer == "null"))
            usage_error("--chroma applies to the y4m planes (y4m, and md5 or framemd5 without --format)");
    }

    // Every output is checked before any is created, and opened only once the input has
    // given a first frame; an existing file is replaced only when the run ends (commit).
    OutputFile out_file, h264_file;
    // Shared by the steps below. It has to be empty when reading frames begins, because an empty
    // text is how the end of the input is told from a read failure.
    std::string error;
    if ((muxer && muxer->needs_file() && !out_file.check(o.output, o.overwrite, error)) ||
        (!o.h264.empty() && !h264_file.check(o.h264, o.overwrite, error))) {
        message(error);
        return kExitUsage;
    }

    DecoderApi api;
    if (!export_only && !load_decoder_api(o.release10, api, error)) {
        message(error);
        return kExitUsage;
    }
    if (export_only && o.release10) {
        // The export reads no library; still report a missing release 1.0 library.
        if (!load_decoder_api(true, api, error)) {
            message(error);
            return kExitUsage;
        }
    }

    CodedFrameReader reader;
    if (!reader.open(o.input, error)) {
        message(error);
        return kExitUsage;
    }
    const std::string& in_name = reader.name();

    // The first frame tells the mode (unless --mode): byte 55, checked against the frame's
    // slice layout so that other files are not taken for coded frames.
    std::vector<uint8_t> first(kModeByteOffset + 1);
    // Reads just far enough to include the mode byte, as the frame size is unknown until the mode
    // is. These bytes are kept, since a pipe cannot be rewound.
    long long got = reader.read(first.data(), first.size(), error);
    if (got < 0) {
        message(error);
        return kExitUsage;
    }
    if (got == 0) {
        message(in_name + ": empty input, no coded frame");
        return kExitUsage;
    }
    if (got >= 9 && std::memcmp(first.data(), "YUV4MPEG2", 9) == 0) {
        message(in_name + ": is a YUV4MPEG2 (y4m) file, not a file of coded frames");
        return kExitUsage;
    }
    int mode = o.mode;
    if (!mode) {
        // Applies only when the mode has to be read from the input. With --mode, a short input
        // reaches the frame size check further down, which ends with status 1 and not 2.
        if (got < static_cast<long long>(first.size())) {
            message(in_name + ": " + plural(got, "byte") + ", too short for a coded frame");
            return kExitUsage;
        }
        const int byte = first[kModeByteOffset];
        // Only the mode bits are looked up, while the message shows the whole byte as it stands in
        // the file.
        if (!find_stream_info(byte & kModeBits)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            message(in_name + ": frame 0: mode byte (byte 55) is " + hex +
                    ", not a stream mode: not a file of coded frames? (--mode N decodes it anyway)");
            return kExitUsage;
        }
        mode = byte & kModeBits;
    }
    // The lookup cannot be null here: parse_options has checked a --mode value, and a mode taken
    // from the input was looked up just above.
    const StreamInfo& info = *find_stream_info(mode);
    const size_t frame_size = static_cast<size_t>(info.coded_frame_size);
    std::vector<uint8_t> frame(frame_size);
    std::memcpy(frame.data(), first.data(), static_cast<size_t>(got));
    // A first read that came back short already met the end of the input, so more is read only
    // after a full one.
    if (got == static_cast<long long>(first.size())) {
        const long long rest = reader.read(frame.data() + got, frame_size - static_cast<size_t>(got), error);
        if (rest < 0) {
            message(error);
            return kExitUsage;
        }
        got += rest;
    }
    if (got < static_cast<long long>(frame_size)) {
        message(in_name + ": " + plural(got, "byte") + ", less than one coded frame of mode " + std::to_string(mode) + " (" +
                std::to_string(frame_size) + " bytes)");
        // Status 1, because an input shorter than one frame counts as ending in a partial frame
        // and not as a usage error.
        return kExitFrameErrors;
    }
    // Left out when --mode is given, so that a user can insist on decoding a damaged or unusual
    // first frame.
    if (!o.mode && !looks_like_coded_frame(info, frame.data())) {
        message(in_name + ": frame 0 holds no IDR slice where a coded frame of mode " + std::to_string(mode) +
                " has its slices: not a file of coded frames? (--mode N decodes it anyway)");
        return kExitUsage;
    }

    // Frames to decode.
    long long total = -1;
    // Whole frames only: a file of two and a half frames gives 2. The total stays -1 for a pipe.
    if (reader.length() >= 0) total = reader.length() / static_cast<long long>(frame_size);
    long long index = 0;  // frame number in the input of the frame in `frame`
    bool have_frame = true;
    long long leftover = 0;
    // Returns false both at the end and on a read error; callers look at error to tell which. A
    // partial frame has by then overwritten the start of the buffer, so the buffer must not be
    // decoded after a false result.
    auto next_frame = [&]() -> bool {
        // Reads the next frame into `frame`; false at the end (leftover bytes counted) or on error.
        const long long n = reader.read(frame.data(), frame_size, error);
        if (n < 0) return false;
        if (n < static_cast<long long>(frame_size)) {
            leftover = n;
            return false;
        }
        return true;
    };
    if (o.skip > 0) {
        // The first frame is already read; pass over the others.
        const long long want = (o.skip - 1) * static_cast<long long>(frame_size);
        const long long passed = reader.skip(want, error);
        if (passed < 0) {
            message(error);
            return kExitUsage;
        }
        index = o.skip;
        // The input ended inside the skipped part, and index now becomes a count of whole frames
        // for the message below. With --skip 10 and three and a half frames passed, it is 1 + 3 =
        // 4, with half a frame left over.
        if (passed < want) {
            have_frame = false;
            leftover = passed % static_cast<long long>(frame_size);
            index = 1 + passed / static_cast<long long>(frame_size);
        } else {
            have_frame = next_frame();
            if (!have_frame && !error.empty()) {
                message(error);
                return kExitUsage;
            }
        }
    }
    if (!have_frame) {
        message(in_name + ": --skip " + std::to_string(o.skip) + " passes the end of the input (" +
                plural(index, "whole frame") + (leftover ? " and " + plural(leftover, "byte") : std::string()) + ")");
        return kExitUsage;
    }
    // Expected number of frames, used for the progress display and to limit the jobs; the loop
    // itself ends by --frames or the input. A total of 100 with --skip 20 gives 80, and --frames
    // 50 lowers that to 50. It stays -1 for a pipe without --frames.
    long long to_decode = total >= 0 ? std::max(0LL, total - o.skip) : -1;
    if (o.frames >= 0 && (to_decode < 0 || o.frames < to_decode)) to_decode = o.frames;

    // Presentation of the mode, or --rate.
    MuxerSettings settings;
    settings.rate_num = o.rate_num ? o.rate_num : info.rate_num;
    // Follows the test on rate_num, so numerator and denominator always come from the same source.
    settings.rate_den = o.rate_num ? o.rate_den : info.rate_den;
    settings.sar_num = info.sar_num;
    settings.sar_den = info.sar_den;
    settings.interlaced = info.interlaced;

    // Decoder instances.
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    // On 16 processors, no option gives 2 threads and then 16 / 2 = 8 jobs; --jobs 4 gives 16 / 4
    // = 4 threads; --threads 4 gives 4 jobs. Each quotient is kept at 1 or more.
    int threads = o.threads ? o.threads : (o.jobs ? std::max(1, std::min<int>(kMaxThreads, static_cast<int>(cpus) / o.jobs)) : kDefaultThreads);
    // More instances than processors / threads per instance do not pay (measured on 16
    // processors: 8 x 2 and 16 x 2 take the same time); each holds about 32 MB.
    int jobs = o.jobs ? o.jobs : std::max(1, std::min<int>(8, static_cast<int>(cpus) / threads));
    // A job without a frame would only cost memory. One is kept even for no frames, because the
    // picture size in the output header comes from a decoder.
    if (to_decode >= 0 && to_decode < jobs) jobs = static_cast<int>(std::max(1LL, to_decode));
    if (export_only) jobs = 0;

    // A reference into settings, so what is filled in below is also what the muxer sees in begin.
    PictureFormat& pf = settings.picture;
    std::vector<std::unique_ptr<Job>> pool;
    for (int j = 0; j < jobs; ++j) {
        auto job = std::make_unique<Job>();
        job->decoder = std::make_unique<Decoder>(api, mode, threads);
        if (!*job->decoder) {
            message("cannot open a decoder for mode " + std::to_string(mode) + " with " + plural(threads, "thread") + " (" +
                    api.path + "; the library needs a processor with SSE2)");
            return kExitUsage;
        }
        // Applied to each instance, as any of them may deliver the next picture. After a refusal
        // the getters supply the picture's own size for the message.
        if (o.width && api.SetPictureSize(job->decoder->handle(), o.width, o.height) != 0) {
            int w = 0, h = 0;
            api.GetPictureWidth(job->decoder->handle(), &w);
            api.GetPictureHeight(job->decoder->handle(), &h);
            usage_error("--size " + std::to_string(o.width) + "x" + std::to_string(o.height) + " is smaller than the picture (" +
                        std::to_string(w) + "x" + std::to_string(h) + "); the output can only be enlarged");
        }
        pool.push_back(std::move(job));
    }
    if (!pool.empty()) {
        int coded = 0;
        // One instance speaks for all, since they share mode and size. The size read here already
        // includes an enlargement by --size.
        api.GetPictureWidth(pool[0]->decoder->handle(), &pf.width);
        api.GetPictureHeight(pool[0]->decoder->handle(), &pf.height);
        api.GetCodedFrameSize(pool[0]->decoder->handle(), &coded);
        // DecodeAFrame gets a bare pointer without a length, so the buffers sized from the mode
        // table must agree with what the library expects.
        if (coded != info.coded_frame_size) {
            message(api.path + " reports a coded frame size of " + std::to_string(coded) + " bytes for mode " +
                    std::to_string(mode) + ", not " + std::to_string(info.coded_frame_size));
            return kExitUsage;
        }
        // y4m, and md5 / framemd5 without --format, get the y4m planes; raw, null and
        // checksums of a --format get the library's buffer as it is.
        pf.chroma_format_idc = info.chroma_format_idc;
        if (muxer->needs_planes() || (o.format < 0 && o.muxer != "raw" && o.muxer != "null")) {
            // True for 420 as well, because after the next check that request can only mean the
            // stream's own format. A 4:2:0 stream then becomes Planar10 at depth 10 and
            // Planar420p8 at depth 8; with 422 it becomes Planar422p10 or Planar422p8.
            const bool native = o.chroma != 422;
            if (o.chroma == 420 && info.chroma_format_idc != 1)
                usage_error(in_name + ": --chroma 420: mode " + std::to_string(mode) +
                            " is a 4:2:2 stream (the tool does not reduce chroma; --chroma native or 422)");
            // Release 1.0 has no planar10 output: its 10-bit planes come from YUY2.
            if (o.depth == 10 && native && !o.release10) pf.kind = PictureKind::Planar10, pf.library_format = TAVLIN_FORMAT_PLANAR10;
            else if (o.depth == 10) pf.kind = PictureKind::Planar422p10, pf.library_format = TAVLIN_FORMAT_YUY2;
            else if (native && info.chroma_format_idc == 1) pf.kind = PictureKind::Planar420p8, pf.library_format = TAVLIN_FORMAT_PLANAR;
            else pf.kind = PictureKind::Planar422p8, pf.library_format = TAVLIN_FORMAT_YUY2;
        } else {
            pf.kind = PictureKind::Library;
            pf.library_format = o.format >= 0 ? o.format : TAVLIN_FORMAT_YUY2;
        }
        pf.library_depth = o.depth;
        // Needs kind, format, depth, size and chroma format set first. For 1920x1080, Planar422p10
        // gives 1920 * 1080 * 4 = 8294400 bytes per picture, and Planar420p8 gives 2073600 + 2 *
        // 960 * 540 = 3110400.
        pf.compute_sizes();
        // The threads start last, once pf is final, because they read it through a reference
        // without a lock.
        for (auto& job : pool) {
            job->coded.resize(frame_size);
            job->library.assign(pf.library_size, 0);
            // Left empty when the muxer takes the library's buffer; collect makes the same choice
            // when it picks what to write.
            if (!pf.is_library_buffer()) job->picture.resize(pf.picture_size);
            job->thread = std::thread(run_job, std::cref(api), std::cref(pf), std::ref(*job));
        }
    }
    // May only run when no frame is queued or being decoded. A worker that finishes writes Done
    // over Stop and waits again, and the join would never return; this is why the loop after the
    // main one waits for busy jobs even after a failure.
    auto stop_jobs = [&] {
        for (auto& job : pool) {
            {
                std::lock_guard<std::mutex> lock(job->mutex);
                job->state = Job::Stop;
            }
            job->cv.notify_all();
            // The joinable test makes a second call harmless, as happens when closing or
            // committing fails after the jobs were stopped.
            if (job->thread.joinable()) job->thread.join();
        }
    };

    // Outputs.
    EsPresentation presentation;
    // Taken from settings, so the exported stream and a y4m header state the same rate and aspect,
    // including a --rate.
    presentation.rate_num = settings.rate_num;
    presentation.rate_den = settings.rate_den;
    presentation.sar_num = settings.sar_num;
    presentation.sar_den = settings.sar_den;
    presentation.top_field_first = info.interlaced;
    // Common way out for failures once the outputs may be open: stops the workers, removes what
    // was created and yields the exit status. The in-flight rule of stop_jobs holds for its
    // callers.
    auto fail_io = [&](const std::string& text) {
        message(text);
        stop_jobs();
        out_file.discard();
        h264_file.discard();
        return kExitUsage;
    };
    // An output that is not in use was never checked, and open then succeeds without doing
    // anything.
    if (!out_file.open(error) || !h264_file.open(error)) return fail_io(error);
    const std::string before_first = "before frame " + std::to_string(index);
    out_file.set_position(before_first);
    h264_file.set_position(before_first);
    if (!o.h264.empty()) {
        // Written once ahead of the slices, since a decoder needs the parameter sets before the
        // first picture.
        const std::vector<uint8_t> ps = write_parameter_sets(mode, &presentation);
        if (!h264_file.write(ps.data(), ps.size(), error)) return fail_io(error);
    }
    if (muxer && !muxer->begin(muxer->needs_file() ? &out_file : nullptr, settings, error)) return fail_io(error);

    // Decode: frame k goes to job k % jobs; a job's previous frame is written before it gets
    // the next one, so the output keeps the input's order.
    Progress progress(!o.quiet && isatty(2), to_decode);
    // An ordered map, so the summary lists the codes in ascending order.
    std::map<int, long long> errors_by_code;
    // sent counts frames handed to jobs and decoded those written; with several jobs, sent runs
    // ahead by up to the number of jobs.
    long long decoded = 0, failed = 0, sent = 0;
    std::vector<uint8_t> es;
    // Where a frame has an error, the library leaves the previous picture of its instance in
    // the macroblocks it could not decode. With several instances that picture would be of
    // another frame than the previous one, so a frame with an error is decoded again, in
    // order, on one more instance that holds the previous frame's picture: the output is then
    // the same whatever the number of jobs.
    std::unique_ptr<Decoder> replay;
    std::vector<uint8_t> replay_buffer, previous_coded(frame_size);
    // -2 and not -1, because frame 0 compares these with job.frame - 1, which is -1, and must find
    // no match.
    long long replay_at = -2, previous_index = -2;
    // If frame 5 was good and frame 6 fails, the extra instance decodes 5 and then 6. If 7 fails
    // as well, the instance already holds 6 and decodes only 7. Returns false only when the
    // instance cannot be set up.
    auto decode_again = [&](Job& job) -> bool {
        // Created at the first frame with an error, so an input without errors does not pay for
        // another instance.
        if (!replay) {
            replay = std::make_unique<Decoder>(api, mode, threads);
            if (!*replay || (o.width && api.SetPictureSize(replay->handle(), o.width, o.height) != 0)) return false;
            replay_buffer.assign(pf.library_size, 0);
        }
        auto decode = [&](uint8_t* coded) {
            return api.DecodeAFrame(replay->handle(), coded, replay_buffer.data(), pf.library_format, pf.library_depth) != 0
                       ? static_cast<int>(api.GetErrorCode(replay->handle()))
                       : 0;
        };
        // The previous frame had no error (it decodes every macroblock), or it had one and
        // was decoded here already.
        if (replay_at != job.frame - 1 && previous_index == job.frame - 1) decode(previous_coded.data());
        // Replaces the worker's result: the code reported and the picture written both come from
        // this second decode.
        job.error = decode(job.coded.data());
        replay_at = job.frame;
        job.library = replay_buffer;
        if (!pf.is_library_buffer()) pf.convert(job.library.data(), job.picture.data());
        return true;
    };
    // Waits for the job's frame, repairs it if needed, reports its error and writes it. Runs on
    // the main thread and must be called in input order, since both the output and the repair
    // depend on the previous frame. Returns false, with the reason in error, only when the run has
    // to stop; a frame with an error is not such a case.
    auto collect = [&](Job& job) -> bool {
        std::unique_lock<std::mutex> lock(job.mutex);
        job.cv.wait(lock, [&] { return job.state == Job::Done; });
        job.state = Job::Idle;
        lock.unlock();
        // Cleared before anything below can fail. The state is Idle by now, so a job still marked
        // busy would make the final loop wait for a Done that never comes.
        job.busy = false;
        // With a single job the instance has itself decoded the frame before, so nothing needs
        // repeating.
        if (job.error && jobs > 1 && !decode_again(job)) {
            error = "cannot open a decoder for mode " + std::to_string(mode);
            return false;
        }
        if (jobs > 1) {
            // Kept for each frame, good or bad, because it is not yet known whether the next one
            // fails. It is a copy because the job's mode byte is still read below.
            std::memcpy(previous_coded.data(), job.coded.data(), frame_size);
            previous_index = job.frame;
        }
        int code = job.error;
        std::string detail;
        const int frame_mode = job.coded[kModeByteOffset] & kModeBits;
        if (frame_mode != mode) {
            // The library reports this too (error 8); a build that does not is caught here.
            if (!code) code = TAVLIN_ERR_MODE_MISMATCH;
            detail = " (its mode byte says mode " + std::to_string(frame_mode) + ", the file is mode " + std::to_string(mode) + ")";
        }
        if (code) {
            ++failed;
            ++errors_by_code[code];
            progress.clear();
            message(in_name + ": frame " + std::to_string(job.frame) + ": error " + std::to_string(code) + ": " +
                    error_code_meaning(code) + detail);
        }
        const uint8_t* picture = pf.is_library_buffer() ? job.library.data() : job.picture.data();
        // Named in the text of a write error. Writing happens jobs frames behind reading, so the
        // number comes from the job and not from index.
        out_file.set_position("at frame " + std::to_string(job.frame));
        if (!muxer->write(picture, pf.picture_size, static_cast<long>(job.frame), error)) return false;
        ++decoded;
        progress.update(decoded);
        return true;
    };
    bool io_ok = true;
    // With --frames 0 the loop is skipped, but begin and end still run, so a y4m output holds its
    // header alone.
    while (have_frame && (o.frames < 0 || sent < o.frames)) {
        // Has to come before the swap below, which gives the frame's bytes away to a job.
        if (!o.h264.empty()) {
            es.clear();
            append_coded_frame(mode, frame.data(), frame_size, es, &presentation);
            h264_file.set_position("at frame " + std::to_string(index));
            if (!h264_file.write(es.data(), es.size(), error)) {
                io_ok = false;
                break;
            }
        }
        if (jobs) {
            // With 3 jobs, frame 3 of the run goes to job 0, whose frame 0 is collected and
            // written first. The oldest unwritten frame is therefore always the one waited for.
            Job& job = *pool[static_cast<size_t>(sent % jobs)];
            if (job.busy && !collect(job)) {
                io_ok = false;
                break;
            }
            // Hands over the bytes without copying. The buffer that comes back has the same size,
            // and its old content is overwritten by the next read. The worker is idle here, so no
            // lock is needed.
            std::swap(job.coded, frame);
            job.frame = index;
            job.busy = true;
            {
                std::lock_guard<std::mutex> lock(job.mutex);
                // Setting the state under the lock is what passes the buffer and frame number to
                // the worker, so both must be filled in before.
                job.state = Job::Queued;
            }
            job.cv.notify_all();
        } else {
            // Export alone has no jobs, so the frame counts as done once its slices are written.
            ++decoded;
            progress.update(decoded);
        }
        ++sent;
        // Stops before another read, so a limited run neither waits on a pipe for a frame it will
        // not use nor reports bytes beyond its limit.
        if (o.frames >= 0 && sent >= o.frames) break;
        have_frame = next_frame();
        if (!have_frame) {
            // An empty error means the input simply ended.
            io_ok = error.empty();
            break;
        }
        // Advanced only after a whole frame was read, so after the loop it is the number of the
        // last one, which the messages below name.
        ++index;
    }
    // The frames still in flight, in order.
    for (long long k = std::max(0LL, sent - jobs); jobs && k < sent; ++k) {
        // The range covers the last jobs frames sent: 10 sent with 4 jobs gives 6 to 9, and 2 sent
        // gives 0 and 1. Going up in k keeps the output in order.
        Job& job = *pool[static_cast<size_t>(k % jobs)];
        if (!job.busy) continue;
        if (io_ok) {
            if (!collect(job)) io_ok = false;
        } else {
            // After a failure nothing more is written, but the worker must still finish before
            // stop_jobs may run.
            std::unique_lock<std::mutex> lock(job.mutex);
            job.cv.wait(lock, [&] { return job.state == Job::Done; });
            job.state = Job::Idle;
            job.busy = false;
        }
    }
    progress.clear();
    if (!io_ok) return fail_io(error);
    const std::string after_last = "after frame " + std::to_string(index);
    out_file.set_position(after_last);
    h264_file.set_position(after_last);
    // Comes after the last picture and before the close, because the md5 muxer writes its only
    // line here.
    if (muxer && !muxer->end(error)) return fail_io(error);
    stop_jobs();
    // Both outputs are closed (a failure to close is a write error) before either is put in
    // place, so that a failed run replaces neither.
    if (!out_file.close(error) || !h264_file.close(error) || !out_file.commit(error) || !h264_file.commit(error))
        return fail_io(error);

    // When --frames ended the run, the rest of the input was not looked at, so a partial frame
    // there is neither reported nor counted in the exit status.
    const bool stopped_early = o.frames >= 0 && sent >= o.frames;
    if (!stopped_early && leftover > 0) {
        message(in_name + ": " + plural(leftover, "byte") + " left over after frame " + std::to_string(index) +
                ": not a whole coded frame of mode " + std::to_string(mode) + " (" + std::to_string(frame_size) + " bytes)");
    }
    if (!o.quiet) {
        const double t = progress.elapsed();
        char rate[64];
        std::snprintf(rate, sizeof rate, "%.2f s, %.1f fps", t, t > 0 ? decoded / t : 0.0);
        std::string text = in_name + ": mode " + std::to_string(mode) + " (" + std::to_string(info.width) + "x" +
                           std::to_string(info.height) + (info.interlaced ? " interlaced" : " progressive") +
                           (info.chroma_format_idc == 1 ? " 4:2:0" : " 4:2:2") + "): ";
        if (export_only) text += plural(decoded, "frame") + " exported to " + h264_file.name();
        else text += plural(decoded, "frame") + " decoded (" + rate + ", " + plural(jobs, "job") + " of " +
                     plural(threads, "thread") + "), " + std::to_string(failed) + " with errors";
        message(text);
        // Prints nothing when no frame had an error, as the map is then empty.
        for (const auto& [code, count] : errors_by_code)
            message("  error " + std::to_string(code) + " (" + error_code_meaning(code) + "): " + plural(count, "frame"));
    }
    // A frame with an error or a partial last frame gives status 1 although the outputs have been
    // put in place; --quiet does not change the status.
    return failed > 0 || (!stopped_early && leftover > 0) ? kExitFrameErrors : kExitOk;
}
