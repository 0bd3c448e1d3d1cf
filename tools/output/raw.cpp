// Raw output: the pictures one after the other with nothing around them.
#include "output/muxer.h"

namespace tavlin_tools {

namespace {

class RawMuxer final : public Muxer {
public:
    bool begin(OutputFile* file, const MuxerSettings&, std::string&) override {
        file_ = file;
        return true;
    }
    bool write(const uint8_t* picture, size_t size, long, std::string& error) override {
        return file_->write(picture, size, error);
    }
    bool end(std::string&) override { return true; }

private:
    OutputFile* file_ = nullptr;
};

}  // namespace

std::unique_ptr<Muxer> create_raw_muxer() { return std::make_unique<RawMuxer>(); }

}  // namespace tavlin_tools
