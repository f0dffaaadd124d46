#include "shell/posix/trash_folder.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "common/io_error.hpp"
#include "shell/posix/descriptor_writes.hpp"
#include "shell/posix/rewrite_journal.hpp"
#include "shell/posix/temporary_file.hpp"
#include "shell/posix/unique_fd.hpp"
#include "shell/trash_info.hpp"

namespace leafdock::shell {

namespace {

// Names numbered up to this; past it, names with a random tag, which collide only by chance.
constexpr int kNumberedNames = 1000;
constexpr int kTaggedNames = 64;
constexpr std::size_t kCopyPieceBytes = std::size_t{1} << 20;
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

// An existing folder of this user's, not a link to one.
bool is_own_folder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

// The trashes a file may go to, the preferred first: the home trash for a file on its volume;
// elsewhere the user's folder in a shared .Trash at the volume's top, then .Trash-<uid> there. A
// shared .Trash counts only where root made it: the owner of any other could swap the user's
// folder in it for one of her own.
std::vector<Trash> trashes_of(const std::string& path, const struct stat& info) {
    if (path.empty() || path[0] != '/') {
        return {};
    }
    if (const auto home = data_home()) {
        struct stat home_info {};
        if (stat(home->c_str(), &home_info) == 0 && home_info.st_dev == info.st_dev) {
            return {Trash{*home + "/Trash", path}};
        }
    }
    const std::string top = volume_top(parent_of(path), info.st_dev);
    if (in_memory(top)) {
        return {};
    }
    const std::string prefix = top == "/" ? "/" : top + "/";
    const std::string recorded = path.substr(prefix.size());
    const std::string user = std::to_string(geteuid());
    std::vector<Trash> trashes;
    struct stat shared {};
    if (lstat((prefix + ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX) != 0 && shared.st_uid == 0) {
        trashes.push_back(Trash{prefix + ".Trash/" + user, recorded});
    }
    trashes.push_back(Trash{prefix + ".Trash-" + user, recorded});
    return trashes;
}

// The first trash whose folders are the user's own, made where missing.
std::optional<Trash> usable_trash(const std::string& path, const struct stat& info) {
    for (Trash& trash : trashes_of(path, info)) {
        if (own_folder(trash.folder) && own_folder(trash.folder + "/files") && own_folder(trash.folder + "/info")) {
            return std::move(trash);
        }
    }
    return std::nullopt;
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

std::string random_tag(std::random_device& entropy) {
    const std::uint64_t number = (std::uint64_t{entropy()} << 32U) | std::uint64_t{entropy()};
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(number));
    return text.data();
}

// The name of the `attempt`th candidate: "report.pdf", "report.2.pdf", ... and, once a trash holds
// that many of the same name, one with a random 64-bit tag, which no earlier entry is likely to have.
std::string candidate_name(const std::string& name, int attempt, std::random_device& entropy) {
    return attempt <= kNumberedNames ? numbered_name(name, attempt) : tagged_name(name, random_tag(entropy));
}

// Claims a name by its .trashinfo, then has `place` put the file there, answering 0 or the system's
// code; a name whose file is taken already goes on to the next. The .trashinfo comes first and
// claims the name: another program trashing a file of the same name at the same moment then takes
// the next one.
std::optional<TrashEntry> enter_into(const Trash& trash, const std::string& name, RewriteNote* note,
                                     const std::function<int(const std::string& file)>& place) {
    const std::string text = trash_info(trash.recorded_path, local_now());
    std::random_device entropy;
    for (int attempt = 1; attempt <= kNumberedNames + kTaggedNames; ++attempt) {
        const std::string entry = candidate_name(name, attempt, entropy);
        const std::string info_path = trash.folder + "/info/" + entry + ".trashinfo";
        UniqueFd fd(open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;
        }
        if (note != nullptr) {
            note->trash_info(info_path);
        }
        const std::string file = trash.folder + "/files/" + entry;
        const bool described = write_info(fd.get(), text) && fd.close() == 0;
        const int placed = described ? place(file) : errno;
        if (described && placed == 0) {
            sync_folder(trash.folder + "/files");
            sync_folder(trash.folder + "/info");
            return TrashEntry{file, info_path};
        }
        unlink(info_path.c_str());
        if (!described || placed != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool copy_bytes(int from, int to) {
    std::vector<std::uint8_t> piece(kCopyPieceBytes);
    for (off_t offset = 0;;) {
        const ssize_t got = pread(from, piece.data(), piece.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        if (!write_all(to, std::span(piece.data(), static_cast<std::size_t>(got))).ok()) {
            return false;
        }
        offset += got;
    }
}

}  // namespace

std::optional<TrashEntry> link_into_trash(const std::string& path, const struct stat& info, RewriteNote* note) {
    const auto trash = usable_trash(path, info);
    if (!trash) {
        return std::nullopt;
    }
    return enter_into(*trash, base_of(path), note,
                      [&path](const std::string& file) { return link(path.c_str(), file.c_str()) == 0 ? 0 : errno; });
}

std::optional<TrashEntry> copy_into_trash(const std::string& path, const struct stat& info, int source,
                                          RewriteNote* note) {
    const auto trash = usable_trash(path, info);
    if (!trash) {
        return std::nullopt;
    }
    // Copied under a temporary name first, so that the trash never shows a cut copy as a version.
    if (note != nullptr) {
        note->folder(trash->folder + "/files");
    }
    TemporaryFile copy;
    if (copy.create_in(trash->folder + "/files", document_temporaries(), 0600) != 0 || !copy_bytes(source, copy.fd()) ||
        fchmod(copy.fd(), info.st_mode & 0777) != 0 || fsync(copy.fd()) != 0 || copy.close() != 0) {
        return std::nullopt;
    }
    // The temporary name goes with `copy`; the entry keeps the file.
    return enter_into(*trash, base_of(path), note, [&copy](const std::string& file) {
        return link(copy.path().c_str(), file.c_str()) == 0 ? 0 : errno;
    });
}

void remove_from_trash(const TrashEntry& entry) {
    unlink(entry.file.c_str());
    unlink(entry.info.c_str());
}

std::optional<TrashEntry> linked_in_trash(const std::string& path, const struct stat& info) {
    for (const Trash& trash : trashes_of(path, info)) {
        const std::string files_folder = trash.folder + "/files";
        if (!is_own_folder(trash.folder) || !is_own_folder(files_folder)) {
            continue;
        }
        UniqueDir files(opendir(files_folder.c_str()));
        if (!files) {
            continue;
        }
        const int folder = dirfd(files.get());
        for (int searched = 0; searched < kMaxEntriesSearched; ++searched) {
            const dirent* entry = readdir(files.get());
            if (entry == nullptr) {
                break;
            }
            struct stat entry_info {};
            if (fstatat(folder, entry->d_name, &entry_info, AT_SYMLINK_NOFOLLOW) == 0 &&
                entry_info.st_dev == info.st_dev && entry_info.st_ino == info.st_ino) {
                const std::string name = entry->d_name;
                std::string info_path = trash.folder + "/info/";
                info_path.append(name).append(".trashinfo");
                std::string file = files_folder + "/";
                file.append(name);
                return TrashEntry{std::move(file), std::move(info_path)};
            }
        }
    }
    return std::nullopt;
}

}  // namespace leafdock::shell
