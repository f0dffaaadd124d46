/*
 * Writes whole buffers to a descriptor and flushes folder entries to disk.
 */
#include "shell/posix/descriptor_writes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/io_error.hpp"
#include "shell/posix/unique_fd.hpp"

namespace leafdock::shell {

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    return write_fully(bytes, EINTR, [fd](std::span<const std::uint8_t> rest) -> std::int64_t {
        // The error code travels as a negative count, which keeps it apart from a number of bytes
        // taken.
        const ssize_t taken = ::write(fd, rest.data(), rest.size());
        return taken < 0 ? -static_cast<std::int64_t>(errno) : static_cast<std::int64_t>(taken);
    });
}

void sync_folder(const std::string& folder) {
    // O_DIRECTORY makes the open fail on anything but a folder.
    const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) {
        static_cast<void>(fsync(fd.get()));
    }
}

}  // namespace leafdock::shell
