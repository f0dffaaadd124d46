/*
 * Looks up HTTP headers, in a parsed list or in a raw line, with names matched by ASCII case
 * rules.
 */
#include "common/http_headers.hpp"

#include <algorithm>

#include "common/ascii.hpp"

namespace leafdock::http {

const std::string* find_header(const Headers& headers, std::string_view name) {
    const auto found = std::find_if(headers.begin(), headers.end(), [name](const auto& header) {
        return ascii::equals_ignoring_case(header.first, name);
    });
    // Points into `headers`, so it holds only while that list is unchanged.
    return found == headers.end() ? nullptr : &found->second;
}

bool has_header(const Headers& headers, std::string_view name) { return find_header(headers, name) != nullptr; }

std::optional<std::string_view> header_line_value(std::string_view line, std::string_view name) {
    // The colon must follow at once, so "Content" does not match "Content-Length: 5". A line that
    // ends after the name gives an empty substr and no match.
    if (!ascii::starts_with_ignoring_case(line, name) || line.substr(name.size(), 1) != ":") {
        return std::nullopt;
    }
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() &&
           (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    // A view into `line`; a blank value comes back empty, not as nullopt.
    return value;
}

}  // namespace leafdock::http
