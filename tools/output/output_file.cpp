/*
 * Holds one output descriptor from open to close and turns failed opens, writes and closes into an
 * error text. open picks its flags by what already stands at the path, write loops until the whole
 * buffer is out, and close reports a late failure that the destructor would drop.
 */
#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavlin_tools {

OutputFile::~OutputFile() {
    if (own_ && fd_ >= 0) ::close(fd_);
}

bool OutputFile::open(const std::string& path, bool overwrite, std::string& error) {
    if (path == "-") {
        fd_ = 1;
        name_ = "standard output";
        return true;
    }
    name_ = path;
    struct stat st;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe (/dev/null, a FIFO): neither truncated nor refused.
    } else if (overwrite) {
        flags |= O_TRUNC;
    } else {
        // O_EXCL makes the open itself refuse an existing file, so one created after the stat is
        // refused too.
        flags |= O_EXCL;
    }
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) {
        if (errno == EEXIST)
            error = path + " already exists (use -y to overwrite it)";
        else
            error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    own_ = true;
    return true;
}

bool OutputFile::write(const void* data, size_t size, std::string& error) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot write " + name_ + ": " + std::strerror(errno);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::close(std::string& error) {
    if (!own_ || fd_ < 0) return true;
    const int rc = ::close(fd_);
    // Cleared even when close failed, so that the destructor does not close the same number again.
    fd_ = -1;
    if (rc != 0) {
        error = "cannot write " + name_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tavlin_tools
