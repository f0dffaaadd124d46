#include "shell/posix/trash_folder.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "common/io_error.hpp"
#include "shell/posix/descriptor_writes.hpp"
#include "shell/posix/unique_fd.hpp"
#include "shell/trash_info.hpp"

namespace leafdock::shell {

namespace {

constexpr int kMaxNameAttempts = 1000;
// A trash of more entries than this is not searched to its end.
constexpr int kMaxEntriesSearched = 100'000;

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::optional<std::string> data_home() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return data;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/share";
    }
    return std::nullopt;
}

// Made if missing; an existing one must be a real folder of this user's.
bool own_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) {
        return true;
    }
    struct stat info {};
    return errno == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

// The highest folder above `folder` that is still on `device`.
std::string volume_top(std::string folder, dev_t device) {
    while (folder != "/") {
        const std::string up = parent_of(folder);
        struct stat info {};
        if (stat(up.c_str(), &info) != 0 || info.st_dev != device) {
            break;
        }
        folder = up;
    }
    return folder;
}

// Volumes of the system's own, in memory: as the desktop's trash does, they get none.
bool in_memory(const std::string& folder) {
    struct statfs volume {};
    return statfs(folder.c_str(), &volume) != 0 || volume.f_type == TMPFS_MAGIC || volume.f_type == RAMFS_MAGIC;
}

struct Trash {
    std::string folder;
    // What the .trashinfo records: the absolute path in the home trash, the path below the
    // volume's top in a volume's own.
    std::string recorded_path;
};

std::optional<Trash> trash_of(const std::string& path, const struct stat& info, bool create) {
    if (path.empty() || path[0] != '/') {
        return std::nullopt;
    }
    if (const auto home = data_home()) {
        struct stat home_info {};
        if (stat(home->c_str(), &home_info) == 0 && home_info.st_dev == info.st_dev) {
            const std::string trash = *home + "/Trash";
            if (create && !own_folder(trash)) {
                return std::nullopt;
            }
            return Trash{trash, path};
        }
    }
    const std::string top = volume_top(parent_of(path), info.st_dev);
    if (in_memory(top)) {
        return std::nullopt;
    }
    const std::string prefix = top == "/" ? "/" : top + "/";
    const std::string user = std::to_string(geteuid());
    // A trash the administrator made for everyone: a sticky folder, each user's below it.
    struct stat shared {};
    const bool shared_trash =
        lstat((prefix + ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0;
    const std::string trash = shared_trash ? prefix + ".Trash/" + user : prefix + ".Trash-" + user;
    if (create && !own_folder(trash)) {
        return std::nullopt;
    }
    return Trash{trash, path.substr(prefix.size())};
}

std::string local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &local);
    return {text.data(), length};
}

bool write_info(int fd, const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return write_all(fd, std::span(bytes, text.size())).ok() && fsync(fd) == 0;
}

}  // namespace

bool link_into_trash(const std::string& path, const struct stat& info) {
    const auto trash = trash_of(path, info, true);
    if (!trash || !own_folder(trash->folder + "/files") || !own_folder(trash->folder + "/info")) {
        return false;
    }
    const std::string text = trash_info(trash->recorded_path, local_now());
    const std::string name = base_of(path);
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string entry = numbered_name(name, attempt);
        // The .trashinfo comes first and claims the name: another program trashing a file of the same
        // name at the same moment then takes the next one.
        const std::string info_path = trash->folder + "/info/" + entry + ".trashinfo";
        UniqueFd fd(open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        const bool described = write_info(fd.get(), text) && fd.close() == 0;
        if (described && link(path.c_str(), (trash->folder + "/files/" + entry).c_str()) == 0) {
            sync_folder(trash->folder + "/files");
            sync_folder(trash->folder + "/info");
            return true;
        }
        const int refused = errno;
        unlink(info_path.c_str());
        if (!described || refused != EEXIST) {
            return false;
        }
    }
    return false;
}

bool linked_in_trash(const std::string& path, const struct stat& info) {
    const auto trash = trash_of(path, info, false);
    if (!trash) {
        return false;
    }
    UniqueDir files(opendir((trash->folder + "/files").c_str()));
    if (!files) {
        return false;
    }
    const int folder = dirfd(files.get());
    for (int searched = 0; searched < kMaxEntriesSearched; ++searched) {
        const dirent* entry = readdir(files.get());
        if (entry == nullptr) {
            return false;
        }
        struct stat entry_info {};
        if (fstatat(folder, entry->d_name, &entry_info, AT_SYMLINK_NOFOLLOW) == 0 && entry_info.st_dev == info.st_dev &&
            entry_info.st_ino == info.st_ino) {
            return true;
        }
    }
    return false;
}

}  // namespace leafdock::shell
