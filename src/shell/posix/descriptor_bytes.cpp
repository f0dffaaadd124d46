/*
 * Reads and appends at explicit offsets, so the descriptor's own file position plays no part.
 * size_ is the end of the bytes: reads stop there, and an append starts there and moves it only
 * once everything is written.
 */
#include "shell/posix/descriptor_bytes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/io_error.hpp"

namespace leafdock::shell {

Result<std::size_t> DescriptorBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset >= size_) {
        return std::size_t{0};
    }
    // With size_ 10, offset 8 and room for 4, only 2 bytes are asked for. The check above keeps
    // the subtraction from wrapping.
    into = into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset)));
    auto at = static_cast<off_t>(offset);
    return read_fully(into, EINTR, [this, &at](std::span<std::uint8_t> rest) -> std::int64_t {
        const ssize_t count = pread(fd_.get(), rest.data(), rest.size(), at);
        if (count < 0) {
            return -static_cast<std::int64_t>(errno);
        }
        at += count;
        return count;
    });
}

Result<void> DescriptorBytes::append(std::span<const std::uint8_t> bytes) {
    auto at = static_cast<off_t>(size_);
    auto written = write_fully(bytes, EINTR, [this, &at](std::span<const std::uint8_t> rest) -> std::int64_t {
        const ssize_t count = pwrite(fd_.get(), rest.data(), rest.size(), at);
        if (count < 0) {
            return -static_cast<std::int64_t>(errno);
        }
        // A short write leaves a rest, which must go right behind what was taken.
        at += count;
        return count;
    });
    if (!written) {
        // What went in before the failure is not part of the bytes.
        static_cast<void>(ftruncate(fd_.get(), static_cast<off_t>(size_)));
        return written;
    }
    size_ += bytes.size();
    return {};
}

}  // namespace leafdock::shell
