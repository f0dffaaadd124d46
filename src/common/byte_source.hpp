#pragma once

// Bytes that can be read a piece at a time: a file's, without holding the file in memory, or a
// buffer's. Large payloads move through these, so that no step needs a second whole copy.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace leafdock {

class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ByteSource(ByteSource&&) = delete;
    ByteSource& operator=(ByteSource&&) = delete;
    virtual ~ByteSource() = default;

    [[nodiscard]] virtual std::uint64_t size() const = 0;
    // Fills `into` from `offset`; only a source that ends early fills less. A read past size()
    // fills nothing.
    virtual Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
    // All the bytes at once, where they already sit in memory together.
    [[nodiscard]] virtual std::optional<std::span<const std::uint8_t>> contiguous() const { return std::nullopt; }
};

// A source that bytes are added to as they arrive.
class ByteStore : public ByteSource {
public:
    virtual Result<void> append(std::span<const std::uint8_t> bytes) = 0;
};

// Bytes in memory, owned.
class MemoryBytes final : public ByteStore {
public:
    MemoryBytes() = default;
    explicit MemoryBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> into) override;
    Result<void> append(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> contiguous() const override { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Bytes in memory that someone else owns, for as long as they live.
class BorrowedBytes final : public ByteSource {
public:
    explicit BorrowedBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> into) override;
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> contiguous() const override { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
};

// The whole of `source` in one buffer; where a caller cannot take pieces.
Result<std::vector<std::uint8_t>> read_all(ByteSource& source);
// The whole of `source` into `into`, which holds exactly source.size() bytes.
Result<void> read_all_into(ByteSource& source, std::span<std::uint8_t> into);

// Reads `source` whole in pieces of `piece_bytes` (bytes in memory in one piece), handing each to
// `take`, and stops at the first failure of either.
template <typename Take>
Result<void> for_each_piece(ByteSource& source, std::size_t piece_bytes, Take take) {
    if (auto whole = source.contiguous()) {
        return take(*whole);
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(piece_bytes, source.size())));
    for (std::uint64_t at = 0; at < source.size();) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), source.size() - at));
        auto filled = source.read_at(at, std::span(buffer).first(wanted));
        if (!filled) {
            return filled.error();
        }
        if (*filled != wanted) {
            return make_error("the bytes ended " + std::to_string(source.size() - at - *filled) + " bytes early");
        }
        if (Result<void> taken = take(std::span<const std::uint8_t>(buffer).first(wanted)); !taken) {
            return taken;
        }
        at += wanted;
    }
    return {};
}

}  // namespace leafdock
