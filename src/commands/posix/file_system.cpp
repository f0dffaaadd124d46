#include "commands/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/io_error.hpp"
#include "shell/posix/descriptor_bytes.hpp"
#include "shell/posix/unique_fd.hpp"

namespace leafdock::commands::fs {

using shell::UniqueDir;
using shell::UniqueFd;

namespace {

// Whether a listed entry names a regular file once links are followed, and the size of the file
// it reads: for a link, its target's. The listing's type saves the query for folders and other
// kinds that can never pass.
bool examine(int folder_fd, const dirent& entry, std::uint64_t& size) {
    if (entry.d_type != DT_REG && entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
        return false;
    }
    struct stat own {};
    if (fstatat(folder_fd, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (S_ISREG(own.st_mode)) {
        size = static_cast<std::uint64_t>(own.st_size);
        return true;
    }
    struct stat target {};
    if (!S_ISLNK(own.st_mode) || fstatat(folder_fd, entry.d_name, &target, 0) != 0 || !S_ISREG(target.st_mode)) {
        return false;
    }
    size = static_cast<std::uint64_t>(target.st_size);
    return true;
}

FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{
        .device = static_cast<std::uint64_t>(info.st_dev),
        .inode = static_cast<std::uint64_t>(info.st_ino),
        .size = static_cast<std::uint64_t>(info.st_size),
        .modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
    };
}

// A folder keeps the system's own words, as it always had them.
Error not_regular(const struct stat& info, const std::string& path) {
    return S_ISDIR(info.st_mode) ? os_error(EISDIR) : not_regular_file(path);
}

}  // namespace

char path_separator() { return '/'; }

Result<std::vector<ListedFile>> list_regular_files(const std::string& folder,
                                                   const std::function<bool(std::string_view name)>& wanted) {
    UniqueDir dir(opendir(folder.c_str()));
    if (!dir) {
        return os_error(errno);
    }
    const int folder_fd = dirfd(dir.get());
    std::vector<ListedFile> files;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return os_error(errno);
            }
            return files;
        }
        std::string_view name(entry->d_name);
        if (name == "." || name == ".." || !wanted(name)) {
            continue;
        }
        std::uint64_t size = 0;
        if (examine(folder_fd, *entry, size)) {
            files.push_back({std::string(name), size});
        }
    }
}

Result<OpenedFile> open_file(const std::string& path, std::uint64_t max_bytes, ContentCheck check_content) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer, for good.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        return os_error(errno);
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        return os_error(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return not_regular(info, path);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > max_bytes) {
        return make_error(path + " is too large to open: " + std::to_string(size) + " bytes, at most " +
                          std::to_string(max_bytes));
    }
    auto bytes = std::make_unique<shell::DescriptorBytes>(std::move(fd), size);
    // The content is judged before anything else is read: refusing a large file that is no PDF at
    // all then costs two small reads.
    if (check_content != nullptr) {
        LEAFDOCK_TRY_VOID(check_content(path, *bytes));
    }
    return OpenedFile{.bytes = std::move(bytes), .identity = identity_of(info)};
}

Result<FileIdentity> identify(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return os_error(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return not_regular(info, path);
    }
    return identity_of(info);
}

Result<void> delete_file(const std::string& path) {
    if (auto regular = identify(path); !regular) {
        return regular.error();
    }
    // unlink never removes a folder, and a file's own read-only mode does not stop it.
    if (unlink(path.c_str()) != 0) {
        return os_error(errno);
    }
    return {};
}

}  // namespace leafdock::commands::fs
