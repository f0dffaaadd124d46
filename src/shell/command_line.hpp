#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace leafdock::shell {

// One argument as Windows programs read it back (CommandLineToArgvW and the C runtime): quoted
// when empty or holding a space, tab or quote; a quote escaped with a backslash; backslashes
// doubled only where they come before a quote, the closing one included.
std::string quote_windows_argument(std::string_view argument);

// The command line of a new process: every argument quoted as above, joined by single spaces.
std::string windows_command_line(const std::vector<std::string>& arguments);

}  // namespace leafdock::shell
