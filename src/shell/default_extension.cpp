/*
 * Two string helpers for file dialogs: one completes a path with an extension, the other widens a
 * pattern to both letter cases.
 */
#include "shell/default_extension.hpp"

#include <cctype>

namespace leafdock::shell {

std::string with_default_extension(std::string_view path, std::string_view extension) {
    auto slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    std::string result(path);
    // A path ending in a separator has an empty last component and stays as it is. "a.b/report"
    // gains the extension, since the folder's dot does not count.
    if (!name.empty() && (dot == std::string_view::npos || dot == 0)) {
        result.append(".").append(extension);
    }
    return result;
}

std::string case_insensitive_glob(std::string_view pattern) {
    std::string glob;
    for (char c : pattern) {
        const auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Digits, dots and stars have no second case and pass unchanged.
        if (lower == upper) {
            glob.push_back(c);
        } else {
            glob.append({'[', lower, upper, ']'});
        }
    }
    return glob;
}

}  // namespace leafdock::shell
