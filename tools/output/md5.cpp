// One md5 over the bytes of every picture, written as a hex line at the end (the output
// check of dav1d's md5 muxer).
#include "common/md5.h"
#include "output/muxer.h"

namespace tavlin_tools {

namespace {

class Md5Muxer final : public Muxer {
public:
    bool begin(OutputFile* file, const MuxerSettings&, std::string&) override {
        file_ = file;
        return true;
    }
    bool write(const uint8_t* picture, size_t size, long, std::string&) override {
        md5_.update(picture, size);
        return true;
    }
    bool end(std::string& error) override {
        const std::string line = md5_.finish() + "\n";
        return file_->write(line.data(), line.size(), error);
    }

private:
    OutputFile* file_ = nullptr;
    Md5 md5_;
};

}  // namespace

std::unique_ptr<Muxer> create_md5_muxer() { return std::make_unique<Md5Muxer>(); }

}  // namespace tavlin_tools
