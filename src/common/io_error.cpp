/*
 * Turns system error codes into Error values and drives partial reads and writes to completion.
 * Both loops take the system call as a callback that answers a count or a negated error code, so
 * the platform's calls and its code for an interruption stay with the caller.
 */
#include "common/io_error.hpp"

#include <system_error>

namespace leafdock {

std::string format_os_error(std::string_view system_message, int code) {
    auto end = system_message.find_last_not_of(" \t\r\n");
    // A message of nothing but white space has no last character to keep and becomes empty.
    std::string text(system_message.substr(0, end == std::string_view::npos ? 0 : end + 1));
    text.append(" (os error ").append(std::to_string(code)).append(")");
    return text;
}

ErrorKind kind_of_os_error(int code) {
    // The system's code is mapped to a portable condition first, so the comparisons below need no
    // platform's own numbers.
    const std::error_condition condition = std::system_category().default_error_condition(code);
    if (condition == std::errc::no_such_file_or_directory) {
        return ErrorKind::not_found;
    }
    if (condition == std::errc::permission_denied || condition == std::errc::operation_not_permitted ||
        condition == std::errc::read_only_file_system) {
        return ErrorKind::access_denied;
    }
    return ErrorKind::failed;
}

Error os_error(int code) {
    return Error{format_os_error(std::system_category().message(code), code), kind_of_os_error(code), code};
}

Error not_regular_file(const std::string& path) { return make_error(path + " is not a regular file"); }

Result<void> write_fully(std::span<const std::uint8_t> bytes, int interrupted_code, const WriteOnce& write_once) {
    while (!bytes.empty()) {
        const std::int64_t taken = write_once(bytes);
        if (taken < 0) {
            if (-taken == interrupted_code) {
                continue;
            }
            return os_error(static_cast<int>(-taken));
        }
        // Going on after zero could loop forever, as `bytes` would not shrink.
        if (taken == 0) {
            return make_error(std::string(kWriteZeroText));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(taken));
    }
    return {};
}

Result<std::size_t> read_fully(std::span<std::uint8_t> into, int interrupted_code, const ReadOnce& read_once) {
    std::size_t filled = 0;
    while (filled < into.size()) {
        const std::int64_t taken = read_once(into.subspan(filled));
        if (taken < 0) {
            if (-taken == interrupted_code) {
                continue;
            }
            return os_error(static_cast<int>(-taken));
        }
        // Zero is the end here, not a failure: 6 bytes and then 0 for a buffer of 10 answers 6. An
        // error after some bytes discards the count.
        if (taken == 0) {
            break;
        }
        filled += static_cast<std::size_t>(taken);
    }
    return filled;
}

}  // namespace leafdock
