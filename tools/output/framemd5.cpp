// One line per picture: input frame number, bytes and md5 of the picture, after a header
// line that names the columns and the picture format.
#include <cstdio>

#include "common/md5.h"
#include "output/muxer.h"

namespace tavlin_tools {

namespace {

class FrameMd5Muxer final : public Muxer {
public:
    bool begin(OutputFile* file, const MuxerSettings& s, std::string& error) override {
        file_ = file;
        char header[160];
        const PictureFormat& p = s.picture;
        if (p.kind == PictureKind::Library)
            std::snprintf(header, sizeof header, "#format %s depth %d %dx%d\n#frame, size, md5\n",
                          library_format_name(p.library_format), p.library_depth, p.width, p.height);
        else
            std::snprintf(header, sizeof header, "#format y4m %s %dx%d\n#frame, size, md5\n", p.y4m_colorspace(),
                          p.width, p.height);
        return file_->write(header, std::char_traits<char>::length(header), error);
    }
    bool write(const uint8_t* picture, size_t size, long frame, std::string& error) override {
        Md5 md5;
        md5.update(picture, size);
        char line[96];
        const int n = std::snprintf(line, sizeof line, "%ld, %zu, %s\n", frame, size, md5.finish().c_str());
        return file_->write(line, static_cast<size_t>(n), error);
    }
    bool end(std::string&) override { return true; }

private:
    OutputFile* file_ = nullptr;
};

}  // namespace

std::unique_ptr<Muxer> create_framemd5_muxer() { return std::make_unique<FrameMd5Muxer>(); }

}  // namespace tavlin_tools
