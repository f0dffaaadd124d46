#include "commands/path_text.hpp"

#include <cstdint>

namespace leafdock::commands {

namespace {

// A name ending in a dot has an empty extension, which is not the same as having none.
struct Extension {
    bool found = false;
    std::string_view text;
};

Extension extension_of(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return {true, name.substr(dot + 1)};
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// How many bytes at `at` form one well-formed sequence (`valid`), or else the length of the
// maximal part that could still have begun one (at least 1), which is replaced as a unit.
struct Sequence {
    bool valid = false;
    std::size_t length = 1;
};

Sequence sequence_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead < 0x80) {
        return {true, 1};
    }
    std::size_t needed = 0;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        second_low = lead == 0xE0 ? 0xA0 : 0x80;
        second_high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        second_low = lead == 0xF0 ? 0x90 : 0x80;
        second_high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {false, 1};
    }
    for (std::size_t i = 1; i <= needed; ++i) {
        if (at + i >= text.size()) {
            return {false, i};
        }
        const auto byte = static_cast<std::uint8_t>(text[at + i]);
        const std::uint8_t low = i == 1 ? second_low : 0x80;
        const std::uint8_t high = i == 1 ? second_high : 0xBF;
        if (byte < low || byte > high) {
            return {false, i};
        }
    }
    return {true, needed + 1};
}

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
    auto extension = extension_of(name);
    return extension.found && extension.text.size() == 3 && ascii_lower(extension.text[0]) == 'p' &&
           ascii_lower(extension.text[1]) == 'd' && ascii_lower(extension.text[2]) == 'f';
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        auto sequence = sequence_at(text, at);
        if (!sequence.valid) {
            return false;
        }
        at += sequence.length;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto sequence = sequence_at(text, at);
        if (sequence.valid) {
            result.append(text.substr(at, sequence.length));
        } else {
            result.append(kReplacement);
        }
        at += sequence.length;
    }
    return result;
}

}  // namespace leafdock::commands
