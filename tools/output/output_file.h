// An output file or standard output ("-"), written with plain write(2) calls so that every
// failure is reported with its reason.
#pragma once
#include <cstddef>
#include <string>

namespace tavlin_tools {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates (or, with `overwrite`, truncates) `path`; "-" is standard output. An existing
    // regular file is refused unless `overwrite`; devices and pipes are written as they are.
    bool open(const std::string& path, bool overwrite, std::string& error);
    bool write(const void* data, size_t size, std::string& error);
    bool close(std::string& error);
    const std::string& name() const { return name_; }

private:
    int fd_ = -1;
    bool own_ = false;
    std::string name_;
};

}  // namespace tavlin_tools
