/*
 * Sizes decoded pictures and fingerprints them for comparison with stored results. Checksums run
 * over little-endian 16-bit samples whatever the host, so equal pictures give equal digests
 * everywhere. The per-macroblock CRCs narrow a mismatch down to a position; they read the
 * instance's current picture, so a frame has to be decoded into it first.
 */
#include "decode_util.h"

#include <zlib.h>

#include <bit>
#include <vector>

#include "corpus.h"

namespace testutil {

size_t output_size(const DecoderInstance* inst, int format, int bit_depth) {
    const size_t w = static_cast<size_t>(inst->geometry.output_width), h = static_cast<size_t>(inst->geometry.output_height);
    if (format == 2) return w * h + (w / 2) * h / 2 + (w / 2) * (h / 2);  // Cb starts (W/2)*H/2 after Cr
    // Two bytes per sample, 4:2:0 chroma height rounded up: 1920x1080 gives 2 * (2073600 + 2 * 960
    // * 540) = 6220800 bytes. Formats 2 and 4 return before bit_depth matters.
    if (format == 4) {
        const size_t ch = inst->mode->chroma_format_idc == 2 ? h : (h + 1) / 2;
        return 2 * (w * h + 2 * ((w + 1) / 2) * ch);
    }
    if (format == 3 || bit_depth == 10) return w * h * 4;
    return w * h * 2;
}

namespace {

// n samples as the manifest stores them: 16-bit little-endian words. On a little-endian host
// that is the memory of the samples; a big-endian host gets a copy with the bytes swapped.
struct LittleEndianSamples {
    // Points into the caller's samples or into copy, so it must not outlive either; the callers
    // use it within the expression that creates the temporary.
    const uint8_t* data;
    std::vector<uint8_t> copy;
    LittleEndianSamples(const uint16_t* samples, size_t n) {
        if constexpr (std::endian::native == std::endian::little) {
            data = reinterpret_cast<const uint8_t*>(samples);
        } else {
            copy.resize(2 * n);
            for (size_t i = 0; i < n; ++i) {
                copy[2 * i] = static_cast<uint8_t>(samples[i]);
                copy[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
            }
            data = copy.data();
        }
    }
};

}  // namespace

std::string plane_md5(const uint16_t* plane, int width, int height) {
    const size_t n = static_cast<size_t>(width) * height;
    return md5_hex(LittleEndianSamples(plane, n).data, 2 * n);
}

std::vector<uint32_t> mb_crcs(const DecoderInstance* inst) {
    const PicturePlanes* pic = &inst->picture;
    const int w = inst->mode->PicWidthInMbs, h = inst->mode->FrameHeightInMbs;
    const int mbh_c = inst->mode->MbHeightC;
    std::vector<uint32_t> out;
    out.reserve(static_cast<size_t>(w) * h);
    for (int my = 0; my < h; ++my)
        for (int mx = 0; mx < w; ++mx) {
            // One CRC runs through the luma rows, then Cb, then Cr, so this order is part of the
            // value. Rows are consecutive picture rows, even where a macroblock was field coded.
            uLong crc = crc32(0, nullptr, 0);
            for (int r = 0; r < 16; ++r)
                crc = crc32(crc, LittleEndianSamples(pic->y16 + (my * 16 + r) * inst->geometry.luma_width + mx * 16, 16).data, 32);
            for (const uint16_t* plane : {pic->cb16, pic->cr16})
                for (int r = 0; r < mbh_c; ++r)
                    crc = crc32(crc, LittleEndianSamples(plane + (my * mbh_c + r) * inst->geometry.chroma_width + mx * 8, 8).data, 16);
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
    // The common part agreed; a list of another length still counts as a difference.
    return got.size() == expected.size() ? "" : "macroblock count differs";
}

}  // namespace testutil
