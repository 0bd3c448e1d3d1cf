#include "decode_util.h"

#include <zlib.h>

#include "corpus.h"

namespace testutil {

size_t output_size(const DecoderInstance* inst, int format, int bit_depth) {
    const size_t w = static_cast<size_t>(inst->geometry.output_width), h = static_cast<size_t>(inst->geometry.output_height);
    if (format == 2) return w * h + (w / 2) * h / 2 + (w / 2) * (h / 2);  // Cb starts (W/2)*H/2 after Cr
    if (format == 4) {
        const size_t ch = inst->mode->chroma_format_idc == 2 ? h : (h + 1) / 2;
        return 2 * (w * h + 2 * ((w + 1) / 2) * ch);
    }
    if (format == 3 || bit_depth == 10) return w * h * 4;
    return w * h * 2;
}

std::string plane_md5(const uint16_t* plane, int width, int height) {
    // Samples are little-endian in memory on x86, as in the manifest.
    return md5_hex(plane, static_cast<size_t>(width) * height * 2);
}

std::vector<uint32_t> mb_crcs(const DecoderInstance* inst) {
    const PicturePlanes* pic = &inst->picture;
    const int w = inst->mode->PicWidthInMbs, h = inst->mode->FrameHeightInMbs;
    const int mbh_c = inst->mode->MbHeightC;
    std::vector<uint32_t> out;
    out.reserve(static_cast<size_t>(w) * h);
    for (int my = 0; my < h; ++my)
        for (int mx = 0; mx < w; ++mx) {
            uLong crc = crc32(0, nullptr, 0);
            for (int r = 0; r < 16; ++r)
                crc = crc32(crc, reinterpret_cast<const Bytef*>(pic->y16 + (my * 16 + r) * inst->geometry.luma_width + mx * 16), 32);
            for (const uint16_t* plane : {pic->cb16, pic->cr16})
                for (int r = 0; r < mbh_c; ++r)
                    crc = crc32(crc, reinterpret_cast<const Bytef*>(plane + (my * mbh_c + r) * inst->geometry.chroma_width + mx * 8), 16);
            out.push_back(static_cast<uint32_t>(crc));
        }
    return out;
}

std::string first_mb_difference(const DecoderInstance* inst, const std::vector<uint32_t>& expected) {
    const std::vector<uint32_t> got = mb_crcs(inst);
    for (size_t i = 0; i < got.size() && i < expected.size(); ++i)
        if (got[i] != expected[i])
            return "first differing macroblock " + std::to_string(i) + " (mb_x " +
                   std::to_string(i % inst->mode->PicWidthInMbs) + ", mb_y " + std::to_string(i / inst->mode->PicWidthInMbs) + ")";
    return got.size() == expected.size() ? "" : "macroblock count differs";
}

}  // namespace testutil
