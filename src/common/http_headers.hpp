#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// HTTP header names compare without regard to ASCII case; values are passed on as they came.
namespace leafdock::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header called `name`, or null when there is none.
const std::string* find_header(const Headers& headers, std::string_view name);

bool has_header(const Headers& headers, std::string_view name);

// The value of a raw header line ("Name: value", line end included or not) when the line names
// `name`, without the spaces and tabs around it.
std::optional<std::string_view> header_line_value(std::string_view line, std::string_view name);

}  // namespace leafdock::http
