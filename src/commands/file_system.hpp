#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_source.hpp"
#include "common/result.hpp"
#include "shell/atomic_replace.hpp"

// The file-system calls of the file commands. Each platform has its own implementation file;
// every failure comes back as the system's own error text.
namespace leafdock::commands::fs {

char path_separator();

struct ListedFile {
    std::string name;
    // The size of the file the entry reads: for a symbolic link, its target's.
    std::uint64_t size = 0;
};

// One listing of `folder`: the entries that `wanted` accepts by name and that are regular files
// once symbolic links are followed, in the order the system lists them. An error while listing
// fails the whole call; an entry that cannot be examined is left out.
Result<std::vector<ListedFile>> list_regular_files(const std::string& folder,
                                                   const std::function<bool(std::string_view name)>& wanted);

// What a path named when it was looked at: a file replaced, rewritten or swapped for a link to
// another one since then no longer matches.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileContent {
    std::vector<std::uint8_t> bytes;
    FileIdentity identity;
};

// Looks at a few bytes of a file, read from `bytes`, before the rest is read.
using ContentCheck = Result<void> (*)(const std::string& path, ByteSource& bytes);

struct OpenedFile {
    // Reads up to the size the file had when opened; a file that shrank since then ends early.
    std::unique_ptr<ByteSource> bytes;
    FileIdentity identity;
};

// Opens a regular file for reading, following links, without ever blocking on a FIFO or a device:
// anything else is refused. Refuses a file larger than `max_bytes`, or one that `check_content`
// refuses; reads nothing but what that looks at.
Result<OpenedFile> open_file(const std::string& path, std::uint64_t max_bytes, ContentCheck check_content = nullptr);

// Reads the whole of a file that open_file accepts: up to the size it had when opened; one that
// shrinks, to its end.
inline Result<FileContent> read_file(const std::string& path, std::uint64_t max_bytes,
                                     ContentCheck check_content = nullptr) {
    LEAFDOCK_TRY(OpenedFile opened, open_file(path, max_bytes, check_content));
    FileContent content{.bytes = {}, .identity = opened.identity};
    content.bytes.resize(static_cast<std::size_t>(opened.bytes->size()));
    LEAFDOCK_TRY(const std::size_t filled, opened.bytes->read_at(0, content.bytes));
    content.bytes.resize(filled);
    return content;
}

// The identity of the regular file `path` names now, following links.
Result<FileIdentity> identify(const std::string& path);

// Replaces a document's content so that a failure or a crash leaves either the old or the new
// content, never a mix. A file that does not exist is created; anything but a regular file is
// refused.
inline Result<void> replace_file(const std::string& path, ByteSource& bytes) {
    return shell::atomic_replace(path, bytes, shell::document_replace());
}
inline Result<void> replace_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    BorrowedBytes source(bytes);
    return replace_file(path, source);
}

// Removes a file, read-only or not; never a folder, a FIFO or a device.
Result<void> delete_file(const std::string& path);

}  // namespace leafdock::commands::fs
