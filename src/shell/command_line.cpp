/*
 * Builds a Windows command line from separate arguments, quoting where needed so that the
 * receiving program splits it back into the same list.
 */
#include "shell/command_line.hpp"

namespace leafdock::shell {

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote escape it and themselves; elsewhere they stand as they are.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string windows_command_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        // An empty argument still adds two quotes, so the line is empty only before the first
        // argument.
        if (!line.empty()) {
            line += ' ';
        }
        line += quote_windows_argument(argument);
    }
    return line;
}

}  // namespace leafdock::shell
