// tavlin_decode: decodes a file of coded frames into a .y4m file with 10-bit samples
// (4:2:2 for the 4:2:2 stream modes, 4:2:0 for the 4:2:0 modes), straight from the
// decoder's reconstructed planes. With --h264 it also (or only) exports the frames as a
// standard H.264 elementary stream that any H.264 decoder can play.
//
// -r 1.0 decodes with release 1.0 (the Tavlin library) instead of release 1.1, for comparing
// the two.
//
//   tavlin_decode [-r 1.0|1.1] [-t threads] [-n max_frames] [--h264 out.264] input.bin [output.y4m]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/decoder_instance.h"
#include "api/lifecycle.h"
#include "api/release.h"
#include "common/cpu_features.h"
#include "h264_es_writer.h"
#include "tables/stream_modes.h"
#include "TavlinDecoder.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tavlin_decode [-r 1.0|1.1] [-t threads] [-n max_frames] [--h264 out.264] input.bin [output.y4m]\n"
                 "       (output.y4m is required unless --h264 is given)\n");
    return 2;
}

bool read_file(const char* path, std::vector<unsigned char>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// Writes rows 0..height-1 of a 16-bit plane as little-endian samples.
bool write_plane(FILE* f, const uint16_t* plane, int stride, int width, int height) {
    for (int y = 0; y < height; ++y)
        if (std::fwrite(plane + static_cast<size_t>(y) * stride, 2, static_cast<size_t>(width), f) != static_cast<size_t>(width))
            return false;
    return true;
}

// Writes the first `frames` coded frames as an H.264 elementary stream.
bool export_h264(const char* path, CompressionType type, const std::vector<unsigned char>& data, long frames) {
    const size_t frame_size = static_cast<size_t>(find_stream_mode(type)->coded_frame_size);
    const std::vector<uint8_t> es = write_elementary_stream(type, data.data(), static_cast<size_t>(frames) * frame_size);
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "tavlin_decode: cannot write %s\n", path);
        return false;
    }
    const bool ok = std::fwrite(es.data(), 1, es.size(), f) == es.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "tavlin_decode: write error on %s\n", path);
        return false;
    }
    std::fprintf(stderr, "tavlin_decode: %ld frame(s) of mode %d exported to %s\n", frames, static_cast<int>(type), path);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 4;
    const Release* release = &release_1_1();
    long max_frames = -1;
    const char* h264_output = nullptr;
    int argi = 1;
    for (; argi < argc && argv[argi][0] == '-'; ++argi) {
        if (!std::strcmp(argv[argi], "-t") && argi + 1 < argc) threads = std::atoi(argv[++argi]);
        else if (!std::strcmp(argv[argi], "-r") && argi + 1 < argc) {
            const char* r = argv[++argi];
            if (!std::strcmp(r, "1.0")) release = &release_1_0();
            else if (!std::strcmp(r, "1.1")) release = &release_1_1();
            else return usage();
        }
        else if (!std::strcmp(argv[argi], "-n") && argi + 1 < argc) max_frames = std::atol(argv[++argi]);
        else if (!std::strcmp(argv[argi], "--h264") && argi + 1 < argc) h264_output = argv[++argi];
        else return usage();
    }
    const int positional = argc - argi;
    if (positional != 2 && !(positional == 1 && h264_output)) return usage();
    const char* input = argv[argi];
    const char* output = positional == 2 ? argv[argi + 1] : nullptr;

    std::vector<unsigned char> data;
    if (!read_file(input, data) || data.size() < 64) {
        std::fprintf(stderr, "tavlin_decode: cannot read %s\n", input);
        return 1;
    }
    CompressionType type;
    if (TavlinGetStype(data.data(), &type) != 0) {
        std::fprintf(stderr, "tavlin_decode: %s: unknown stream mode\n", input);
        return 1;
    }
    if (h264_output) {
        const long available = static_cast<long>(data.size() / static_cast<size_t>(find_stream_mode(type)->coded_frame_size));
        const long frames = max_frames >= 0 && max_frames < available ? max_frames : available;
        if (!export_h264(h264_output, type, data, frames)) return 1;
        if (!output) return 0;
    }
    void* handle = open_decoder_instance(type, threads, detect_cpu_features(), *release);
    if (!handle) {
        std::fprintf(stderr, "tavlin_decode: cannot open a decoder for mode %d\n", static_cast<int>(type));
        return 1;
    }
    int frame_size = 0, width = 0, height = 0;
    TavlinGetCodedFrameSize(handle, &frame_size);
    TavlinGetPictureWidth(handle, &width);
    TavlinGetPictureHeight(handle, &height);
    const auto* inst = static_cast<const DecoderInstance*>(handle);
    const bool is_422 = inst->mode->chroma_format_idc == 2;

    FILE* out = std::fopen(output, "wb");
    if (!out) {
        std::fprintf(stderr, "tavlin_decode: cannot write %s\n", output);
        TavlinCloseDecoder(handle);
        return 1;
    }
    std::fprintf(out, "YUV4MPEG2 W%d H%d F30000:1001 %s A1:1 %s\n", width, height,
                 inst->mode->frame_mbs_only_flag ? "Ip" : "It", is_422 ? "C422p10" : "C420p10");

    std::vector<unsigned char> packed(static_cast<size_t>(width) * height * 4);
    const long frames = static_cast<long>(data.size() / static_cast<size_t>(frame_size));
    long decoded = 0, failed = 0;
    int status = 0;
    for (long k = 0; k < frames && (max_frames < 0 || k < max_frames); ++k) {
        unsigned char* frame = data.data() + static_cast<size_t>(k) * frame_size;
        if (TavlinDecodeAFrame(handle, frame, packed.data(), 3, 10) != 0) {
            ++failed;
            std::fprintf(stderr, "tavlin_decode: frame %ld: error %d\n", k, static_cast<int>(TavlinGetErrorCode(handle)));
        }
        const PicturePlanes* pic = &inst->picture;
        const int chroma_rows = is_422 ? height : height / 2;
        std::fputs("FRAME\n", out);
        if (!write_plane(out, pic->y16, inst->geometry.luma_width, width, height) ||
            !write_plane(out, pic->cb16, inst->geometry.chroma_width, width / 2, chroma_rows) ||
            !write_plane(out, pic->cr16, inst->geometry.chroma_width, width / 2, chroma_rows)) {
            std::fprintf(stderr, "tavlin_decode: write error on %s\n", output);
            status = 1;
            break;
        }
        ++decoded;
    }
    if (std::fclose(out) != 0) status = 1;
    TavlinCloseDecoder(handle);
    std::fprintf(stderr, "tavlin_decode: %ld frame(s) of mode %d written to %s (%ld with errors)\n", decoded,
                 static_cast<int>(type), output, failed);
    return status;
}
