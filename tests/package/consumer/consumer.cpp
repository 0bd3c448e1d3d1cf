// A C++ host of the installed library: the same decode as the C host, through the header's
// C++ view (fixed enumeration base, the exported class).
#include <TavlinDecoder.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <vector>

// Reads the file named by its one argument, decodes it as a single frame and prints one line with
// the version, size, result and byte sum. The type must be known before the decoder opens, and the
// queried sizes before the decode, since they guard the input length and size the output. UYVY
// 8-bit takes two bytes per pixel, so 1920x1080 needs 4147200. Exit codes 2 to 5 name the step
// that stopped; otherwise the decode result is returned.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> frame((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CompressionType type{};
    if (frame.size() < 64 || TavlinGetStype(frame.data(), &type) != 0) return 3;
    void* decoder = TavlinOpenDecoder(type, 2);
    if (!decoder) return 4;
    int size = 0, width = 0, height = 0, major = 0, minor = 0;
    TavlinGetCodedFrameSize(decoder, &size);
    TavlinGetPictureWidth(decoder, &width);
    TavlinGetPictureHeight(decoder, &height);
    TavlinGetDecoderVersion(decoder, &major, &minor);
    if (static_cast<size_t>(size) > frame.size()) return 5;
    std::vector<unsigned char> out(static_cast<size_t>(width) * height * 2);
    const int rc = TavlinDecodeAFrame(decoder, frame.data(), out.data(), TAVLIN_FORMAT_UYVY, 8);
    const unsigned long sum = std::accumulate(out.begin(), out.end(), 0ul);
    CTavlinDecoder unused;
    unused = CTavlinDecoder();
    std::printf("c++: release %d.%d mode %d %dx%d decode %d error %d sum %lu\n", major, minor, static_cast<int>(type), width,
                height, rc, static_cast<int>(TavlinGetErrorCode(decoder)), sum);
    TavlinCloseDecoder(decoder);
    return rc;
}
