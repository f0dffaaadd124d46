/*
 * Copies bytes out of memory buffers and gathers whole sources into one. Both in-memory sources
 * share one bounds-checked copy, which answers a short count rather than an error. The
 * whole-source readers are stricter and turn a short count into a failure.
 */
#include "common/byte_source.hpp"

#include <algorithm>
#include <new>

namespace leafdock {

namespace {

std::size_t copy_from(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::span<std::uint8_t> into) {
    // This test comes first so that the subtraction below cannot wrap and the casts lose nothing.
    // With 10 bytes, offset 8 and room for 4, 2 are copied.
    if (offset >= bytes.size()) {
        return 0;
    }
    const auto count = std::min<std::size_t>(into.size(), bytes.size() - static_cast<std::size_t>(offset));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
    return count;
}

}  // namespace

Result<std::size_t> MemoryBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> into) {
    return copy_from(bytes_, offset, into);
}

Result<void> MemoryBytes::append(std::span<const std::uint8_t> bytes) {
    try {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        return make_error("out of memory for " + std::to_string(bytes_.size() + bytes.size()) + " bytes");
    }
    return {};
}

Result<std::size_t> BorrowedBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> into) {
    return copy_from(bytes_, offset, into);
}

Result<std::vector<std::uint8_t>> read_all(ByteSource& source) {
    std::vector<std::uint8_t> bytes;
    try {
        // Sized before reading, as read_all_into takes the wanted length from the span.
        bytes.resize(static_cast<std::size_t>(source.size()));
    } catch (const std::bad_alloc&) {
        return make_error("out of memory for " + std::to_string(source.size()) + " bytes");
    }
    LEAFDOCK_TRY_VOID(read_all_into(source, bytes));
    return bytes;
}

Result<void> read_all_into(ByteSource& source, std::span<std::uint8_t> into) {
    auto filled = source.read_at(0, into);
    if (!filled) {
        return filled.error();
    }
    // If 60 of 100 bytes arrive, the message says 40 are missing.
    if (*filled != into.size()) {
        return make_error("the bytes ended " + std::to_string(into.size() - *filled) + " bytes early");
    }
    return {};
}

}  // namespace leafdock
