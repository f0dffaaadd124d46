#pragma once

#include <string>
#include <string_view>

namespace leafdock::update {

// The registered reason phrase of an HTTP status code; empty for a code without one.
std::string_view reason_phrase(long status);

// "404 Not Found"; "599 <unknown status code>" for a code without a registered phrase.
std::string status_text(long status);

}  // namespace leafdock::update
