// YUV4MPEG2: a stream header with size, frame rate, field order, sample aspect and colour
// space, then "FRAME" and the Y, Cb, Cr planes of every picture.
#include <cstdio>

#include "output/muxer.h"

namespace tavlin_tools {

namespace {

class Y4mMuxer final : public Muxer {
public:
    bool needs_planes() const override { return true; }
    bool begin(OutputFile* file, const MuxerSettings& s, std::string& error) override {
        file_ = file;
        char header[160];
        std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:%d I%c A%d:%d %s\n", s.picture.width,
                      s.picture.height, s.rate_num, s.rate_den, s.interlaced ? 't' : 'p', s.sar_num, s.sar_den,
                      s.picture.y4m_colorspace());
        return file_->write(header, std::char_traits<char>::length(header), error);
    }
    bool write(const uint8_t* picture, size_t size, long, std::string& error) override {
        return file_->write("FRAME\n", 6, error) && file_->write(picture, size, error);
    }
    bool end(std::string&) override { return true; }

private:
    OutputFile* file_ = nullptr;
};

}  // namespace

std::unique_ptr<Muxer> create_y4m_muxer() { return std::make_unique<Y4mMuxer>(); }

}  // namespace tavlin_tools
