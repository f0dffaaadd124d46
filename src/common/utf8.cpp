/*
 * Checks and repairs UTF-8 by walking the input one sequence at a time. Each lead byte is looked
 * up for its number of continuation bytes and the range of its second byte; the scan then accepts
 * the whole sequence or reports how many bytes to give up on. The repairing and the checking
 * function share this scan, so text that one accepts the other returns unchanged.
 */
#include "common/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace leafdock::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
    std::size_t continuation_bytes;
    // Allowed range of the second byte; it rules out overlong forms, surrogates and values above U+10FFFF.
    std::uint8_t second_low;
    std::uint8_t second_high;
};

std::optional<LeadByte> lead_byte(std::uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        return LeadByte{1, 0x80, 0xBF};
    }
    if (byte == 0xE0) {
        return LeadByte{2, 0xA0, 0xBF};
    }
    // Must stand before the E1 to EF test below, which would also match ED and let through
    // surrogates such as ED A0 80.
    if (byte == 0xED) {
        return LeadByte{2, 0x80, 0x9F};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return LeadByte{2, 0x80, 0xBF};
    }
    if (byte == 0xF0) {
        return LeadByte{3, 0x90, 0xBF};
    }
    if (byte == 0xF4) {
        return LeadByte{3, 0x80, 0x8F};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return LeadByte{3, 0x80, 0xBF};
    }
    // 80 to C1 and F5 to FF never start a sequence; C0 and C1 could only begin overlong forms.
    return std::nullopt;
}

// Length of the well-formed sequence at `at`, or 0 with `consumed` set to the maximal subpart to replace.
std::size_t sequence_length(std::string_view bytes, std::size_t at, std::size_t& consumed) {
    const auto first = static_cast<std::uint8_t>(bytes[at]);
    consumed = 1;
    if (first < 0x80) {
        return 1;
    }
    const auto lead = lead_byte(first);
    if (!lead) {
        return 0;
    }
    std::uint8_t low = lead->second_low;
    std::uint8_t high = lead->second_high;
    for (std::size_t i = 1; i <= lead->continuation_bytes; ++i) {
        if (at + i >= bytes.size()) {
            return 0;
        }
        const auto byte = static_cast<std::uint8_t>(bytes[at + i]);
        if (byte < low || byte > high) {
            return 0;
        }
        // Counts only the bytes accepted so far: for E2 82 41 it ends at 2, so 41 is read next as
        // a character of its own.
        consumed = i + 1;
        low = 0x80;
        high = 0xBF;
    }
    return lead->continuation_bytes + 1;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string valid;
    valid.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = sequence_length(bytes, at, consumed);
        if (length == 0) {
            valid += kReplacement;
            at += consumed;
        } else {
            valid += bytes.substr(at, length);
            at += length;
        }
    }
    return valid;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t consumed = 0;
        const std::size_t length = sequence_length(bytes, at, consumed);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

}  // namespace leafdock::text
