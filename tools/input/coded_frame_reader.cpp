/*
 * Reads bytes from a file or standard input through a plain descriptor, hiding short reads and the
 * difference between seekable and piped input. open() must succeed first; it records the file's
 * identity and, for a regular file, the remaining length and that seeking is possible. read() and
 * skip() then advance the same descriptor position, so each continues where the other stopped.
 */
#include "input/coded_frame_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tavlin_tools {

CodedFrameReader::~CodedFrameReader() {
    if (own_ && fd_ >= 0) ::close(fd_);
}

bool CodedFrameReader::open(const std::string& path, std::string& error) {
    if (path == "-") {
        fd_ = 0;
        name_ = "standard input";
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        name_ = path;
        if (fd_ < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        // Set before the checks below, so the destructor closes the descriptor even when one of
        // them fails.
        own_ = true;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        error = "cannot read " + name_ + ": " + std::strerror(errno);
        return false;
    }
    // open() with O_RDONLY accepts a directory, and the failure would otherwise appear only at the
    // first read.
    if (S_ISDIR(st.st_mode)) {
        error = "cannot read " + name_ + ": " + std::strerror(EISDIR);
        return false;
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    if (S_ISREG(st.st_mode)) {
        seekable_ = true;
        const off_t pos = lseek(fd_, 0, SEEK_CUR);
        // Redirected standard input may already be partly consumed: 1000 bytes at position 200
        // leave a length of 800.
        length_ = static_cast<long long>(st.st_size) - (pos > 0 ? pos : 0);
        posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return true;
}

long long CodedFrameReader::read(uint8_t* buffer, size_t size, std::string& error) {
    size_t done = 0;
    while (done < size) {
        // A pipe may deliver less than asked for, so only a return of 0 counts as the end of
        // input.
        const ssize_t n = ::read(fd_, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot read " + name_ + ": " + std::strerror(errno);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long long>(done);
}

long long CodedFrameReader::skip(long long size, std::string& error) {
    if (seekable_) {
        const off_t pos = lseek(fd_, 0, SEEK_CUR);
        const off_t end = lseek(fd_, 0, SEEK_END);
        if (pos >= 0 && end >= 0) {
            // lseek() accepts positions past the end, so the step is clamped: with 300 bytes left,
            // a skip of 500 moves and returns 300.
            const long long step = size < end - pos ? size : end - pos;
            if (lseek(fd_, pos + step, SEEK_SET) >= 0) return step;
        }
    }
    std::vector<uint8_t> scratch(1 << 16);
    long long done = 0;
    while (done < size) {
        const size_t want = static_cast<size_t>(size - done < static_cast<long long>(scratch.size()) ? size - done : scratch.size());
        const long long n = read(scratch.data(), want, error);
        if (n < 0) return -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

bool CodedFrameReader::identity(dev_t& dev, ino_t& ino) const {
    dev = dev_;
    ino = ino_;
    return fd_ >= 0;
}

}  // namespace tavlin_tools
