#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "common/result.hpp"
#include "shell/atomic_replace.hpp"
#include "shell/posix/unique_fd.hpp"
#include "shell/temporary_name.hpp"

namespace leafdock::shell {

// A new file beside the one it is to replace, removed again unless it has been renamed into place.
// It is locked (flock) from the moment it exists until it is renamed or removed, so that a sweep by
// another Leafdock never takes a file that is still being written.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    TemporaryFile(TemporaryFile&&) = delete;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() { discard(); }

    // Answers 0, or the system's error code: the caller decides by the code whether to go on
    // another way. `mode` is the mode of creation, before the umask.
    [[nodiscard]] int create_in(const std::string& folder, const TemporaryPattern& pattern, mode_t mode);

    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] const std::string& path() const { return path_; }
    // Closes the written descriptor and answers close's result; the lock stays until keep or discard.
    int close() { return fd_.close(); }
    // The file has been renamed into place: nothing is left to remove.
    void keep();
    void discard();

private:
    UniqueFd fd_;
    // A duplicate of fd_, sharing its lock: it holds the lock past close(), through the rename.
    UniqueFd lock_;
    std::string path_;
};

}  // namespace leafdock::shell
