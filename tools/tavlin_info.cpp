// tavlin_info: describes files of coded frames without decoding them: the stream mode and
// what it implies (picture size, scan, entropy coder, frame rate), the number of frames, and
// per frame its ten slices (offset, size, first_mb_in_slice, slice QP) with any error that
// keeps the decoder from setting a slice up. Text, or JSON with --json.
//
// Exit status: 0 when every frame is well formed, 1 when a frame has a slice or mode error or
// a file ends in a partial frame, 2 for usage and input errors.
#include <getopt.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/stream_info.h"
#include "input/coded_frame_reader.h"
#include "input/slice_scan.h"

using namespace tavlin_tools;

namespace {

// The values rise with severity because main keeps the highest status over its files: one
// unreadable file gives 2 even when another only has frame errors.
constexpr int kExitOk = 0, kExitFrameErrors = 1, kExitUsage = 2;

void message(const std::string& text) { std::fprintf(stderr, "tavlin_info: %s\n", text.c_str()); }

// Must not return: the getopt switch in main has no break after its calls to bad, so returning
// would run on into the next case.
[[noreturn]] void bad(const std::string& text) {
    message(text);
    std::fprintf(stderr, "Try 'tavlin_info --help' for more information.\n");
    std::exit(kExitUsage);
}

void usage_text(FILE* f) {
    std::fprintf(f,
        "usage: tavlin_info [--json] [--mode N] [--frames N] [--summary] file...\n"
        "\n"
        "Describes files of coded frames ('-': standard input) without decoding them.\n"
        "\n"
        "  --json        one JSON object per file, one per line\n"
        "  --mode N      stream mode (default: byte 55 of the first frame)\n"
        "  --frames N    describe at most N frames per file\n"
        "  --summary     the file's properties only, no per-frame lines\n"
        "  -h, --help    this help\n"
        "\n"
        "Exit status: 0 every frame well formed; 1 a frame has a slice or mode error, or a file\n"
        "ends in a partial frame; 2 usage or input error.\n");
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// Two decimals, with a bare ".00" dropped: 30000/1001 gives "29.97", 25/1 gives "25.00" and then
// "25". The size test comes first because size() - 3 would wrap around on a shorter string.
std::string rate_text(const StreamInfo& s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(s.rate_num) / s.rate_den);
    std::string t = buf;
    if (t.size() > 3 && t.compare(t.size() - 3, 3, ".00") == 0) t.resize(t.size() - 3);
    return t;
}

struct Settings {
    bool json = false, summary = false;
    // 0 means no --mode was given, so describe takes the mode from the file itself.
    int mode = 0;
    // Negative means no limit. 0 is a real limit: the file's properties are printed but no frame
    // is examined.
    long long frames = -1;
};

// Describes one file; returns its exit status.
int describe(const std::string& path, const Settings& settings) {
    CodedFrameReader reader;
    std::string error;
    if (!reader.open(path, error)) {
        message(error);
        return kExitUsage;
    }
    const std::string& name = reader.name();
    // The frame size depends on the mode, so the first read stops right after the mode byte. The
    // rest of the frame is read once the size is known, which needs no seeking and so also works
    // on standard input.
    std::vector<uint8_t> frame(kModeByteOffset + 1);
    long long got = reader.read(frame.data(), frame.size(), error);
    if (got < 0) {
        message(error);
        return kExitUsage;
    }
    // Tested before the mode byte is looked at, and even with --mode, since byte 55 of such a file
    // is not a mode.
    if (got >= 9 && std::memcmp(frame.data(), "YUV4MPEG2", 9) == 0) {
        message(name + ": is a YUV4MPEG2 (y4m) file, not a file of coded frames");
        return kExitUsage;
    }
    int mode = settings.mode;
    // With --mode a short file is not turned away here; it goes on and is reported as leftover
    // bytes with status 1.
    if (!mode) {
        if (got < static_cast<long long>(frame.size())) {
            message(name + ": " + std::to_string(got) + " bytes, too short for a coded frame");
            return kExitUsage;
        }
        mode = frame[kModeByteOffset] & kModeBits;
        if (!find_stream_info(mode)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", frame[kModeByteOffset]);
            message(name + ": frame 0: mode byte (byte 55) is " + hex + ", not a stream mode (--mode N to read it anyway)");
            return kExitUsage;
        }
    }
    // The pointer is not null here: a mode from the file was looked up just above, and main
    // rejects a --mode value that has no entry.
    const StreamInfo& info = *find_stream_info(mode);
    const size_t size = static_cast<size_t>(info.coded_frame_size);
    // resize keeps the bytes already read, so the next read continues directly behind them.
    frame.resize(size);
    // A shorter first read means the input has ended, so there is nothing more to fetch.
    // Afterwards got counts all bytes of the first frame, as it does for later frames.
    if (got == kModeByteOffset + 1) {
        const long long rest = reader.read(frame.data() + got, size - static_cast<size_t>(got), error);
        if (rest < 0) {
            message(error);
            return kExitUsage;
        }
        got += rest;
    }

    const char* scan = info.interlaced ? "interlaced" : "progressive";
    const char* chroma = info.chroma_format_idc == 1 ? "4:2:0" : "4:2:2";
    const char* coder = info.cabac ? "CABAC" : "CAVLC";
    std::string head;
    if (settings.json) {
        head = "{\"file\":" + json_string(name) + ",\"mode\":" + std::to_string(mode) +
               ",\"width\":" + std::to_string(info.width) + ",\"height\":" + std::to_string(info.height) +
               ",\"scan\":\"" + scan + "\",\"chroma\":\"" + chroma + "\",\"entropy_coder\":\"" + coder +
               "\",\"frame_rate\":\"" + std::to_string(info.rate_num) + "/" + std::to_string(info.rate_den) +
               "\",\"sample_aspect\":\"" + std::to_string(info.sar_num) + ":" + std::to_string(info.sar_den) +
               "\",\"coded_frame_size\":" + std::to_string(info.coded_frame_size);
        std::fputs(head.c_str(), stdout);
        // The JSON object is written in pieces: it stays open here, the loop adds the frames, and
        // the code after the loop closes the array, then adds the totals and the final brace.
        if (!settings.summary) std::fputs(",\"frames\":[", stdout);
    } else {
        std::printf("%s: mode %d, %dx%d %s, %s, %s, %s fps (%d/%d), sample aspect %d:%d, coded frame %d bytes\n",
                    name.c_str(), mode, info.width, info.height, scan, chroma, coder, rate_text(info).c_str(),
                    info.rate_num, info.rate_den, info.sar_num, info.sar_den, info.coded_frame_size);
    }

    long long count = 0, bad_frames = 0;
    long long leftover = 0;
    // Each pass needs a whole frame in the buffer; a short read ends the loop and leaves its
    // length in got for the leftover check.
    while (got == static_cast<long long>(size) && (settings.frames < 0 || count < settings.frames)) {
        std::vector<std::string> frame_errors;
        // A differing mode byte is only recorded as an error. The frame is still read with the
        // size and layout of the file's mode.
        const int frame_mode = frame[kModeByteOffset] & kModeBits;
        if (frame_mode != mode) frame_errors.push_back("mode byte says mode " + std::to_string(frame_mode));
        const std::vector<SliceLocation> slices = locate_slices(info, frame.data());
        if (static_cast<int>(slices.size()) != kSlicesPerFrame)
            frame_errors.push_back(std::to_string(slices.size()) + " slices found, 10 expected");
        // Slice errors found below also set this. In JSON they appear in the slice's own "error"
        // field, so a frame with an empty "errors" list can still count as bad.
        bool bad = !frame_errors.empty();
        std::string out;
        if (settings.json) {
            out = count ? "," : "";
            out += "{\"frame\":";
            out += std::to_string(count);
            out += ",\"errors\":[";
            for (size_t i = 0; i < frame_errors.size(); ++i) {
                if (i) out += ',';
                out += json_string(frame_errors[i]);
            }
            out += "],\"slices\":[";
        } else {
            out = "  frame " + std::to_string(count) + ":";
            for (const std::string& e : frame_errors) out += " error: " + e + ";";
            out += "\n";
        }
        for (size_t i = 0; i < slices.size(); ++i) {
            const SliceHeader h = read_slice_header(info, frame.data(), slices[i], static_cast<int>(i));
            if (!h.error.empty()) bad = true;
            // The offset printed is start_code itself, but the size leaves out the 4 bytes there:
            // start_code 512 and end 10512 give 10512 - 512 - 4 = 9996.
            const int32_t nal_size = slices[i].end - slices[i].start_code - 4;
            if (settings.json) {
                out += std::string(i ? "," : "") + "{\"offset\":" + std::to_string(slices[i].start_code) +
                       ",\"size\":" + std::to_string(nal_size) + ",\"first_mb_in_slice\":" + std::to_string(h.first_mb_in_slice) +
                       ",\"slice_qp\":" + std::to_string(h.slice_qp) +
                       ",\"error\":" + (h.error.empty() ? std::string("null") : json_string(h.error)) + "}";
            } else {
                // The fixed text takes 57 characters, the index at most 20 and four 32-bit numbers
                // at most 11 each, 121 in all. The error text has no such bound, so it is appended
                // to the string instead.
                char line[160];
                std::snprintf(line, sizeof line, "    slice %zu: offset %d, size %d, first_mb_in_slice %d, slice QP %d", i,
                              slices[i].start_code, nal_size, h.first_mb_in_slice, h.slice_qp);
                out += line;
                if (!h.error.empty()) out += ", error: " + h.error;
                out += "\n";
            }
        }
        if (settings.json) out += "]}";
        // With --summary the text is dropped only here, because the slices must still be checked
        // for the error count and the exit status.
        if (!settings.summary) std::fputs(out.c_str(), stdout);
        if (bad) ++bad_frames;
        ++count;
        // Leaves before the next read, so that no input beyond the requested frames is consumed or
        // waited for.
        if (settings.frames >= 0 && count >= settings.frames) break;
        got = reader.read(frame.data(), size, error);
        if (got < 0) {
            message(error);
            return kExitUsage;
        }
    }
    // Matters for --frames 0, where the loop never runs and got may be short: a partial first
    // frame is then not reported. After the break above, got still equals size.
    const bool limited = settings.frames >= 0 && count >= settings.frames;
    if (!limited && got > 0 && got < static_cast<long long>(size)) leftover = got;
    if (settings.json) {
        if (!settings.summary) std::fputs("]", stdout);
        std::printf(",\"frame_count\":%lld,\"frames_with_errors\":%lld,\"trailing_bytes\":%lld}\n", count, bad_frames, leftover);
    } else {
        std::printf("  %lld frame%s, %lld with errors", count, count == 1 ? "" : "s", bad_frames);
        if (leftover) std::printf(", %lld bytes left over (not a whole coded frame)", leftover);
        std::printf("\n");
    }
    const std::string frame_text = "a whole coded frame of mode " + std::to_string(mode) + " (" + std::to_string(size) + " bytes)";
    // Goes to stderr in both output forms, so stdout holds nothing but the description. Frames
    // count from 0, so the last whole one is count - 1.
    if (leftover && count == 0)
        message(name + ": " + std::to_string(leftover) + " bytes, less than " + frame_text);
    else if (leftover)
        message(name + ": " + std::to_string(leftover) + " bytes left over after frame " + std::to_string(count - 1) +
                ": not " + frame_text);
    return bad_frames || leftover ? kExitFrameErrors : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // Starting at 256 keeps these codes clear of the character values getopt_long also returns,
    // such as 'h', ':' and '?'.
    enum { kJson = 256, kMode, kFrames, kSummary };
    static const option long_options[] = {{"json", no_argument, nullptr, kJson},
                                          {"mode", required_argument, nullptr, kMode},
                                          {"frames", required_argument, nullptr, kFrames},
                                          {"summary", no_argument, nullptr, kSummary},
                                          {"help", no_argument, nullptr, 'h'},
                                          {nullptr, 0, nullptr, 0}};
    Settings settings;
    // Silences getopt's own messages so that bad words them all. The leading ':' in the option
    // string makes a missing value come back as ':' instead of '?'.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":h", long_options, nullptr)) != -1) {
        long long value = 0;
        std::string error;
        switch (c) {
        case kJson: settings.json = true; break;
        case kSummary: settings.summary = true; break;
        case kMode:
            // The order matters: value is looked up only after the parse has succeeded. Numbers
            // within 1 to 63 that have no stream mode, such as 5, fail the second test.
            if (!parse_whole_number("--mode", optarg, 1, 63, value, error) || !find_stream_info(static_cast<int>(value)))
                bad(std::string("invalid value '") + optarg + "' for --mode: expected 1, 2, 3, 4, 8, 9, 33, 34, 35, 36, 40 or 41");
            settings.mode = static_cast<int>(value);
            break;
        case kFrames:
            if (!parse_whole_number("--frames", optarg, 0, LLONG_MAX, value, error)) bad(error);
            settings.frames = value;
            break;
        case 'h': usage_text(stdout); return kExitOk;
        case ':': bad(std::string("option '") + argv[optind - 1] + "' needs a value");
        default: bad(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    if (optind >= argc) bad("no input file");
    int status = kExitOk;
    // A failing file does not stop the run. Statuses of 1, 2 and 0 for three files give 2.
    for (int i = optind; i < argc; ++i) status = std::max(status, describe(argv[i], settings));
    return status;
}
