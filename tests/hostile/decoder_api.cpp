/*
 * Fills a table with the decoder functions found in a shared library at run time, and sizes the
 * buffer one decode call needs. The first call to decoder_api() loads the library and later calls
 * return the same table. A failure leaves text in the error field and null pointers in the table,
 * so callers check that field before calling through it.
 */
#include "decoder_api.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

template <typename F>
void load(void* lib, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    if (!out && error.empty()) error = std::string(name) + " not found";
}

DecoderApi load_api() {
    DecoderApi api;
    const char* env = std::getenv("TAVLIN_TEST_LIBRARY");
    api.path = env && *env ? env : TAVLIN_SHARED_LIBRARY;
    void* lib = dlopen(api.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = dlerror();
        api.error = e ? e : "dlopen failed";
        return api;
    }
    load(lib, "TavlinOpenDecoder", api.open, api.error);
    load(lib, "TavlinDecodeAFrame", api.decode, api.error);
    load(lib, "TavlinCloseDecoder", api.close, api.error);
    load(lib, "TavlinGetCodedFrameSize", api.coded_frame_size, api.error);
    load(lib, "TavlinGetPictureWidth", api.width, api.error);
    load(lib, "TavlinGetPictureHeight", api.height, api.error);
    load(lib, "TavlinGetErrorCode", api.error_code, api.error);
    load(lib, "TavlinGetDecoderVersion", api.version, api.error);
    return api;
}

}  // namespace

const DecoderApi& decoder_api() {
    static const DecoderApi api = load_api();
    return api;
}

size_t output_bytes(int width, int height, int format, int bit_depth, int mode) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // The two chroma terms differ when the height is odd: 1920 x 1101 gives 2113920 + 528480 +
    // 528000 bytes.
    if (format == 2) return w * h + (w / 2) * h / 2 + (w / 2) * (h / 2);  // Cb starts (W/2)*H/2 after Cr
    if (format == 4) return 2 * (w * h + 2 * ((w + 1) / 2) * (mode >= 33 ? h : (h + 1) / 2));
    return (format == 3 || bit_depth == 10) ? w * h * 4 : w * h * 2;
}
