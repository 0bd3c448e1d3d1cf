/*
 * Picks the output writer: create_muxer builds one from a name, and muxer_for_path turns a file
 * name's extension into such a name, or "" when it knows none.
 */
#include "output/muxer.h"

namespace tavlin_tools {

std::unique_ptr<Muxer> create_muxer(const std::string& name) {
    if (name == "y4m") return create_y4m_muxer();
    if (name == "raw" || name == "yuv") return create_raw_muxer();
    if (name == "md5") return create_md5_muxer();
    if (name == "framemd5") return create_framemd5_muxer();
    if (name == "null") return create_null_muxer();
    return nullptr;
}

std::string muxer_for_path(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot left of the last slash belongs to a directory, so runs.md5/out has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    const std::string ext = path.substr(dot + 1);
    if (ext == "y4m") return "y4m";
    if (ext == "yuv" || ext == "raw") return "raw";
    if (ext == "md5") return "md5";
    if (ext == "framemd5") return "framemd5";
    return "";
}

}  // namespace tavlin_tools
