#pragma once

#include <string>
#include <string_view>

namespace leafdock::update {

struct UrlVariables {
    std::string current_version;  // already encoded by encode_version
    std::string target;
    std::string arch;
    std::string bundle_type;
};

// Percent-encodes controls, DEL, bytes above 0x7F and "+", which a query would read as a space.
std::string encode_version(std::string_view version_text);

// The endpoint as a URL parser stores it: braces (among others) in the path percent-encoded,
// the query and fragment left alone.
std::string normalize_endpoint(std::string_view url);

// Encoded placeholders first (they come from paths), then the plain ones that survive in queries.
std::string replace_url_variables(std::string_view url, const UrlVariables& variables);

}  // namespace leafdock::update
