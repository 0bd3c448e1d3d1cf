// libFuzzer target: one slice NAL unit of fuzzed content inside an otherwise valid coded
// frame of a fuzzed stream mode, decoded in a fuzzed output format.
//
// Input: byte 0 selects the stream mode, byte 1 the output format and depth (bits 0..1, bit
// 4) and the release (bit 5: release 1.0, else release 1.1), byte 2 the
// slice index (0..9) at which the fuzzed slice sits; the rest is the slice NAL unit from its
// header byte on. The other slices are copies of a minimal valid slice that ends at once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/lifecycle.h"
#include "api/release.h"
#include "common/cpu_features.h"
#include "modes.h"
#include "TavlinDecoder.h"

namespace {

struct Decoders {
    void* handles[2][kAllModes.size()] = {};  // [release 1.0][mode]
    ~Decoders() {
        for (auto& row : handles)
            for (void* h : row)
                if (h) TavlinCloseDecoder(h);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Decoders decoders;
    if (size < 4) return 0;
    const size_t mode_index = data[0] % kAllModes.size();
    const int mode = kAllModes[mode_index];
    const bool r10 = (data[1] & 0x20) != 0;
    void*& h = decoders.handles[r10][mode_index];
    if (!h) h = open_decoder_instance(mode, 3, detect_cpu_features(), r10 ? release_1_0() : release_1_1());
    if (!h) return 0;
    int frame_size = 0, width = 0, height = 0;
    TavlinGetCodedFrameSize(h, &frame_size);
    TavlinGetPictureWidth(h, &width);
    TavlinGetPictureHeight(h, &height);
    const int format = data[1] % 4;
    const int depth = (data[1] & 0x10) ? 8 : 10;
    const int slot = data[2] % 10;
    const uint8_t* nal = data + 3;
    const size_t nal_size = size - 3;

    std::vector<uint8_t> frame(static_cast<size_t>(frame_size), 0);
    frame[55] = static_cast<uint8_t>(mode);
    size_t p = mode_is_mbaff(mode) ? 9216 : 5120;
    const size_t room = (static_cast<size_t>(frame_size) - 256 - p) / 10;
    for (int k = 0; k < 10; ++k) {
        uint8_t* s = frame.data() + p + k * room;
        s[3] = 1;
        if (k == slot) {
            std::memcpy(s + 4, nal, nal_size < room - 4 ? nal_size : room - 4);
        } else {
            s[4] = 0x65;  // IDR slice, first_mb_in_slice 0 ... as fuzzed bits would give
            s[5] = 0x88;
        }
    }
    static std::vector<uint8_t> out;
    out.assign(static_cast<size_t>(width) * height * 4, 0);
    TavlinDecodeAFrame(h, frame.data(), out.data(), format, depth);
    TavlinGetErrorCode(h);
    return 0;
}
