/*
 * Turns a path into an open descriptor in steps: check settles kind_ and the paths, open acts on
 * them, write loops over the system call, and commit or discard ends the output. kind_ picks the
 * branch in open and tells commit whether a rename is due. A non-empty written_ marks a file that
 * this run created and has not yet put in place, which discard unlinks. The same path sits in a
 * process-wide table, because a signal handler cannot reach the objects.
 */
#include "output/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tavlin_tools {

namespace {

// Files being written that a signal must not leave behind. Filled before a file is created
// and emptied after it is committed or removed; the handler reads it with only
// async-signal-safe calls.
constexpr int kMaxUnfinished = 4;
// Fixed arrays, since the handler must not allocate or touch a std::string.
char g_unfinished[kMaxUnfinished][PATH_MAX];
volatile sig_atomic_t g_unfinished_used[kMaxUnfinished];

// Copies the path into the first free slot and returns its number, or -1 when the path with its
// terminator does not fit or no slot is free. The flag is raised after the copy, as the handler
// takes a set flag to mean a complete path.
int remember_unfinished(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kMaxUnfinished; ++i) {
        if (g_unfinished_used[i]) continue;
        std::memcpy(g_unfinished[i], path.c_str(), path.size() + 1);
        g_unfinished_used[i] = 1;
        return i;
    }
    return -1;
}

void forget_unfinished(const std::string& path) {
    for (int i = 0; i < kMaxUnfinished; ++i)
        if (g_unfinished_used[i] && path == g_unfinished[i]) g_unfinished_used[i] = 0;
}

// Unlinks the recorded files, then restores the default action and raises the signal again, so
// that the parent process sees a death by that signal and not a normal exit.
void on_signal(int sig) {
    for (int i = 0; i < kMaxUnfinished; ++i)
        if (g_unfinished_used[i]) unlink(g_unfinished[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Gives "." for "a", "/" for "/a" and "x" for "x/a", so the result can be passed to stat and
// access as it is.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void remove_unfinished_outputs_on_signals() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

OutputFile::~OutputFile() { discard(); }

// Returns false in every case, so callers can report and leave in one statement. The error number
// is a parameter because cleanup before the call may change errno.
bool OutputFile::fail(const char* what, int err, std::string& error) const {
    error = std::string(what) + " " + name_ + (where_.empty() ? "" : " " + where_) + ": " + std::strerror(err);
    return false;
}

bool OutputFile::check(const std::string& path, bool overwrite, std::string& error) {
    name_ = path;
    if (path == "-") {
        name_ = "standard output";
        kind_ = Kind::Stream;
        return true;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail("cannot create", EISDIR, error);
        if (access(path.c_str(), W_OK) != 0) return fail("cannot write", errno, error);
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe (/dev/null, a FIFO): neither truncated nor refused.
            kind_ = Kind::Stream;
            return true;
        }
        if (!overwrite) {
            error = path + " already exists (use -y to overwrite it)";
            return false;
        }
        char real[PATH_MAX];
        if (!realpath(path.c_str(), real)) return fail("cannot write", errno, error);
        // With the links resolved, the later rename replaces the file a symbolic link points to
        // and leaves the link in place.
        target_ = real;
        mode_ = st.st_mode & 07777;
        kind_ = Kind::Replacement;
    } else {
        if (errno != ENOENT) return fail("cannot create", errno, error);
        target_ = path;
        kind_ = Kind::NewFile;
    }
    // The file, or the temporary one, is created in this folder.
    const std::string folder = folder_of(target_);
    if (stat(folder.c_str(), &st) != 0) return fail("cannot create", errno, error);
    if (!S_ISDIR(st.st_mode)) return fail("cannot create", ENOTDIR, error);
    // Creating or renaming an entry needs both write and search permission on the folder.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return fail("cannot create", errno, error);
    return true;
}

bool OutputFile::open(std::string& error) {
    switch (kind_) {
    // An output that was never checked has nothing to open; main relies on this when only one of
    // its two outputs is in use.
    case Kind::None: return true;
    case Kind::Stream:
        if (name_ == "standard output") {
            fd_ = 1;
            return true;
        }
        fd_ = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC);
        return fd_ >= 0 || fail("cannot write", errno, error);
    case Kind::NewFile:
        // Remembered before it exists, so that a signal in between cannot leave it behind;
        // O_EXCL: a file that appeared since the check is not taken over.
        written_ = target_;
        remember_unfinished(written_);
        fd_ = ::open(written_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            const int err = errno;
            forget_unfinished(written_);
            written_.clear();
            if (err == EEXIST) {
                error = name_ + " already exists (use -y to overwrite it)";
                return false;
            }
            return fail("cannot create", err, error);
        }
        return true;
    case Kind::Replacement: {
        // A hidden name beside the target: same file system, so the rename is atomic.
        std::string tmpl = folder_of(target_) + "/." + base_of(target_) + ".XXXXXX";
        fd_ = mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd_ < 0) return fail("cannot create a temporary file for", errno, error);
        written_ = tmpl;
        remember_unfinished(written_);
        // mkostemp creates the file readable and writable by its owner alone, so the permissions
        // of the replaced file are put on it here.
        fchmod(fd_, mode_);
        return true;
    }
    }
    return true;
}

bool OutputFile::write(const void* data, size_t size, std::string& error) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // A write may take fewer bytes than asked, so the pointer and the count advance by what
        // was taken; an interrupted call is simply repeated.
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write", errno, error);
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::close(std::string& error) {
    if (fd_ < 0) return true;
    const int rc = fd_ != 1 ? ::close(fd_) : 0;
    const int err = errno;
    // Cleared before discard runs, which would otherwise close the same descriptor a second time.
    // Standard output is never closed here.
    fd_ = -1;
    if (rc != 0) {
        discard();
        return fail("cannot write", err, error);
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (!close(error)) return false;
    if (kind_ == Kind::Replacement && ::rename(written_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        discard();
        return fail("cannot replace", err, error);
    }
    // From here on the file is finished: with its record and written_ cleared, neither a signal
    // nor the destructor removes it.
    forget_unfinished(written_);
    written_.clear();
    kind_ = Kind::None;
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0 && fd_ != 1) ::close(fd_);
    fd_ = -1;
    if (!written_.empty()) {
        ::unlink(written_.c_str());
        forget_unfinished(written_);
        written_.clear();
    }
    kind_ = Kind::None;
}

}  // namespace tavlin_tools
