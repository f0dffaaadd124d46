/*
 * Unpacks a ZIP package below an already open folder and finds the installer among that folder's
 * regular files. The unpacking walk drives FolderTarget, which creates directories and files
 * relative to descriptors rather than by full path names. For each file the order is begin_file,
 * write, end_file, with the open descriptor kept in between. Both entry points borrow the caller's
 * folder descriptor and leave it open.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "common/io_error.hpp"
#include "shell/posix/unique_fd.hpp"
#include "update/zip_package.hpp"

namespace leafdock::update {

namespace {

using shell::UniqueDir;
using shell::UniqueFd;

// Writes under one folder, reaching each path a component at a time: a link met on the way ends
// the walk (O_NOFOLLOW), and nothing that already exists is opened for writing (O_EXCL).
class FolderTarget final : public UnpackTarget {
public:
    // The descriptor is borrowed, so it must stay open for as long as this object is used.
    explicit FolderTarget(int root_fd) : root_fd_(root_fd) {}

    Result<void> make_directory(const std::string& path) override {
        std::string_view leaf;
        // Parents are opened and not created, so "a/b.txt" needs "a" to have been made before.
        auto parent = open_parent(path, leaf);
        if (!parent) {
            return parent.error();
        }
        // A directory that already exists is an error (EEXIST), as is a file in begin_file. The
        // leaf is copied into a string because the system call needs a terminating null.
        if (mkdirat(parent->get(), std::string(leaf).c_str(), 0755) != 0) {
            return os_error(errno);
        }
        return {};
    }

    Result<void> begin_file(const std::string& path) override {
        std::string_view leaf;
        auto parent = open_parent(path, leaf);
        if (!parent) {
            return parent.error();
        }
        file_ = UniqueFd(openat(parent->get(), std::string(leaf).c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
        if (!file_) {
            return os_error(errno);
        }
        return {};
    }

    Result<void> write(std::span<const std::uint8_t> bytes) override {
        return write_fully(bytes, EINTR, [this](std::span<const std::uint8_t> rest) -> std::int64_t {
            const ssize_t count = ::write(file_.get(), rest.data(), rest.size());
            // A failure is handed back as the negated errno, so a count and an error code fit in
            // one number.
            return count < 0 ? -static_cast<std::int64_t>(errno) : static_cast<std::int64_t>(count);
        });
    }

    Result<void> end_file() override {
        // Some file systems report a failed write only on closing, so the result has to be checked
        // before the file counts as written.
        if (file_.close() != 0) {
            return os_error(errno);
        }
        return {};
    }

private:
    // The folder holding `path`, and in `leaf` the last component, which the caller creates.
    Result<UniqueFd> open_parent(std::string_view path, std::string_view& leaf) const {
        // Opening "." gives a descriptor of its own, which the loop can replace and the caller can
        // close without touching root_fd_.
        UniqueFd folder(openat(root_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) {
            return os_error(errno);
        }
        // "a/b/c.txt" opens "a", then "b" inside it, and leaves "c.txt" as the leaf. A path
        // without a slash stays in the root folder. An empty component, as a leading slash gives,
        // makes openat fail.
        for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/')) {
            const std::string component(path.substr(0, slash));
            folder = UniqueFd(openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!folder) {
                return os_error(errno);
            }
            path.remove_prefix(slash + 1);
        }
        leaf = path;
        return folder;
    }

    int root_fd_;
    UniqueFd file_;
};

bool is_regular_file(int folder_fd, const dirent& entry) {
    // Some file systems do not fill in the type, and then the entry has to be asked for it. Links
    // are not followed, so a link to a file does not count, nor does an entry that cannot be
    // examined.
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_REG;
    }
    struct stat info {};
    return fstatat(folder_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// A listing of its own, so that neither its position nor its closing touches the caller's descriptor.
// fdopendir owns the new descriptor once it succeeds, and only then.
UniqueDir open_listing(int directory_fd) {
    const int listing = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return nullptr;
    }
    UniqueDir folder(fdopendir(listing));
    if (!folder) {
        // close may overwrite errno, which the caller reads to report why fdopendir failed.
        const int code = errno;
        close(listing);
        errno = code;
    }
    return folder;
}

}  // namespace

Result<void> unpack_zip(std::span<const std::uint8_t> zip_bytes, int directory_fd, std::uint64_t max_bytes) {
    FolderTarget target(directory_fd);
    return unpack_zip_into(zip_bytes, target, max_bytes);
}

Result<std::string> first_installer_in_directory(int directory_fd) {
    UniqueDir folder = open_listing(directory_fd);
    if (!folder) {
        return os_error(errno);
    }
    std::vector<std::string> regular_files;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared on every round because the calls in the loop body may set it.
        errno = 0;
        const dirent* entry = readdir(folder.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return os_error(errno);
            }
            break;
        }
        if (is_regular_file(dirfd(folder.get()), *entry)) {
            regular_files.emplace_back(entry->d_name);
        }
    }
    LEAFDOCK_TRY(auto found, first_installer(regular_files));
    return std::move(found.first);
}

}  // namespace leafdock::update
