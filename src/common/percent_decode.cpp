/*
 * Decodes %XX escapes in one pass from left to right, with a rule that decides whether a bad
 * escape or an unwanted byte refuses the text.
 */
#include "common/percent_decode.hpp"

#include <cstddef>
#include <cstdint>

namespace leafdock::text {

namespace {

std::optional<std::uint8_t> hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, const PercentRule& rule) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text, so "%4" at its end counts as malformed.
        const auto high = i + 2 < text.size() ? hex_value(text[i + 1]) : std::nullopt;
        const auto low = i + 2 < text.size() ? hex_value(text[i + 2]) : std::nullopt;
        if (!high || !low) {
            if (rule.refuse_malformed) {
                return std::nullopt;
            }
            // Only the "%" is copied; what follows is looked at afresh, so "%%41" gives "%A".
            decoded += text[i];
            continue;
        }
        const auto byte = static_cast<char>((*high << 4) | *low);
        // Only escaped bytes are tested; the same byte written plainly passes.
        if (rule.refused_bytes.find(byte) != std::string_view::npos) {
            return std::nullopt;
        }
        decoded += byte;
        // Decoded bytes are not scanned again: "%2541" gives "%41".
        i += 2;
    }
    return decoded;
}

// The default rule refuses nothing, so there is a value to dereference.
std::string percent_decode(std::string_view text) { return *percent_decode(text, PercentRule{}); }

}  // namespace leafdock::text
