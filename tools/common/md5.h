// Incremental MD5 (RFC 1321) for the md5 and framemd5 muxers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavlin_tools {

class Md5 {
public:
    Md5() { reset(); }
    void reset();
    void update(const void* data, size_t size);
    // Lower-case hex digest; the object must be reset before further use.
    std::string finish();

private:
    uint32_t h_[4];
    uint8_t buffer_[64];
    size_t buffered_ = 0;
    uint64_t total_ = 0;
};

}  // namespace tavlin_tools
