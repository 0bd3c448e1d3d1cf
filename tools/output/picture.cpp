#include "output/picture.h"

#include <cstring>

#include "TavlinDecoder.h"

namespace tavlin_tools {

size_t library_buffer_size(int format, int depth, int width, int height, int chroma_format_idc) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    if (format == TAVLIN_FORMAT_PLANAR10) {
        // Y (W x H words), then Cb and Cr of half the width (rounded up), and of half the
        // height (rounded up) for 4:2:0 streams.
        const size_t cw = (w + 1) / 2, ch = chroma_format_idc == 1 ? (h + 1) / 2 : h;
        return 2 * (w * h + 2 * cw * ch);
    }
    if (format == TAVLIN_FORMAT_PLANAR) {
        // Y (W x H), then Cr and Cb (W/2 x H/2 each, rounded as the planes are laid out).
        const size_t cw = w / 2;
        return w * h + (cw * h) / 2 + cw * (h / 2);
    }
    // Packed 4:2:2: 2 bytes per pixel at 8 bits, 16-bit words at 10 bits and always for v216.
    return w * h * (depth == 8 && format != TAVLIN_FORMAT_V216 ? 2 : 4);
}

int parse_library_format(const std::string& name) {
    if (name == "yuy2" || name == "0") return TAVLIN_FORMAT_YUY2;
    if (name == "uyvy" || name == "1") return TAVLIN_FORMAT_UYVY;
    if (name == "planar" || name == "2") return TAVLIN_FORMAT_PLANAR;
    if (name == "v216" || name == "3") return TAVLIN_FORMAT_V216;
    if (name == "planar10" || name == "4") return TAVLIN_FORMAT_PLANAR10;
    return -1;
}

const char* library_format_name(int format) {
    switch (format) {
    case TAVLIN_FORMAT_YUY2: return "yuy2";
    case TAVLIN_FORMAT_UYVY: return "uyvy";
    case TAVLIN_FORMAT_PLANAR: return "planar";
    case TAVLIN_FORMAT_V216: return "v216";
    case TAVLIN_FORMAT_PLANAR10: return "planar10";
    default: return "?";
    }
}

const char* PictureFormat::y4m_colorspace() const {
    switch (kind) {
    case PictureKind::Planar10: return chroma_format_idc == 1 ? "C420p10" : "C422p10";
    case PictureKind::Planar422p10: return "C422p10";
    case PictureKind::Planar422p8: return "C422";
    // The planar output keeps the 4:2:0 chroma grid of the stream, sited as H.264's default
    // chroma_sample_loc_type 0 (Figure E-1): co-sited with even luma columns, between rows.
    case PictureKind::Planar420p8: return "C420mpeg2";
    default: return "";
    }
}

void PictureFormat::compute_sizes() {
    library_size = library_buffer_size(library_format, library_depth, width, height, chroma_format_idc);
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    switch (kind) {
    case PictureKind::Library:
    case PictureKind::Planar10: picture_size = library_size; break;
    case PictureKind::Planar422p10: picture_size = w * h * 4; break;
    case PictureKind::Planar422p8: picture_size = w * h * 2; break;
    case PictureKind::Planar420p8: picture_size = w * h + 2 * (w / 2) * (h / 2); break;
    }
}

void PictureFormat::convert(const uint8_t* in, uint8_t* out) const {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    switch (kind) {
    case PictureKind::Library:
    case PictureKind::Planar10:
        break;
    case PictureKind::Planar422p10: {
        // From YUY2 10-bit: per pixel pair the 16-bit words Y0, Cb, Y1, Cr.
        auto* y = out;
        auto* cb = out + w * h * 2;
        auto* cr = cb + w * h;
        for (size_t r = 0; r < h; ++r) {
            const uint8_t* src = in + r * w * 4;
            uint8_t* yr = y + r * w * 2;
            uint8_t* cbr = cb + r * w;
            uint8_t* crr = cr + r * w;
            for (size_t i = 0; i < w / 2; ++i, src += 8) {
                std::memcpy(yr + 4 * i, src, 2);
                std::memcpy(cbr + 2 * i, src + 2, 2);
                std::memcpy(yr + 4 * i + 2, src + 4, 2);
                std::memcpy(crr + 2 * i, src + 6, 2);
            }
        }
        break;
    }
    case PictureKind::Planar422p8: {
        // From YUY2 8-bit: per pixel pair the bytes Y0, Cb, Y1, Cr.
        uint8_t* y = out;
        uint8_t* cb = out + w * h;
        uint8_t* cr = cb + (w / 2) * h;
        for (size_t r = 0; r < h; ++r) {
            const uint8_t* src = in + r * w * 2;
            for (size_t i = 0; i < w / 2; ++i, src += 4) {
                y[r * w + 2 * i] = src[0];
                cb[r * (w / 2) + i] = src[1];
                y[r * w + 2 * i + 1] = src[2];
                cr[r * (w / 2) + i] = src[3];
            }
        }
        break;
    }
    case PictureKind::Planar420p8: {
        // From the planar format: Y, then Cr, then Cb; y4m wants Y, Cb, Cr.
        const size_t luma = w * h, cw = w / 2;
        const size_t chroma = cw * (h / 2);
        const uint8_t* cr_in = in + luma;
        const uint8_t* cb_in = in + luma + (cw * h) / 2;
        std::memcpy(out, in, luma);
        std::memcpy(out + luma, cb_in, chroma);
        std::memcpy(out + luma + chroma, cr_in, chroma);
        break;
    }
    }
}

}  // namespace tavlin_tools
