// The exported interface.
#include <cstring>

#include "api/lifecycle.h"
#include "api/release.h"
#include "common/cpu_features.h"
#include "tables/stream_modes.h"
#include "TavlinDecoder.h"

int nTavlinDecoder = 0;

CTavlinDecoder::CTavlinDecoder() {}
CTavlinDecoder& CTavlinDecoder::operator=(const CTavlinDecoder&) { return *this; }

namespace {
DecoderInstance* as_instance(void* handle) { return static_cast<DecoderInstance*>(handle); }
}  // namespace

extern "C" {

void* TavlinOpenDecoder(CompressionType type, int threads) {
    return open_decoder_instance(static_cast<int32_t>(type), threads, detect_cpu_features());
}

int TavlinDecodeAFrame(void* handle, unsigned char* coded_frame, unsigned char* output, int format, int bit_depth) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    return inst->release->decode_call(inst, coded_frame, output, format, bit_depth);
}

int TavlinCloseDecoder(void* handle) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    close_decoder_instance(inst);
    return 0;
}

int TavlinGetDecoderMode(void* handle, CompressionType* type) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    *type = static_cast<CompressionType>(inst->mode->compression_type);
    return 0;
}

int TavlinGetCodedFrameSize(void* handle, int* size) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    *size = inst->mode->coded_frame_size;
    return 0;
}

int TavlinGetPictureWidth(void* handle, int* width) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    *width = inst->geometry.output_width;
    return 0;
}

int TavlinGetPictureHeight(void* handle, int* height) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    *height = inst->geometry.output_height;
    return 0;
}

int TavlinGetDecoderVersion(void* handle, int* major, int* minor) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    *major = inst->release->version_major;
    *minor = inst->release->version_minor;
    return 0;
}

int TavlinGetDecoderLocalVersion(void* handle, char* text) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    std::memcpy(text, inst->release->local_version, 13);
    return 0;
}

int TavlinSetPictureSize(void* handle, int width, int height) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    return inst->release->set_picture_size(inst, width, height);
}

int TavlinGetStype(unsigned char* coded_frame, CompressionType* type) {
    if (!coded_frame) {
        *type = static_cast<CompressionType>(0);
        return 1;
    }
    const int32_t v = coded_frame[55] & 0x3f;
    if (!find_stream_mode(v)) {
        *type = static_cast<CompressionType>(0);
        return 1;
    }
    *type = static_cast<CompressionType>(v);
    return 0;
}

ErrorCode TavlinGetErrorCode(void* handle) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return TAVLIN_ERR_INVALID_HANDLE;
    return static_cast<ErrorCode>(inst->release->map_error_code(inst->call.error_code));
}

int fnTavlinDecoder(void) { return 42; }

}  // extern "C"
