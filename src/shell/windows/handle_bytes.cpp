/*
 * Reads and appends at explicit offsets, so no call relies on where the file pointer stands. Both
 * methods share size_: read_at never goes past it, and append writes from it onwards.
 */
#include "shell/windows/handle_bytes.hpp"

#include <algorithm>

#include "shell/windows/windows_text.hpp"

namespace leafdock::shell {

namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// Offset 0x100000005 becomes Offset 5 and OffsetHigh 1.
OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

}  // namespace

Result<std::size_t> HandleBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset >= size_) {
        return std::size_t{0};
    }
    // The check above keeps the subtraction from wrapping. With size_ 100 and offset 90, a 64-byte
    // span shrinks to 10.
    into = into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset)));
    std::size_t filled = 0;
    while (filled < into.size()) {
        OVERLAPPED at = at_offset(offset + filled);
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(std::min(into.size() - filled, kMaxPiece));
        if (!ReadFile(file_.get(), into.data() + filled, wanted, &count, &at)) {
            // A file that ends before size_ gives a short count, not an error.
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            return last_windows_error();
        }
        if (count == 0) {
            break;
        }
        filled += count;
    }
    return filled;
}

Result<void> HandleBytes::append(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        OVERLAPPED at = at_offset(size_ + written);
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(std::min(bytes.size() - written, kMaxPiece));
        if (!WriteFile(file_.get(), bytes.data() + written, wanted, &count, &at) || count == 0) {
            return last_windows_error();
        }
        written += count;
    }
    // Moved only after the last piece: a failed append leaves size_ alone, so read_at never shows
    // the partial bytes and the next append overwrites them.
    size_ += bytes.size();
    return {};
}

}  // namespace leafdock::shell
