#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

// Text and errors at the Win32 boundary: the rest of the host speaks UTF-8.
namespace leafdock::shell {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A path as the wide file calls take it: '/' turned into '\', and a full path given the "\\?\" form,
// so that it is not cut at MAX_PATH (260) characters nor has its trailing dots or spaces trimmed.
std::wstring system_path(std::string_view utf8);

// The failure for a Win32 error code: the system's own message (FormatMessageW), the code and its kind.
Error windows_error(unsigned long code);

// windows_error(GetLastError()).
Error last_windows_error();

}  // namespace leafdock::shell
