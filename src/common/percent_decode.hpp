#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace leafdock::text {

// What a caller accepts of %XX escapes. A URL that only names an asset may be forgiving; a path
// that names a file on disk must decode to exactly one path or to none.
struct PercentRule {
    // A "%" not followed by two hex digits refuses the whole text, instead of staying as it is.
    bool refuse_malformed = false;
    // Bytes an escape may not decode to; one of them refuses the whole text.
    std::string_view refused_bytes;
};

// Decodes %XX escapes into bytes under `rule`, or nothing when the rule refuses the text.
std::optional<std::string> percent_decode(std::string_view text, const PercentRule& rule);

// Decodes %XX escapes into bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace leafdock::text
