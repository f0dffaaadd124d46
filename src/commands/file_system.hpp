#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

// The file-system calls of the file commands. Each platform has its own implementation file;
// every failure comes back as the system's own error text.
namespace leafdock::commands::fs {

char path_separator();

struct ListedFile {
    std::string name;
    // The entry's own size: for a symbolic link, the link's and not its target's.
    std::uint64_t size = 0;
};

// One listing of `folder`: the entries that `wanted` accepts by name and that are regular files
// once symbolic links are followed, in the order the system lists them. An error while listing
// fails the whole call; an entry that cannot be examined is left out.
Result<std::vector<ListedFile>> list_regular_files(const std::string& folder,
                                                   const std::function<bool(std::string_view name)>& wanted);

Result<std::vector<std::uint8_t>> read_file(const std::string& path);

// Replaces the file's content so that a failure or a crash leaves either the old or the new
// content, never a mix. A file that does not exist is created.
Result<void> replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Removes a file, read-only or not; never a folder.
Result<void> delete_file(const std::string& path);

}  // namespace leafdock::commands::fs
