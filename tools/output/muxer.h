// Output muxers, one file each (as dav1d's output/): y4m, raw, md5, framemd5, null. A muxer
// gets every decoded picture in the PictureFormat it asked for, in frame order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "output/output_file.h"
#include "output/picture.h"

namespace tavlin_tools {

struct MuxerSettings {
    PictureFormat picture;
    int rate_num = 0, rate_den = 1;  // frames per second
    int sar_num = 1, sar_den = 1;    // sample aspect ratio
    bool interlaced = false;         // top field first
};

class Muxer {
public:
    virtual ~Muxer() = default;
    // Whether the muxer writes into an output file (null does not).
    virtual bool needs_file() const { return true; }
    // Whether it needs the y4m picture planes (true) or takes any PictureFormat (false).
    virtual bool needs_planes() const { return false; }
    virtual bool begin(OutputFile* file, const MuxerSettings& settings, std::string& error) = 0;
    virtual bool write(const uint8_t* picture, size_t size, long frame, std::string& error) = 0;
    virtual bool end(std::string& error) = 0;
};

std::unique_ptr<Muxer> create_y4m_muxer();
std::unique_ptr<Muxer> create_raw_muxer();
std::unique_ptr<Muxer> create_md5_muxer();
std::unique_ptr<Muxer> create_framemd5_muxer();
std::unique_ptr<Muxer> create_null_muxer();

// By name (y4m, raw, yuv, md5, framemd5, null); null when unknown.
std::unique_ptr<Muxer> create_muxer(const std::string& name);
// Muxer name for an output file name's extension (.y4m, .yuv, .raw, .md5, .framemd5), or "".
std::string muxer_for_path(const std::string& path);

}  // namespace tavlin_tools
