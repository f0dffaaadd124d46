#include "shell/default_extension.hpp"

namespace leafdock::shell {

std::string with_default_extension(std::string_view path, std::string_view extension) {
    auto slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    std::string result(path);
    if (!name.empty() && (dot == std::string_view::npos || dot == 0)) {
        result.append(".").append(extension);
    }
    return result;
}

}  // namespace leafdock::shell
