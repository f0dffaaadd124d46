/*
 * Plain text operations on paths that never touch the disk.
 */
#include "commands/path_text.hpp"

#include "common/ascii.hpp"

namespace leafdock::commands {

std::string join_entry_path(std::string_view folder, std::string_view name, char separator) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    // Both slashes count as an ending whatever the separator, so "/docs" and "/docs/" both give
    // "/docs/a.pdf".
    if (!folder.ends_with('/') && !folder.ends_with('\\')) {
        path.push_back(separator);
    }
    path.append(name);
    return path;
}

bool has_pdf_extension(std::string_view name) {
    // The last dot decides: "a.pdf.bak" is refused, "a.b.PDF" accepted.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    std::string_view extension = name.substr(dot + 1);
    return ascii::equals_ignoring_case(extension, "pdf");
}

// The result is a view into `path` and must not outlive its text.
std::string_view file_name_of(std::string_view path, char separator) {
    const auto at = path.rfind(separator);
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace leafdock::commands
