/*
 * Opens one build of the decoder library at run time and fills a DecoderApi with its entry points.
 * Candidate paths are tried in order until dlopen() accepts one, then each required symbol is
 * looked up in that library. The load succeeds only as a whole: one absent symbol closes the
 * library again, so the function pointers may be called only after a true result.
 */
#include "common/decoder_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace tavlin_tools {

namespace {

// Directory of the running executable, or "".
std::string executable_directory() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink() writes no terminating zero, so the string is built from the returned length;
    // /opt/t/bin/tool gives /opt/t/bin.
    if (n <= 0) return "";
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

template <typename F>
bool resolve(void* library, const char* name, F& slot, std::string& missing) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    if (!slot) missing += std::string(missing.empty() ? "" : ", ") + name;
    return slot != nullptr;
}

}  // namespace

bool load_decoder_api(bool release10, DecoderApi& api, std::string& error) {
    const std::string name = release10 ? kRelease10Library : kRelease11Library;
    // A bare name is searched in the executable's RUNPATH first (installed: $ORIGIN/../lib;
    // in the build tree: the library's build directory).
    std::vector<std::string> candidates = {name};
    const std::string dir = executable_directory();
    if (!dir.empty()) {
        candidates.push_back(dir + "/" + name);
        candidates.push_back(dir + "/../lib/" + name);
        candidates.push_back(dir + "/../" + name);
    }
    void* library = nullptr;
    std::string first_error;
    for (const std::string& c : candidates) {
        library = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library) {
            api.path = c;
            break;
        }
        // Only the first failure is kept: it belongs to the bare name, and errors from the later
        // paths would hide it.
        if (first_error.empty()) {
            const char* e = dlerror();
            first_error = e ? e : "not found";
        }
    }
    if (!library) {
        error = (release10 ? "the release 1.0 library " : "the decoder library ") + name +
                " is not available (" + first_error + ")";
        return false;
    }
    char real[PATH_MAX];
    // A bare name does not tell where the loader found the library, so the path is rebuilt from
    // the library's own directory; if dlinfo() fails, the candidate string stays.
    if (dlinfo(library, RTLD_DI_ORIGIN, real) == 0) api.path = std::string(real) + "/" + name;

    std::string missing;
    bool ok = true;
    // The &= operator does not short-circuit, so each lookup runs and the error lists all absent
    // symbols at once.
    ok &= resolve(library, "TavlinOpenDecoder", api.OpenDecoder, missing);
    ok &= resolve(library, "TavlinDecodeAFrame", api.DecodeAFrame, missing);
    ok &= resolve(library, "TavlinCloseDecoder", api.CloseDecoder, missing);
    ok &= resolve(library, "TavlinGetCodedFrameSize", api.GetCodedFrameSize, missing);
    ok &= resolve(library, "TavlinGetPictureWidth", api.GetPictureWidth, missing);
    ok &= resolve(library, "TavlinGetPictureHeight", api.GetPictureHeight, missing);
    ok &= resolve(library, "TavlinGetDecoderVersion", api.GetDecoderVersion, missing);
    ok &= resolve(library, "TavlinGetDecoderLocalVersion", api.GetDecoderLocalVersion, missing);
    ok &= resolve(library, "TavlinSetPictureSize", api.SetPictureSize, missing);
    ok &= resolve(library, "TavlinGetStype", api.GetStype, missing);
    ok &= resolve(library, "TavlinGetErrorCode", api.GetErrorCode, missing);
    if (!ok) {
        error = api.path + " lacks " + missing;
        dlclose(library);
        return false;
    }
    api.library = library;
    return true;
}

}  // namespace tavlin_tools
