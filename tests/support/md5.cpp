// md5 of a buffer, for comparing outputs with the corpus manifest: the tools' MD5.
#include <cstddef>
#include <string>

#include "../../tools/common/md5.h"

std::string md5_hex(const void* data, size_t size) {
    tavlin_tools::Md5 md5;
    md5.update(data, size);
    return md5.finish();
}
