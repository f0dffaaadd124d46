#pragma once

#include <cstdint>

#include "common/byte_source.hpp"
#include "shell/windows/unique_handle.hpp"

namespace leafdock::shell {

// The bytes of an open file, read and written at offsets, so that the handle's position plays no
// part. `size` is what the file held when it was handed over; appends go after it.
class HandleBytes final : public ByteStore {
public:
    HandleBytes(UniqueHandle file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

    [[nodiscard]] std::uint64_t size() const override { return size_; }
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> into) override;
    Result<void> append(std::span<const std::uint8_t> bytes) override;

private:
    UniqueHandle file_;
    std::uint64_t size_;
};

}  // namespace leafdock::shell
