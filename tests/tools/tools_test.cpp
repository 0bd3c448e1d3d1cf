// The command-line tools driven as a user drives them: command lines, files, pipes, exit
// status and messages. The bundled sample (two frames of mode 40) serves every case that
// needs real coded frames; the corpus adds the raw formats and checksums of every output kind
// against its manifest, and a 1080i frame's presentation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"

namespace {

// The tool and sample locations come from the build. The tests change directory before running a
// command, so these paths have to be absolute.
const std::string kDecode = TAVLIN_DECODE_TOOL;
const std::string kInfo = TAVLIN_INFO_TOOL;
const std::string kSample = std::string(TAVLIN_SAMPLES_DIR) + "/sample_720p_422.bin";
constexpr size_t kSampleFrameSize = 236032;  // mode 40
constexpr int kSampleWidth = 1280, kSampleHeight = 720;

// A file that cannot be opened reads as empty, so a missing output shows up as a failed comparison
// in the caller.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces an existing file of that name.
void write_bytes(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// True for directories as well as files.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct Result {
    // Stays -1 when the command did not exit normally, for example when a signal ended it, so it
    // cannot be mistaken for an exit status.
    int status = -1;
    std::vector<uint8_t> out;
    std::string err;
};

// A scratch directory per test; commands run in it through the shell.
class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X characters, so this has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/tavlin_tools_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs `command` (after cd into the scratch directory) with standard input from `input`
    // when given; returns the exit status, standard output and standard error.
    Result run(const std::string& command, const std::string& input = "") const {
        // The captured streams live in the scratch directory under dotted names, out of the way of
        // the files a test creates.
        const std::string out = path(".stdout"), err = path(".stderr");
        // exec redirects the standard input of the shell itself, which the command then inherits.
        // The output redirections are appended at the end, so in a pipeline they apply to its last
        // command, and the earlier ones keep the shell's own streams.
        const std::string cmd = "cd '" + dir_ + "' && exec <" + (input.empty() ? std::string("/dev/null") : "'" + input + "'") +
                                " && " + command + " >'" + out + "' 2>'" + err + "'";
        const int rc = std::system(cmd.c_str());
        Result r;
        // system() returns a wait status, not the exit code, so it has to be unpacked. In a
        // pipeline the code is that of the last command.
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = read_bytes(out);
        r.err = text(read_bytes(err));
        return r;
    }

    std::string dir_;
};

// The sample with one change per frame applied by `edit`.
std::vector<uint8_t> sample_frames(int copies = 1) {
    // Joins copies of the two-frame sample end to end: the default gives two frames, copies = 4
    // gives eight.
    const std::vector<uint8_t> one = read_bytes(kSample);
    std::vector<uint8_t> all;
    for (int i = 0; i < copies; ++i) all.insert(all.end(), one.begin(), one.end());
    return all;
}

// Offset of the n-th slice start code of the frame at `frame` (scan from byte 5120).
size_t slice_start(const std::vector<uint8_t>& data, size_t frame, int n) {
    // n counts from 0 and goes down only when a start code matches, as it is tested last: for n =
    // 2 the third match is returned. The result is an offset into data, not into the frame, and
    // data must hold the whole frame.
    for (size_t p = frame + 5120; p + 4 < frame + kSampleFrameSize; ++p)
        if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 0 && data[p + 3] == 1 && n-- == 0) return p;
    // 0 means not found; a real match lies at 5120 or later.
    return 0;
}

// Six bytes for the FRAME line, then 10-bit 4:2:2 in 16-bit samples: two bytes of luma and two of
// chroma per pixel. At 1280x720 that is 3686400 + 6 bytes.
size_t y4m_frame_bytes(int width, int height) { return 6 + static_cast<size_t>(width) * height * 4; }

// Looks at no more than 200 bytes, enough for a stream header, so that a large picture is not
// copied. Without a newline the whole stretch is returned.
std::string first_line(const std::vector<uint8_t>& bytes) {
    const std::string s(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 200));
    return s.substr(0, s.find('\n'));
}

TEST_F(Tools, RefusesBadCommandLinesWithStatus2AndAReason) {
    write_bytes(path("in.bin"), sample_frames());
    write_bytes(path("exists.y4m"), {1, 2, 3});
    write_bytes(path("clip.y4m"), std::vector<uint8_t>{'Y', 'U', 'V', '4', 'M', 'P', 'E', 'G', '2', ' ', 'W', '1', '2', '8', '0'});
    std::vector<uint8_t> noise(300000);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
    noise[55] = 0x3F;  // not a stream mode
    write_bytes(path("noise.bin"), noise);
    noise[55] = 4;  // a stream mode, but no slices where mode 4 has them
    write_bytes(path("noise4.bin"), noise);

    const struct {
        std::string args, message;
    } cases[] = {
        {"in.bin in.bin", "over the input in.bin"},
        {"--h264 x.y4m in.bin x.y4m", "twice"},
        {"in.bin exists.y4m", "exists.y4m already exists (use -y"},
        {"-n abc in.bin o.y4m", "invalid value 'abc' for --frames"},
        {"--frames -1 in.bin o.y4m", "invalid value '-1' for --frames: expected a whole number, 0 or more"},
        {"--rate 30/0 in.bin o.y4m", "invalid value '30/0' for --rate: expected N or N/D"},
        {"--rate 30/ in.bin o.y4m", "invalid value '30/' for --rate"},
        {"--size 20000x720 in.bin o.y4m", "invalid value '20000x720' for --size: expected each side at most 16384"},
        {"--size 1920x in.bin o.y4m", "invalid value '1920x' for --size: expected WIDTHxHEIGHT"},
        {"-t 0 in.bin o.y4m", "invalid value '0' for --threads: expected a whole number from 1 to 10"},
        {"-t 1000 in.bin o.y4m", "invalid value '1000' for --threads"},
        {"--jobs 0 in.bin o.y4m", "invalid value '0' for --jobs"},
        {"--mode 5 in.bin o.y4m", "invalid value '5' for --mode"},
        {"--depth 9 in.bin o.y4m", "for --depth"},
        {"--format rgb in.bin o.yuv", "for --format"},
        {"--format planar10 --depth 8 in.bin o.yuv", "--format planar10 is 10-bit only"},
        {"--format planar10 --release10 in.bin o.yuv", "--format planar10 needs release 1.1"},
        {"--chroma 444 in.bin o.y4m", "invalid value '444' for --chroma: expected native, 420 or 422"},
        {"--chroma 420 in.bin o.y4m", "in.bin: --chroma 420: mode 40 is a 4:2:2 stream"},
        {"--chroma 420 --release10 in.bin o.y4m", "--chroma 420 at depth 10 needs release 1.1"},
        {"--chroma 422 --format yuy2 in.bin --muxer md5 -o o.y4m", "--chroma applies to the y4m planes"},
        {"--size 640x360 in.bin o.y4m", "smaller than the picture (1280x720)"},
        {"in.bin o.mp4", "cannot tell the muxer"},
        {"--muxer avi in.bin o.y4m", "unknown muxer 'avi'"},
        {"in.bin", "no output file"},
        {"", "no input file"},
        {"--bogus in.bin o.y4m", "unknown option '--bogus'"},
        {"in.bin o.y4m extra", "unexpected argument 'extra'"},
        {"missing.bin o.y4m", "cannot open missing.bin: No such file or directory"},
        {". o.y4m", "cannot read .: Is a directory"},
        {"clip.y4m o.y4m", "clip.y4m: is a YUV4MPEG2 (y4m) file"},
        {"noise.bin o.y4m", "noise.bin: frame 0: mode byte (byte 55) is 0x3F, not a stream mode"},
        {"noise4.bin o.y4m", "noise4.bin: frame 0 holds no IDR slice"},
        {"--skip 5 in.bin o.y4m", "--skip 5 passes the end of the input (2 whole frames)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(kDecode + " " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(exists(path("o.y4m")));
    }
    EXPECT_EQ(read_bytes(path("in.bin")), sample_frames());  // never written over
    EXPECT_EQ(read_bytes(path("exists.y4m")).size(), 3u);
}

// Messages of both tools beyond the command line: each names the file, and the frame or the
// limit it is about.
TEST_F(Tools, MessagesNameTheFileAndTheFrame) {
    write_bytes(path("in.bin"), sample_frames());
    std::vector<uint8_t> half = sample_frames();
    half.resize(kSampleFrameSize / 2);
    write_bytes(path("half.bin"), half);
    write_bytes(path("clip.y4m"), std::vector<uint8_t>{'Y', 'U', 'V', '4', 'M', 'P', 'E', 'G', '2', ' ', 'W', '1', '2', '8', '0'});
    const struct {
        std::string command;
        int status;
        std::string message;
    } cases[] = {
        {kInfo + " half.bin", 1, "half.bin: 118016 bytes, less than a whole coded frame of mode 40 (236032 bytes)"},
        {kInfo + " clip.y4m", 2, "clip.y4m: is a YUV4MPEG2 (y4m) file, not a file of coded frames"},
        {kInfo + " --frames -1 in.bin", 2, "invalid value '-1' for --frames: expected a whole number, 0 or more"},
        {kInfo + " --mode 40x in.bin", 2, "invalid value '40x' for --mode"},
        {"{ " + kDecode + " -q in.bin - >/dev/full; }", 2, "cannot write standard output before frame 0: No space left on device"},
        {kDecode + " -q --muxer raw in.bin -o /dev/full", 2, "cannot write /dev/full at frame 0: No space left on device"},
        {kDecode + " -q --skip 1 --muxer raw in.bin -o /dev/full", 2, "cannot write /dev/full at frame 1:"},
        {kDecode + " -q --muxer md5 in.bin -o /dev/full", 2, "cannot write /dev/full after frame 1:"},
        {kDecode + " -q --h264 /dev/full in.bin", 2, "cannot write /dev/full before frame 0:"},
        // The reader stops after 100 bytes, within frame 1's picture: the pipe breaks there
        // (the status is the reader's).
        {"{ { " + kDecode + " -q --skip 1 in.bin - 2>&3 | head -c 100 >/dev/null; } 3>&2; }", 0,
         "cannot write standard output at frame 1: Broken pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = run(c.command);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// A run that stops with status 2 leaves every file that existed as it was and no file of its
// own: outputs are checked before any is created, and an existing file that is overwritten is
// written under a temporary name and renamed over it only when the run ends.
TEST_F(Tools, AStoppedRunLeavesEveryFileAsItWas) {
    write_bytes(path("in.bin"), sample_frames());
    const std::vector<uint8_t> old_y4m = {'o', 'l', 'd'}, old_264 = {'e', 'x'};
    write_bytes(path("ex.264"), old_264);
    ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
    auto listing = [&] { return text(run("ls -A").out); };
    const struct {
        bool out_exists;
        std::string args, message;
    } cases[] = {
        {false, "in.bin out.y4m --h264 ex.264", "ex.264 already exists (use -y to overwrite it)"},
        {true, "-y in.bin out.y4m --h264 missing/ex.264", "cannot create missing/ex.264: No such file or directory"},
        {false, "in.bin out.y4m --h264 missing/ex.264", "cannot create missing/ex.264: No such file or directory"},
        {true, "-y in.bin out.y4m --h264 dir", "cannot create dir: Is a directory"},
        // Both outputs open, the run stops at the first write.
        {true, "-y in.bin out.y4m --h264 /dev/full", "cannot write /dev/full before frame 0"},
        {false, "in.bin out.y4m --h264 /dev/full", "cannot write /dev/full before frame 0"},
        // The replacement of ex.264 has frame 0 in it when standard output fails.
        {false, "-y in.bin --h264 ex.264 - >/dev/full", "cannot write standard output before frame 0"},
        {true, "-y in.bin --h264 ex.264 --muxer raw -o /dev/full", "cannot write /dev/full at frame 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::remove(path("out.y4m").c_str());
        if (c.out_exists) write_bytes(path("out.y4m"), old_y4m);
        const std::string before = listing();
        const Result r = run("{ " + kDecode + " -q " + c.args + "; }");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(listing(), before);  // no temporary file left, no new file
        EXPECT_EQ(read_bytes(path("ex.264")), old_264);
        if (c.out_exists) EXPECT_EQ(read_bytes(path("out.y4m")), old_y4m);
    }

    // A run stopped by a signal while it writes: the temporary file goes, the file stays.
    write_bytes(path("out.y4m"), old_y4m);
    const std::string before = listing();
    // (`true;` ends the list run() starts, so that `&` puts only the pipeline in the background;
    // the input stays open until the tool is gone, while the file `feeding` exists.)
    const Result killed = run("true; { touch feeding; { cat in.bin; while [ -e feeding ]; do sleep 0.05; done; } | " + kDecode +
                              " -q -y - out.y4m & pid=$!; for i in $(seq 200); do ls -A | grep -q '^\\.out\\.y4m\\.' && break; "
                              "sleep 0.05; done; kill -TERM $pid; rm feeding; wait $pid; echo $?; }");
    EXPECT_EQ(text(killed.out), "143\n") << killed.err;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read_bytes(path("out.y4m")), old_y4m);

    // A run that ends replaces the file, keeping its permissions.
    ASSERT_EQ(chmod(path("out.y4m").c_str(), 0640), 0);
    const Result ok = run(kDecode + " -q -y in.bin out.y4m");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read_bytes(path("out.y4m")).size(), first_line(read_bytes(path("out.y4m"))).size() + 1 +
                                                       2 * y4m_frame_bytes(kSampleWidth, kSampleHeight));
    struct stat st;
    ASSERT_EQ(stat(path("out.y4m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A y4m stream: the header's fields and the frames' bytes (planes of W x H and CW x CH).
struct Y4m {
    int width = 0, height = 0;
    std::string colorspace;
    std::vector<std::vector<uint8_t>> frames;
    std::string error;
};

Y4m parse_y4m(const std::vector<uint8_t>& bytes) {
    Y4m y;
    const std::string header = first_line(bytes);
    std::istringstream fields(header);
    std::string f;
    fields >> f;
    if (f != "YUV4MPEG2") return y.error = "not y4m: " + header, y;
    while (fields >> f) {
        if (f[0] == 'W') y.width = std::atoi(f.c_str() + 1);
        if (f[0] == 'H') y.height = std::atoi(f.c_str() + 1);
        if (f[0] == 'C') y.colorspace = f.substr(1);
    }
    const size_t w = static_cast<size_t>(y.width), h = static_cast<size_t>(y.height);
    size_t chroma = 0;
    if (y.colorspace == "420p10") chroma = ((w + 1) / 2) * ((h + 1) / 2);
    else if (y.colorspace == "422p10") chroma = ((w + 1) / 2) * h;
    else return y.error = "colour space " + y.colorspace, y;
    const size_t frame_bytes = 2 * (w * h + 2 * chroma);
    size_t at = header.size() + 1;
    while (at < bytes.size()) {
        const auto eol = std::find(bytes.begin() + static_cast<long>(at), bytes.end(), '\n');
        if (std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 5) != "FRAME" ||
            eol == bytes.end() || static_cast<size_t>(bytes.end() - eol) - 1 < frame_bytes)
            return y.error = "bad frame at byte " + std::to_string(at), y;
        at = static_cast<size_t>(eol - bytes.begin()) + 1;
        y.frames.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + frame_bytes));
        at += frame_bytes;
    }
    return y;
}

// The default y4m is the decoded picture: frame by frame the planes ffmpeg decodes from the
// H.264 export of the same frames, in 4:2:0 and 4:2:2, interlaced and progressive, with the
// 1080 rows of the picture (the export's cropping) out of the 1088 coded.
TEST_F(Tools, Y4mEqualsFfmpegsDecodeOfTheExport) {
    SKIP_WITHOUT_CORPUS();
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
    const struct {
        const char* file;
        const char* pix_fmt;
        int width, height;
    } cases[] = {{"m01_forest.bin", "yuv420p10le", 1440, 1080},
                 {"m09_mandel.bin", "yuv420p10le", 960, 720},
                 {"m33_mandel.bin", "yuv422p10le", 1920, 1080},
                 {"m40_testsrc2.bin", "yuv422p10le", 1280, 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Result r = run(kDecode + " -q -y '" + corpus::directory() + "/" + c.file + "' ours.y4m --h264 ours.264");
        ASSERT_EQ(r.status, 0) << r.err;
        // ffmpeg writes 10-bit y4m only with -strict -1 (its y4m header then adds an XYSCSS field).
        const Result f = run(std::string("ffmpeg -nostdin -v error -i ours.264 -strict -1 -f yuv4mpegpipe -pix_fmt ") +
                             c.pix_fmt + " -y theirs.y4m");
        ASSERT_EQ(f.status, 0) << f.err;
        const Y4m ours = parse_y4m(read_bytes(path("ours.y4m"))), theirs = parse_y4m(read_bytes(path("theirs.y4m")));
        ASSERT_EQ(ours.error, "");
        ASSERT_EQ(theirs.error, "");
        EXPECT_EQ(ours.width, c.width);
        EXPECT_EQ(ours.height, c.height);
        EXPECT_EQ(ours.width, theirs.width);
        EXPECT_EQ(ours.height, theirs.height);
        EXPECT_EQ(ours.colorspace, theirs.colorspace);
        ASSERT_EQ(ours.frames.size(), 2u);
        ASSERT_EQ(theirs.frames.size(), 2u);
        for (size_t k = 0; k < 2; ++k) EXPECT_TRUE(ours.frames[k] == theirs.frames[k]) << "frame " << k;
    }
}

// --format planar10 is format 4 as the library writes it: for the 720-line modes (no rows
// beyond the picture) exactly the corpus's reference planes, Y, Cb, Cr; framemd5 hashes it.
TEST_F(Tools, Planar10IsTheReferencePlanes) {
    SKIP_WITHOUT_CORPUS();
    for (const char* file : {"m08_forest.bin", "m41_bars.bin"}) {
        SCOPED_TRACE(file);
        const bool is_420 = file[2] == '8';
        const size_t w = is_420 ? 960 : 1280, h = 720, luma = w * h * 2, chroma = (w / 2) * (is_420 ? h / 2 : h) * 2;
        const Result r = run(kDecode + " -q --format planar10 '" + corpus::directory() + "/" + file + "' --muxer raw -o -");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out.size(), 2 * (luma + 2 * chroma));
        for (int k = 0; k < 2; ++k) {
            const uint8_t* f = r.out.data() + static_cast<size_t>(k) * (luma + 2 * chroma);
            EXPECT_EQ(md5_hex(f, luma), corpus::manifest_md5(file, k, "y16"));
            EXPECT_EQ(md5_hex(f + luma, chroma), corpus::manifest_md5(file, k, "cb16"));
            EXPECT_EQ(md5_hex(f + luma + chroma, chroma), corpus::manifest_md5(file, k, "cr16"));
        }
        // framemd5 of the format, as of the others.
        const Result m = run(kDecode + " -q --format planar10 '" + corpus::directory() + "/" + file + "' --muxer framemd5 -o -");
        EXPECT_NE(text(m.out).find("#format planar10 depth 10 " + std::to_string(w) + "x720\n"), std::string::npos) << text(m.out);
        EXPECT_NE(text(m.out).find("\n1, " + std::to_string(luma + 2 * chroma) + ", " +
                                   md5_hex(r.out.data() + luma + 2 * chroma, luma + 2 * chroma) + "\n"),
                  std::string::npos) << text(m.out);
    }
}

// With --size the y4m planes are W x H and CW x CH of the output size, odd sizes included;
// the picture sits in their top-left corner and the rest stays as the tool supplied it (zero).
TEST_F(Tools, Y4mOfAnEnlargedOutputHoldsThePictureTopLeft) {
    struct Case {
        std::string input;
        int width, height, out_width, out_height;
        bool is_420;
    };
    std::vector<Case> cases = {{kSample, 1280, 720, 1283, 723, false}};
    if (!corpus::directory().empty()) cases.push_back({corpus::directory() + "/m03_bars.bin", 1440, 1080, 1441, 1091, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Result plain = run(kDecode + " -q --frames 1 '" + c.input + "' -o -");
        const Result big = run(kDecode + " -q --frames 1 --size " + std::to_string(c.out_width) + "x" +
                               std::to_string(c.out_height) + " '" + c.input + "' -o -");
        ASSERT_EQ(big.status, 0) << big.err;
        const Y4m a = parse_y4m(plain.out), b = parse_y4m(big.out);
        ASSERT_EQ(b.error, "");
        EXPECT_EQ(b.width, c.out_width);
        EXPECT_EQ(b.height, c.out_height);
        EXPECT_EQ(b.colorspace, c.is_420 ? "420p10" : "422p10");
        ASSERT_EQ(a.frames.size(), 1u);
        ASSERT_EQ(b.frames.size(), 1u);
        // Plane by plane: (width, height) of the picture and of the output.
        const size_t cw = static_cast<size_t>((c.width + 1) / 2), ch = static_cast<size_t>(c.is_420 ? (c.height + 1) / 2 : c.height);
        const size_t ocw = static_cast<size_t>((c.out_width + 1) / 2),
                     och = static_cast<size_t>(c.is_420 ? (c.out_height + 1) / 2 : c.out_height);
        const size_t planes[3][4] = {{static_cast<size_t>(c.width), static_cast<size_t>(c.height),
                                      static_cast<size_t>(c.out_width), static_cast<size_t>(c.out_height)},
                                     {cw, ch, ocw, och},
                                     {cw, ch, ocw, och}};
        const uint8_t* pa = a.frames[0].data();
        const uint8_t* pb = b.frames[0].data();
        size_t wrong = 0, nonzero = 0;
        for (const auto& p : planes) {
            for (size_t r = 0; r < p[3]; ++r)
                for (size_t i = 0; i < p[2] * 2; ++i) {
                    const uint8_t v = pb[r * p[2] * 2 + i];
                    if (r < p[1] && i < p[0] * 2) wrong += v != pa[r * p[0] * 2 + i];
                    else nonzero += v != 0;
                }
            pa += p[0] * p[1] * 2;
            pb += p[2] * p[3] * 2;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(nonzero, 0u);
    }
}

TEST_F(Tools, HelpAndVersionExitZero) {
    const Result help = run(kDecode + " --help");
    EXPECT_EQ(help.status, 0);
    // Looked for in standard output: help that was asked for is a result, not an error message.
    EXPECT_NE(text(help.out).find("--jobs"), std::string::npos);
    const Result version = run(kDecode + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(text(version.out).find("release 1.1 (20071214_JPN)"), std::string::npos) << text(version.out);
}

TEST_F(Tools, Release10LoadsTheOtherLibraryOrSaysItIsMissing) {
    write_bytes(path("in.bin"), sample_frames());
    const Result r = run(kDecode + " --release10 in.bin o.y4m");
    // The build decides which branch runs. Without a release 1.0 library the option must be
    // refused with a reason; with one, the decode must succeed and the version text must name that
    // release.
    if (std::string(TAVLIN_RELEASE10_LIBRARY).empty()) {
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("libTavlin.so.1 is not available"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        const Result v = run(kDecode + " --release10 --version");
        EXPECT_NE(text(v.out).find("release 1.0"), std::string::npos) << text(v.out);
    }
}

TEST_F(Tools, Y4mCarriesSizeRateAspectAndFieldOrderOfTheMode) {
    // One frame per mode: zeros, the mode byte and one IDR slice start code. It decodes with
    // errors (exit 1) but the stream header depends only on the mode.
    const struct {
        int mode, size;
        const char* header10;
        const char* header8;
    } cases[] = {
        {1, 232448, "W1440 H1080 F30000:1001 It A4:3 C420p10", "C420mpeg2"},
        {2, 280576, "W1440 H1080 F25:1 It A4:3 C420p10", "C420mpeg2"},
        {3, 232448, "W1440 H1080 F30000:1001 Ip A4:3 C420p10", "C420mpeg2"},
        {4, 280576, "W1440 H1080 F25:1 Ip A4:3", "C420mpeg2"},
        {8, 116224, "W960 H720 F60000:1001 Ip A4:3", "C420mpeg2"},
        {9, 140288, "W960 H720 F50:1 Ip A4:3", "C420mpeg2"},
        {33, 472064, "W1920 H1080 F30000:1001 It A1:1 C422p10", "C422"},
        {34, 568320, "W1920 H1080 F25:1 It A1:1", "C422"},
        {35, 472064, "W1920 H1080 F30000:1001 Ip A1:1", "C422"},
        {36, 568320, "W1920 H1080 F25:1 Ip A1:1", "C422"},
        {40, 236032, "W1280 H720 F60000:1001 Ip A1:1", "C422"},
        {41, 284160, "W1280 H720 F50:1 Ip A1:1", "C422"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        std::vector<uint8_t> frame(static_cast<size_t>(c.size), 0);
        frame[55] = static_cast<uint8_t>(c.mode);
        const size_t scan = c.mode % 32 <= 2 ? 9216 : 5120;
        frame[scan + 3] = 1;
        frame[scan + 4] = 0x65;
        write_bytes(path("f.bin"), frame);
        Result r = run(kDecode + " -q -y f.bin o.y4m");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(first_line(read_bytes(path("o.y4m"))).find(c.header10), std::string::npos) << first_line(read_bytes(path("o.y4m")));
        r = run(kDecode + " -q -y --depth 8 f.bin o.y4m");
        EXPECT_NE(first_line(read_bytes(path("o.y4m"))).find(std::string(" ") + c.header8), std::string::npos);
        r = run(kDecode + " -q -y --rate 24000/1001 f.bin o.y4m");
        EXPECT_NE(first_line(read_bytes(path("o.y4m"))).find(" F24000:1001 "), std::string::npos);
        if (c.mode > 9) continue;
        // For 4:2:0 streams the library's 4:2:2 output on request, the only 10-bit planes of
        // release 1.0.
        r = run(kDecode + " -q -y --chroma 422 f.bin o.y4m");
        EXPECT_NE(first_line(read_bytes(path("o.y4m"))).find(" C422p10"), std::string::npos);
        if (c.mode == 8 && !std::string(TAVLIN_RELEASE10_LIBRARY).empty()) {
            r = run(kDecode + " -q -y --release10 f.bin o.y4m");
            EXPECT_NE(first_line(read_bytes(path("o.y4m"))).find(" C422p10"), std::string::npos);
        }
    }
}

TEST_F(Tools, DamagedFrameExits1AndIsStillWritten) {
    std::vector<uint8_t> data = sample_frames();
    // The offset of 4 steps over the start code to the NAL header byte. Slices count from 0, so
    // this is the fourth one.
    data[slice_start(data, 0, 3) + 4] = 0x61;  // slice 3 of frame 0: nal_unit_type 1, not IDR
    write_bytes(path("bad.bin"), data);
    const Result r = run(kDecode + " bad.bin o.y4m");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.bin: frame 0: error 10: slice structure"), std::string::npos) << r.err;
    // The damage must stay within its frame: frame 1 is decoded without a report.
    EXPECT_EQ(r.err.find("frame 1: error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 frames decoded"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("error 10 (slice structure: slice count, slice NAL header or read overrun): 1 frame"), std::string::npos);
    const std::vector<uint8_t> y4m = read_bytes(path("o.y4m"));
    // Header line, its newline and two full frames. The damaged frame keeps its place in the
    // output, so later frames do not move up.
    EXPECT_EQ(y4m.size(), first_line(y4m).size() + 1 + 2 * y4m_frame_bytes(kSampleWidth, kSampleHeight));

    // A frame of another mode in the file: error 8, named with the mode its byte gives.
    data = sample_frames();
    // Byte 55 of the second frame. The first frame has already fixed the mode of the file, so the
    // frame size used to split it stays that of mode 40.
    data[kSampleFrameSize + 55] = 41;
    write_bytes(path("mixed.bin"), data);
    const Result m = run(kDecode + " -q mixed.bin --muxer null");
    EXPECT_EQ(m.status, 1);
    EXPECT_NE(m.err.find("mixed.bin: frame 1: error 8: the coded frame carries another stream mode (its mode byte says mode 41, the file is mode 40)"),
              std::string::npos) << m.err;
}

TEST_F(Tools, TrailingPartialFrameIsReportedWithItsByteCount) {
    std::vector<uint8_t> data = sample_frames();
    data.resize(data.size() + 1000, 7);
    write_bytes(path("partial.bin"), data);
    const Result r = run(kDecode + " -q partial.bin o.y4m");
    // The two whole frames are fine, yet the exit status must show that input was left over.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("partial.bin: 1000 bytes left over after frame 1: not a whole coded frame of mode 40 (236032 bytes)"),
              std::string::npos) << r.err;
    const std::vector<uint8_t> y4m = read_bytes(path("o.y4m"));
    // The leftover bytes add nothing to the output, not even a partial frame.
    EXPECT_EQ(y4m.size(), first_line(y4m).size() + 1 + 2 * y4m_frame_bytes(kSampleWidth, kSampleHeight));

    // Less than one frame: no output at all (no header-only file).
    data.resize(5000);
    write_bytes(path("short.bin"), data);
    const Result s = run(kDecode + " short.bin o2.y4m");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("short.bin: 5000 bytes, less than one coded frame of mode 40"), std::string::npos) << s.err;
    EXPECT_FALSE(exists(path("o2.y4m")));

    // The info tool has to report the same leftover in the same file, with the same status.
    const Result info = run(kInfo + " partial.bin");
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.err.find("1000 bytes left over after frame 1"), std::string::npos) << info.err;
}

TEST_F(Tools, StandardInputToStandardOutputInAnyOptionOrder) {
    write_bytes(path("in.bin"), sample_frames());
    // A plain file to file run gives the bytes that the piped runs are compared with.
    const Result file = run(kDecode + " -q in.bin o.y4m");
    ASSERT_EQ(file.status, 0) << file.err;
    const std::vector<uint8_t> expected = read_bytes(path("o.y4m"));
    // Positional names, named options and a mix of both, with the quiet option before, after and
    // between them.
    for (const std::string& args : {std::string("-q - -"), std::string("-o - -i - -q"), std::string("- --quiet -o -")}) {
        SCOPED_TRACE(args);
        // The decoder ends the pipeline, so the captured output and status are its own.
        const Result r = run("cat in.bin | " + kDecode + " " + args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == expected);
    }
    // A pipe has no length: frames still come one at a time, and a partial one is still seen.
    const Result partial = run("(cat in.bin; head -c 10 in.bin) | " + kDecode + " -q - --muxer null");
    // The ten extra bytes from head follow two whole frames, so the end of the pipe falls inside a
    // third.
    EXPECT_EQ(partial.status, 1);
    EXPECT_NE(partial.err.find("standard input: 10 bytes left over after frame 1"), std::string::npos) << partial.err;
}

TEST_F(Tools, JobsGiveTheSameBytesAsOneJob) {
    // Nine frames with a damaged one in the middle: order, errors and bytes must not depend
    // on how many instances decode at once.
    std::vector<uint8_t> data = sample_frames(4);
    data.insert(data.end(), data.begin(), data.begin() + static_cast<long>(kSampleFrameSize));
    // Flips the bits of one byte 16 bytes past the NAL header of slice 7 in frame 5. The exclusive
    // or guarantees a changed value whatever the sample holds there.
    data[slice_start(data, 5 * kSampleFrameSize, 7) + 20] ^= 0xFF;
    write_bytes(path("nine.bin"), data);
    // The reference run: one job and one thread. The checksum output has a line per frame, which
    // shows a swapped order as well as changed bytes.
    const Result one = run(kDecode + " -q -j 1 -t 1 nine.bin --muxer framemd5 -o -");
    ASSERT_EQ(one.out.empty(), false);
    // Two header lines, then one line for each of the nine frames, the damaged one included.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 2 + 9);
    // From fewer jobs than frames, through exactly as many, to more than there are. The thread
    // count differs from the reference as well.
    for (const std::string& jobs : {"2", "4", "9", "16"}) {
        SCOPED_TRACE("jobs " + jobs);
        const Result r = run(kDecode + " -q -t 2 -j " + jobs + " nine.bin --muxer framemd5 -o -");
        EXPECT_EQ(r.status, one.status);
        EXPECT_EQ(text(r.out), text(one.out));
        // The messages must match to the byte, so errors have to come out in frame order and not
        // in the order in which the jobs finish.
        EXPECT_EQ(r.err, one.err);
    }
    const Result y4m1 = run(kDecode + " -q -j 1 nine.bin -o -");
    const Result y4m3 = run(kDecode + " -q -j 3 nine.bin -o -");
    // Compares the picture data itself, through the y4m writer this time.
    EXPECT_TRUE(y4m1.out == y4m3.out);
}

TEST_F(Tools, SkipAndFramesSelectFramesByTheirNumber) {
    write_bytes(path("in.bin"), sample_frames(2));  // frames 0..3
    const Result all = run(kDecode + " -q in.bin --muxer framemd5 -o -");
    const Result some = run(kDecode + " -q --skip 1 --frames 2 in.bin --muxer framemd5 -o -");
    ASSERT_EQ(all.status, 0);
    std::vector<std::string> all_lines, some_lines;
    std::istringstream a(text(all.out)), s(text(some.out));
    for (std::string l; std::getline(a, l);) all_lines.push_back(l);
    for (std::string l; std::getline(s, l);) some_lines.push_back(l);
    // Two header lines come before the frame lines, so four frames make six lines and the two
    // selected ones make four.
    ASSERT_EQ(all_lines.size(), 6u);
    ASSERT_EQ(some_lines.size(), 4u);
    EXPECT_EQ(some_lines[2], all_lines[3]);
    EXPECT_EQ(some_lines[3], all_lines[4]);
    // The frame number counts from the start of the input and does not restart at 0 after the
    // skip.
    EXPECT_EQ(some_lines[2].substr(0, 3), "1, ");
}

TEST_F(Tools, H264ExportCarriesAspectTimingAndFieldOrder) {
    if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe not installed";
    struct Case {
        // Fields in the order ffprobe prints them, which is not the order of the request below:
        // the field order comes before the frame rate. The value tt means interlaced with the top
        // field first.
        std::string input, expected;
    };
    std::vector<Case> cases = {{kSample, "1280|720|1:1|progressive|60000/1001"}};
    // The bundled sample is progressive with square pixels. Interlaced and 4:3 cases need the
    // corpus and are left out when it is not there.
    if (!corpus::directory().empty()) {
        cases.push_back({corpus::directory() + "/m01_bars.bin", "1440|1080|4:3|tt|30000/1001"});
        cases.push_back({corpus::directory() + "/m34_bars.bin", "1920|1080|1:1|tt|25/1"});
        cases.push_back({corpus::directory() + "/m09_bars.bin", "960|720|4:3|progressive|50/1"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Result e = run(kDecode + " -q -y --h264 o.264 '" + c.input + "'");
        ASSERT_EQ(e.status, 0) << e.err;
        const Result p = run("ffprobe -v error -select_streams v -show_entries "
                          "stream=width,height,sample_aspect_ratio,r_frame_rate,field_order -of compact=p=0:nk=1 o.264");
        std::string got = text(p.out);
        // Keeps the first line without its newline, so the comparison is with one stream entry.
        got = got.substr(0, got.find('\n'));
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(Tools, InfoListsTheSlicesOfEveryFrame) {
    std::vector<uint8_t> data = sample_frames();
    data[slice_start(data, kSampleFrameSize, 4) + 4] = 0x61;  // frame 1, slice 4: not IDR
    write_bytes(path("in.bin"), data);
    const Result r = run(kInfo + " in.bin");
    // One bad slice is enough for a failing status, though the listing still covers both frames.
    EXPECT_EQ(r.status, 1);
    const std::string out = text(r.out);
    EXPECT_NE(out.find("in.bin: mode 40, 1280x720 progressive, 4:2:2, CAVLC, 59.94 fps (60000/1001), sample aspect 1:1, "
                       "coded frame 236032 bytes"),
              std::string::npos) << out;
    EXPECT_NE(out.find("slice 9: offset "), std::string::npos);
    // 1280x720 is 80 * 45 = 3600 macroblocks. Ten slices take 360 each, so slice 9 starts at 9 *
    // 360 = 3240.
    EXPECT_NE(out.find("first_mb_in_slice 3240, slice QP "), std::string::npos);
    EXPECT_NE(out.find("error: nal_unit_type 1 is not an IDR slice"), std::string::npos);
    EXPECT_NE(out.find("2 frames, 1 with errors"), std::string::npos);
    const Result j = run(kInfo + " --json " + kSample);
    EXPECT_EQ(j.status, 0);
    const std::string json = text(j.out);
    EXPECT_NE(json.find("\"mode\":40,\"width\":1280,\"height\":720,\"scan\":\"progressive\""), std::string::npos) << json;
    // The closing brace is part of the text, so these totals must end their object.
    EXPECT_NE(json.find("\"frame_count\":2,\"frames_with_errors\":0,\"trailing_bytes\":0}"), std::string::npos);
    // The JSON form is one line, closed by a single newline.
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1);
}

// Every raw format and depth, and the md5 and framemd5 muxers over them, against the corpus
// manifest's md5 of the library's output buffer.
TEST_F(Tools, RawFormatsAndChecksumsMatchTheCorpusManifest) {
    SKIP_WITHOUT_CORPUS();
    const struct {
        const char* args;
        const char* kind;
    } formats[] = {
        {"--format yuy2 --depth 10", "yuy2_10"}, {"--format uyvy --depth 10", "uyvy_10"},
        {"--format v216", "v216"},               {"--format yuy2 --depth 8", "yuy2_8"},
        {"--format uyvy --depth 8", "uyvy_8"},   {"--format planar --depth 8", "planar"},
    };
    for (const char* file : {"m01_mandel.bin", "m08_forest.bin", "m33_testsrc2.bin", "m41_bars.bin"}) {
        const std::string in = corpus::directory() + "/" + file;
        for (const auto& f : formats) {
            SCOPED_TRACE(std::string(file) + " " + f.kind);
            // The manifest is looked up by file, frame number and output kind.
            const std::string& md5_0 = corpus::manifest_md5(file, 0, f.kind);
            const std::string& md5_1 = corpus::manifest_md5(file, 1, f.kind);
            // Stops here when the manifest has no entry, before an empty digest is compared with
            // real ones.
            ASSERT_FALSE(md5_0.empty());
            // raw: exactly the bytes of the library's buffer, frame after frame.
            Result r = run(kDecode + " -q -y " + f.args + " '" + in + "' o.yuv");
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<uint8_t> raw = read_bytes(path("o.yuv"));
            // The input holds two frames of equal output size, so the halves of the file are
            // frames 0 and 1.
            ASSERT_EQ(raw.size() % 2, 0u);
            EXPECT_EQ(md5_hex(raw.data(), raw.size() / 2), md5_0);
            EXPECT_EQ(md5_hex(raw.data() + raw.size() / 2, raw.size() / 2), md5_1);
            // md5: one digest over all output; over one frame it is the manifest's.
            r = run(kDecode + " -q --frames 1 " + f.args + " '" + in + "' --muxer md5 -o -");
            EXPECT_EQ(text(r.out), md5_0 + "\n");
            // Without --frames the digest runs over both frames in sequence, which matches neither
            // manifest entry. It is therefore compared with a digest of the raw file.
            r = run(kDecode + " -q " + f.args + " '" + in + "' --muxer md5 -o -");
            EXPECT_EQ(text(r.out), md5_hex(raw.data(), raw.size()) + "\n");
            // framemd5: one line per frame.
            r = run(kDecode + " -q " + f.args + " '" + in + "' --muxer framemd5 -o -");
            const std::string lines = text(r.out);
            // The newline in front ties the match to the start of a line: frame number, size in
            // bytes and digest have to fill the line completely.
            EXPECT_NE(lines.find("\n0, " + std::to_string(raw.size() / 2) + ", " + md5_0 + "\n"), std::string::npos) << lines;
            EXPECT_NE(lines.find("\n1, " + std::to_string(raw.size() / 2) + ", " + md5_1 + "\n"), std::string::npos) << lines;
        }
    }
}

// --release10 loads the release 1.0 library, whose packed output the manifest gives too.
TEST_F(Tools, Release10OutputMatchesItsManifestEntries) {
    SKIP_WITHOUT_CORPUS();
    if (std::string(TAVLIN_RELEASE10_LIBRARY).empty()) GTEST_SKIP() << "the release 1.0 library is not built";
    const struct {
        const char* args;
        // The packed kinds have entries of their own for this release. The planar kind uses the
        // same entry as the test above, so both libraries must give equal planar bytes.
        const char* kind;
    } formats[] = {{"--format yuy2 --depth 10", "r10_yuy2_10"}, {"--format uyvy --depth 8", "r10_uyvy_8"},
                   {"--format v216", "r10_v216"},             {"--format planar", "planar"}};
    for (const char* file : {"m02_bars.bin", "m34_forest.bin"})
        for (const auto& f : formats) {
            SCOPED_TRACE(std::string(file) + " " + f.kind);
            const Result r = run(kDecode + " -q --release10 " + f.args + " '" + corpus::directory() + "/" + file +
                                 "' --muxer framemd5 -o -");
            EXPECT_EQ(r.status, 0) << r.err;
            // Checks the second frame of the file. The separator in front and the newline behind
            // make the digest match as a whole field at the end of a line.
            EXPECT_NE(text(r.out).find(", " + corpus::manifest_md5(file, 1, f.kind) + "\n"), std::string::npos);
        }
}

// The y4m planes are the library's output: by default format 4 as it is; with --chroma 422
// YUY2 10-bit rearranged into Y, Cb, Cr; at depth 8 the planar format with its chroma planes
// swapped into Cb, Cr order.
TEST_F(Tools, Y4mPlanesComeFromThePublicOutputFormats) {
    SKIP_WITHOUT_CORPUS();
    const std::string in = corpus::directory() + "/m02_forest.bin";
    const Result exact = run(kDecode + " -q --frames 1 '" + in + "' -o -");
    const Result planar10 = run(kDecode + " -q --frames 1 --format planar10 '" + in + "' --muxer raw -o -");
    ASSERT_EQ(exact.status, 0) << exact.err;
    ASSERT_EQ(planar10.out.size(), 2u * (1440 * 1080 + 2 * 720 * 540));
    const size_t exact_header = first_line(exact.out).size() + 1 + 6;
    EXPECT_TRUE(std::vector<uint8_t>(exact.out.begin() + static_cast<long>(exact_header), exact.out.end()) == planar10.out);

    const Result y10 = run(kDecode + " -q --frames 1 --chroma 422 '" + in + "' -o -");
    const Result yuy2 = run(kDecode + " -q --frames 1 --format yuy2 --depth 10 '" + in + "' --muxer raw -o -");
    ASSERT_EQ(y10.status, 0);
    const size_t w = 1440, h = 1080;
    const size_t header = first_line(y10.out).size() + 1 + 6;
    ASSERT_EQ(y10.out.size(), header + w * h * 4);
    for (size_t r : {size_t(0), size_t(539), h - 1})
        for (size_t i : {size_t(0), size_t(100), w / 2 - 1}) {
            const uint8_t* src = yuy2.out.data() + (r * w + 2 * i) * 4;  // 8 bytes per pixel pair
            const uint8_t* y = y10.out.data() + header;
            EXPECT_EQ(std::memcmp(y + (r * w + 2 * i) * 2, src, 2), 0);
            EXPECT_EQ(std::memcmp(y + (r * w + 2 * i + 1) * 2, src + 4, 2), 0);
            EXPECT_EQ(std::memcmp(y + w * h * 2 + (r * w / 2 + i) * 2, src + 2, 2), 0);
            EXPECT_EQ(std::memcmp(y + w * h * 3 + (r * w / 2 + i) * 2, src + 6, 2), 0);
        }
    const Result y8 = run(kDecode + " -q --frames 1 --depth 8 '" + in + "' -o -");
    const Result planar = run(kDecode + " -q --frames 1 --format planar '" + in + "' --muxer raw -o -");
    const size_t header8 = first_line(y8.out).size() + 1 + 6;
    ASSERT_EQ(y8.out.size(), header8 + w * h * 3 / 2);
    const size_t c = (w / 2) * (h / 2);
    const uint8_t* p = planar.out.data();
    const uint8_t* q = y8.out.data() + header8;
    EXPECT_EQ(std::memcmp(q, p, w * h), 0);
    EXPECT_EQ(std::memcmp(q + w * h, p + w * h + c, c), 0);  // Cb: the planar buffer's third plane
    EXPECT_EQ(std::memcmp(q + w * h + c, p + w * h, c), 0);  // Cr: its second plane
}

}  // namespace
