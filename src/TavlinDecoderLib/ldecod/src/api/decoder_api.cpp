// The exported interface.
#include <pthread.h>

#include <cstdint>
#include <cstring>

#include "api/lifecycle.h"
#include "api/release.h"
#include "common/cpu_features.h"
#include "tables/stream_modes.h"
#include "TavlinDecoder.h"

// The C linkage of this variable comes from its declaration in TavlinDecoder.h, although the
// definition stands outside the extern "C" block below.
int nTavlinDecoder = 0;

CTavlinDecoder::CTavlinDecoder() {}
CTavlinDecoder& CTavlinDecoder::operator=(const CTavlinDecoder&) { return *this; }

namespace {

DecoderInstance* as_instance(void* handle) { return static_cast<DecoderInstance*>(handle); }

// Holds the handle's call lock for the whole of an exported call, so that calls from several
// host threads on one handle run one after another.
class CallLock {
public:
    // Locks inside the instance itself, so callers must check the handle for null before
    // constructing the guard.
    explicit CallLock(DecoderInstance* inst) : inst_(inst) { pthread_mutex_lock(&inst_->call_lock); }
    ~CallLock() { pthread_mutex_unlock(&inst_->call_lock); }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

private:
    DecoderInstance* inst_;
};

// Output sizes beyond these are refused in both releases: no dimension above 16384, and no
// output buffer (4 bytes per pixel in the 10-bit packed formats) beyond INT32_MAX bytes.
constexpr int kMaxPictureDimension = 16384;
constexpr int64_t kMaxOutputBytes = INT32_MAX;

// The factor is 64-bit so that the product is formed in 64 bits and can be compared with the
// limit. The largest size that passes the first check, 16384 x 16384, needs 4 * 268,435,456 =
// 1,073,741,824 bytes.
bool within_output_limits(int width, int height) {
    if (width > kMaxPictureDimension || height > kMaxPictureDimension) return false;
    return int64_t{4} * width * height <= kMaxOutputBytes;
}

}  // namespace

extern "C" {

void* TavlinOpenDecoder(CompressionType type, int threads) {
    return open_decoder_instance(static_cast<int32_t>(type), threads, detect_cpu_features());
}

int TavlinDecodeAFrame(void* handle, unsigned char* coded_frame, unsigned char* output, int format, int bit_depth) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    const CallLock call(inst);
    // The guard is destroyed only after the return value has been computed, so the whole decode
    // runs under the call lock.
    return inst->release->decode_call(inst, coded_frame, output, format, bit_depth);
}

// Takes no CallLock: the mutex lives in the instance, and the guard's destructor would unlock it
// after the memory had been freed.
int TavlinCloseDecoder(void* handle) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    close_decoder_instance(inst);
    return 0;
}

int TavlinGetDecoderMode(void* handle, CompressionType* type) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst || !type) return 1;
    const CallLock call(inst);
    *type = static_cast<CompressionType>(inst->mode->compression_type);
    return 0;
}

int TavlinGetCodedFrameSize(void* handle, int* size) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst || !size) return 1;
    const CallLock call(inst);
    *size = inst->mode->coded_frame_size;
    return 0;
}

int TavlinGetPictureWidth(void* handle, int* width) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst || !width) return 1;
    const CallLock call(inst);
    *width = inst->geometry.output_width;
    return 0;
}

int TavlinGetPictureHeight(void* handle, int* height) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst || !height) return 1;
    const CallLock call(inst);
    *height = inst->geometry.output_height;
    return 0;
}

// Works without the call lock because the release record is constant and never written.
int TavlinGetDecoderVersion(void* handle, int* major, int* minor) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst || !major || !minor) return 1;
    *major = inst->release->version_major;
    *minor = inst->release->version_minor;
    return 0;
}

int TavlinGetDecoderLocalVersion(void* handle, char* text) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst || !text) return 1;
    // Copies a fixed 13 bytes, the twelve characters and the terminating zero, whatever the size
    // of the caller's buffer.
    std::memcpy(text, inst->release->local_version, 13);
    return 0;
}

int TavlinSetPictureSize(void* handle, int width, int height) {
    DecoderInstance* inst = as_instance(handle);
    if (!inst) return 1;
    const CallLock call(inst);
    // These limits hold for both releases and are checked before the release applies its own rule
    // to the size.
    if (!within_output_limits(width, height)) return 1;
    return inst->release->set_picture_size(inst, width, height);
}

int TavlinGetStype(unsigned char* coded_frame, CompressionType* type) {
    if (!type) return 1;
    if (!coded_frame) {
        *type = static_cast<CompressionType>(0);
        return 1;
    }
    // Reads byte 55 without a length check, so the caller must supply at least 56 bytes. The top
    // two bits are dropped: 0x61 becomes 0x21, which is mode 33.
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
    const CallLock call(inst);
    // The instance keeps an internal code, which each release translates to the public enumeration
    // in its own way.
    return static_cast<ErrorCode>(inst->release->map_error_code(inst->call.error_code));
}

int fnTavlinDecoder(void) { return 42; }

}  // extern "C"
