/*
 * Builds and recognises the names of files on their way into place: both factories supply a prefix
 * and a suffix, and what name_for puts between them is what matches accepts.
 */
#include "shell/temporary_name.hpp"

#include <algorithm>

namespace leafdock::shell {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string TemporaryPattern::name_for(std::uint64_t random) const {
    std::string digits(kTemporaryRandomDigits, '0');
    // Fills from the right, lowest four bits first, so leading zeros stay: 0x2f gives fourteen
    // zeros, then 2f.
    for (auto at = digits.rbegin(); at != digits.rend(); ++at, random >>= 4U) {
        *at = kHexDigits[random & 0xFU];
    }
    return prefix + digits + suffix;
}

bool TemporaryPattern::matches(std::string_view name) const {
    // The exact length keeps prefix and suffix from overlapping.
    if (name.size() != prefix.size() + kTemporaryRandomDigits + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return false;
    }
    const std::string_view digits = name.substr(prefix.size(), kTemporaryRandomDigits);
    return std::all_of(digits.begin(), digits.end(), is_lower_hex);
}

TemporaryPattern document_temporaries() { return {".leafdock-", ".tmp"}; }

TemporaryPattern update_temporaries(std::string_view executable_name) {
    return {"." + std::string(executable_name) + ".update-", ""};
}

}  // namespace leafdock::shell
