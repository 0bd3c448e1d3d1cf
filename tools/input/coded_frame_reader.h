// Reads a file of coded frames (or standard input) one coded frame at a time, so that memory
// does not grow with the input's length.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tavlin_tools {

class CodedFrameReader {
public:
    CodedFrameReader() = default;
    ~CodedFrameReader();
    CodedFrameReader(const CodedFrameReader&) = delete;
    CodedFrameReader& operator=(const CodedFrameReader&) = delete;

    // "-" is standard input. On failure `error` names the file and the reason.
    bool open(const std::string& path, std::string& error);
    // Reads up to `size` bytes; fewer only at the end of the input. Returns -1 on a read
    // error (reason in `error`).
    long long read(uint8_t* buffer, size_t size, std::string& error);
    // Passes over `size` bytes (seeks when it can); returns the bytes passed over, or -1.
    long long skip(long long size, std::string& error);

    const std::string& name() const { return name_; }  // "standard input" for "-"
    // Length of a regular file, or -1 when it is not known (pipes, terminals).
    long long length() const { return length_; }
    bool identity(dev_t& dev, ino_t& ino) const;

private:
    int fd_ = -1;
    bool own_ = false;
    bool seekable_ = false;
    long long length_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::string name_;
};

}  // namespace tavlin_tools
