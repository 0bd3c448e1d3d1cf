// Decodes and discards: for timing and for checking a file for errors.
#include "output/muxer.h"

namespace tavlin_tools {

namespace {

class NullMuxer final : public Muxer {
public:
    bool needs_file() const override { return false; }
    bool begin(OutputFile*, const MuxerSettings&, std::string&) override { return true; }
    bool write(const uint8_t*, size_t, long, std::string&) override { return true; }
    bool end(std::string&) override { return true; }
};

}  // namespace

std::unique_ptr<Muxer> create_null_muxer() { return std::make_unique<NullMuxer>(); }

}  // namespace tavlin_tools
