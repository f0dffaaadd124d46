#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "common/byte_source.hpp"

namespace leafdock::testing {

// All the bytes of `source`; nullopt for no source, or one that cannot be read whole.
inline std::optional<std::vector<std::uint8_t>> bytes_of(const std::unique_ptr<ByteSource>& source) {
    if (!source) {
        return std::nullopt;
    }
    auto whole = read_all(*source);
    if (!whole) {
        return std::nullopt;
    }
    return std::move(*whole);
}

}  // namespace leafdock::testing
