#include "commands/path_text.hpp"

namespace leafdock::commands {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string join_entry_path(std::string_view folder, std::string_view name, char separator) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (!folder.ends_with('/') && !folder.ends_with('\\')) {
        path.push_back(separator);
    }
    path.append(name);
    return path;
}

bool has_pdf_extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    std::string_view extension = name.substr(dot + 1);
    return extension.size() == 3 && ascii_lower(extension[0]) == 'p' && ascii_lower(extension[1]) == 'd' &&
           ascii_lower(extension[2]) == 'f';
}

}  // namespace leafdock::commands
