/*
 * Writes the text of a .trashinfo and derives other names for files that share one: trash_info
 * escapes the path through escape_trash_path but takes the time as given, while numbered_name
 * leaves the placing of its number to tagged_name.
 */
#include "shell/trash_info.hpp"

#include <array>

namespace leafdock::shell {

namespace {

bool unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
}

}  // namespace

std::string escape_trash_path(std::string_view path) {
    static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string escaped;
    escaped.reserve(path.size());
    for (const char letter : path) {
        // char may be signed: without the cast, a byte such as 0xC3 would shift to an index
        // outside the table. Here it becomes %C3.
        const auto byte = static_cast<unsigned char>(letter);
        if (unreserved(byte)) {
            escaped.push_back(letter);
        } else {
            escaped.push_back('%');
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 0xF]);
        }
    }
    return escaped;
}

std::string trash_info(std::string_view path, std::string_view deleted) {
    return "[Trash Info]\nPath=" + escape_trash_path(path) + "\nDeletionDate=" + std::string(deleted) + "\n";
}

std::string tagged_name(std::string_view name, std::string_view tag) {
    // A leading dot starts a hidden name, not an extension.
    const auto dot = name.rfind('.');
    // A dot at position 0 does not count, so .profile becomes .profile.2 with the tag 2, while
    // a.tar.gz becomes a.tar.2.gz.
    const bool has_extension = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = has_extension ? name.substr(0, dot) : name;
    const std::string_view extension = has_extension ? name.substr(dot) : std::string_view{};
    return std::string(stem) + "." + std::string(tag) + std::string(extension);
}

std::string numbered_name(std::string_view name, int attempt) {
    return attempt <= 1 ? std::string(name) : tagged_name(name, std::to_string(attempt));
}

}  // namespace leafdock::shell
