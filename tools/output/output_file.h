// An output file or standard output ("-"), written with plain write(2) calls so that every
// failure is reported with its reason.
//
// An output is checked (check) before anything is created, opened (open) once every output
// of the run has been checked, and either committed at the end of the run or discarded. A
// new file is created under its own name; an existing regular file that is overwritten is
// written under a temporary name in its folder and renamed over it by commit, so that a run
// that stops early leaves it as it was. Devices and pipes are written as they are.
#pragma once
#include <cstddef>
#include <string>

namespace tavlin_tools {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // discards what was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks that `path` can be written, creating and changing nothing: an existing regular
    // file is refused unless `overwrite`; a new one needs a folder it can be created in.
    bool check(const std::string& path, bool overwrite, std::string& error);
    // Opens the checked output (a new file, a temporary file beside the one it replaces, or
    // the device, pipe or standard output itself).
    bool open(std::string& error);
    // Where the run is ("at frame 3"), named in the messages of write errors.
    void set_position(const std::string& where) { where_ = where; }
    bool write(const void* data, size_t size, std::string& error);
    // Closes the output (a failure to close is a write error, and discards it).
    bool close(std::string& error);
    // Closes the output if still open; a temporary file then replaces the file it was
    // written for.
    bool commit(std::string& error);
    // Closes the output and removes what this run created: a new file or a temporary file.
    void discard();
    const std::string& name() const { return name_; }

private:
    bool fail(const char* what, int err, std::string& error) const;

    enum class Kind { None, Stream, NewFile, Replacement } kind_ = Kind::None;
    int fd_ = -1;
    std::string name_;     // as given, or "standard output"
    std::string target_;   // the file a replacement is renamed over (symbolic links resolved)
    std::string written_;  // the file being written: the new file or the temporary file
    unsigned mode_ = 0;    // permissions of the file a replacement replaces
    std::string where_;
};

// Removes the files of open outputs that are not committed when the process is stopped by
// SIGINT, SIGTERM or SIGHUP, then lets the signal end the process.
void remove_unfinished_outputs_on_signals();

}  // namespace tavlin_tools
