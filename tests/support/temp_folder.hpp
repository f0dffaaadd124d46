#pragma once

// A test's own folder, and the files it writes there. The folder comes from the platform's
// system_temp_folder.hpp: under /tmp on POSIX, in the user's temporary folder on Windows, where
// its paths use backslashes as the host's do.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "system_temp_folder.hpp"

namespace leafdock::testing {

// A UTF-8 path as the standard library's file calls take it on every platform.
inline std::filesystem::path native_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream(native_path(path), std::ios::binary) << text;
}

inline std::string read_text(const std::string& path) {
    std::ifstream file(native_path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted.
inline std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(native_path(folder))) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace leafdock::testing
