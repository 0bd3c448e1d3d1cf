// The library's exported functions, loaded at run time. The tools link nothing of the
// decoder: they open either library build (release 1.1, libTavlinDecoder.so.1, or release
// 1.0, libTavlin.so.1) with dlopen() and call it only through the public interface.
#pragma once
#include <string>

#include "TavlinDecoder.h"

namespace tavlin_tools {

struct DecoderApi {
    void* (*OpenDecoder)(CompressionType, int) = nullptr;
    int (*DecodeAFrame)(void*, unsigned char*, unsigned char*, int, int) = nullptr;
    int (*CloseDecoder)(void*) = nullptr;
    int (*GetCodedFrameSize)(void*, int*) = nullptr;
    int (*GetPictureWidth)(void*, int*) = nullptr;
    int (*GetPictureHeight)(void*, int*) = nullptr;
    int (*GetDecoderVersion)(void*, int*, int*) = nullptr;
    int (*GetDecoderLocalVersion)(void*, char*) = nullptr;
    int (*SetPictureSize)(void*, int, int) = nullptr;
    int (*GetStype)(unsigned char*, CompressionType*) = nullptr;
    ErrorCode (*GetErrorCode)(void*) = nullptr;

    std::string path;  // the file that was loaded
    void* library = nullptr;
};

// File names of the two builds.
constexpr const char* kRelease11Library = "libTavlinDecoder.so.1";
constexpr const char* kRelease10Library = "libTavlin.so.1";

// Loads one build: first from the directories of the tool's run-time search path (its
// RPATH: the installed library directory, or the build tree), then from the directory of
// the executable and ../lib beside it, then by the dynamic loader's default search. On
// failure returns false and says why in `error`.
bool load_decoder_api(bool release10, DecoderApi& api, std::string& error);

// Owns one decoder instance.
class Decoder {
public:
    Decoder(const DecoderApi& api, int mode, int threads)
        : api_(api), handle_(api.OpenDecoder(static_cast<CompressionType>(mode), threads)) {}
    ~Decoder() {
        if (handle_) api_.CloseDecoder(handle_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    void* handle() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    const DecoderApi& api_;
    void* handle_;
};

}  // namespace tavlin_tools
