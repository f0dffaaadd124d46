#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace leafdock {

// "<system message> (os error <code>)", the message without trailing white space or line breaks.
std::string format_os_error(std::string_view system_message, int code);

// How a caller may tell an operating-system error code apart, on any platform.
ErrorKind kind_of_os_error(int code);

// The failure the page sees for an operating-system error code, in the system's own words, with
// the code and its kind.
Error os_error(int code);

// A path that names a folder, a FIFO, a device or a socket where a regular file is wanted.
Error not_regular_file(const std::string& path);

inline constexpr std::string_view kWriteZeroText = "failed to write whole buffer";

// One attempt to hand bytes to the system: how many it took, or a negative error code.
using WriteOnce = std::function<std::int64_t(std::span<const std::uint8_t> rest)>;

// Writes every byte, going on after partial writes and after attempts that `interrupted_code`
// reports as interrupted; an attempt that takes nothing fails with kWriteZeroText.
Result<void> write_fully(std::span<const std::uint8_t> bytes, int interrupted_code, const WriteOnce& write_once);

// One attempt to take bytes from the system: how many it gave (0 at the end), or a negative error code.
using ReadOnce = std::function<std::int64_t(std::span<std::uint8_t> into)>;

// Fills `into` as far as the source goes, going on after short reads and after attempts that
// `interrupted_code` reports as interrupted; answers how many bytes it filled.
Result<std::size_t> read_fully(std::span<std::uint8_t> into, int interrupted_code, const ReadOnce& read_once);

}  // namespace leafdock
