#include "commands/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "commands/io_error.hpp"
#include "commands/posix/unique_fd.hpp"

namespace leafdock::commands::fs {

namespace {

constexpr std::size_t kProbeBytes = std::size_t{64} * 1024;

// Whether a listed entry names a regular file once links are followed, and the entry's own size.
// The listing's type saves the query for folders and other kinds that can never pass.
bool examine(int folder_fd, const dirent& entry, std::uint64_t& own_size) {
    if (entry.d_type != DT_REG && entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
        return false;
    }
    struct stat own {};
    if (fstatat(folder_fd, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    own_size = static_cast<std::uint64_t>(own.st_size);
    if (S_ISREG(own.st_mode)) {
        return true;
    }
    struct stat target {};
    return S_ISLNK(own.st_mode) && fstatat(folder_fd, entry.d_name, &target, 0) == 0 && S_ISREG(target.st_mode);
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

Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return os_error(errno);
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        return os_error(errno);
    }
    // The reported length sizes the buffer; the file may still turn out longer or shorter.
    std::vector<std::uint8_t> bytes(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0);
    std::size_t filled = 0;
    std::array<std::uint8_t, kProbeBytes> probe{};
    for (;;) {
        const bool room = filled < bytes.size();
        std::uint8_t* into = room ? bytes.data() + filled : probe.data();
        const std::size_t space = room ? bytes.size() - filled : probe.size();
        const ssize_t count = ::read(fd.get(), into, space);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os_error(errno);
        }
        if (count == 0) {
            break;
        }
        if (room) {
            filled += static_cast<std::size_t>(count);
        } else {
            bytes.insert(bytes.end(), probe.data(), probe.data() + count);
            filled = bytes.size();
        }
    }
    bytes.resize(filled);
    return bytes;
}

Result<void> delete_file(const std::string& path) {
    // unlink never removes a folder, and a file's own read-only mode does not stop it.
    if (unlink(path.c_str()) != 0) {
        return os_error(errno);
    }
    return {};
}

}  // namespace leafdock::commands::fs
