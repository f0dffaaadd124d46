#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace leafdock::testing {

// Root ignores permission bits; the immutable attribute stops even root. False when the file
// system cannot set it.
inline bool set_immutable(const std::string& path, bool immutable) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

// Clears the attribute again when the test ends, so that the folder can be removed.
class Immutable {
public:
    explicit Immutable(std::string path) : path_(std::move(path)), set_(set_immutable(path_, true)) {}
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    Immutable(Immutable&&) = delete;
    Immutable& operator=(Immutable&&) = delete;
    ~Immutable() {
        if (set_) {
            set_immutable(path_, false);
        }
    }
    [[nodiscard]] bool set() const { return set_; }

private:
    std::string path_;
    bool set_;
};

}  // namespace leafdock::testing
