#pragma once

#include <string>
#include <string_view>

namespace leafdock::text {

// The text with every ill-formed UTF-8 sequence (each maximal subpart) replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace leafdock::text
