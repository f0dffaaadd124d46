#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace leafdock::update {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};

    friend bool operator==(const MinisignPublicKey&, const MinisignPublicKey&) = default;
};

enum class MinisignAlgorithm : std::uint8_t {
    kLegacy,     // "Ed": the data itself is signed
    kPrehashed,  // "ED": its BLAKE2b-512 hash is signed, so that large files need not be held whole
};

struct MinisignSignature {
    MinisignAlgorithm algorithm = MinisignAlgorithm::kPrehashed;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    // Without its "trusted comment: " prefix: the global signature covers only this part.
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};

    friend bool operator==(const MinisignSignature&, const MinisignSignature&) = default;
};

// The text of a public-key file: a free comment line, then the Base64 of the key record.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);

// The text of a signature file: "untrusted comment: " line, signature record, "trusted comment: "
// line, global signature. Lines may end in "\r\n", the last may lack its line end, and whatever
// follows the last is ignored, as the minisign tool itself reads them.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Both texts are Base64 of the file contents, as the configuration and the update manifest carry them.
Result<void> verify_minisign(std::string_view public_key_base64, std::string_view signature_base64,
                             std::span<const std::uint8_t> data);

}  // namespace leafdock::update
