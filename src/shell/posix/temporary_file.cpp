#include "shell/posix/temporary_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "common/io_error.hpp"

namespace leafdock::shell {

namespace {

constexpr int kTemporaryNameTries = 16;

std::uint64_t random_number(std::random_device& entropy) {
    return (std::uint64_t{entropy()} << 32U) | std::uint64_t{entropy()};
}

bool is_same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool written_before(const struct stat& info, std::chrono::seconds min_age) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto written = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return now - written >= min_age;
}

// Another process with the file open: a program reading it, say, which takes no lock. Found through
// /proc/<pid>/fd, where only the processes this user may look into show; a listing that cannot be
// read through, or is longer than this sweep looks at, counts as holding the file.
bool held_open_elsewhere(const struct stat& file) {
    constexpr int kMaxDescriptorsExamined = 1'000'000;
    UniqueDir processes(opendir("/proc"));
    if (!processes) {
        return true;
    }
    const std::string own = std::to_string(getpid());
    int examined = 0;
    while (const dirent* process = readdir(processes.get())) {
        const std::string pid = process->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == own) {
            continue;
        }
        UniqueDir descriptors(opendir(("/proc/" + pid + "/fd").c_str()));
        if (!descriptors) {
            continue;
        }
        const int folder = dirfd(descriptors.get());
        while (const dirent* descriptor = readdir(descriptors.get())) {
            if (++examined > kMaxDescriptorsExamined) {
                return true;
            }
            struct stat target {};
            if (descriptor->d_name[0] != '.' && fstatat(folder, descriptor->d_name, &target, 0) == 0 &&
                is_same_file(target, file)) {
                return true;
            }
        }
    }
    return false;
}

// One entry of the sweep. Checked before opening, so that a FIFO or a device is never opened at all,
// and again on the locked descriptor, so that nothing swapped in under the name since is taken.
bool remove_if_stale(int folder_fd, const char* name, std::chrono::seconds min_age) {
    struct stat named {};
    if (fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) {
        return false;
    }
    // O_NONBLOCK: should a FIFO take the name after all, opening it must not wait for a writer.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd file(openat(folder_fd, name, O_RDONLY | kFlags));
    if (!file && errno == EACCES) {
        // A temporary file has the mode of the file it replaces, which may let its owner only write.
        file = UniqueFd(openat(folder_fd, name, O_WRONLY | kFlags));
    }
    if (!file || flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    struct stat locked {};
    // Only this user's files: another user's of the same name is no temporary file of ours.
    if (fstat(file.get(), &locked) != 0 || !S_ISREG(locked.st_mode) || !is_same_file(locked, named) ||
        locked.st_nlink != 1 || locked.st_uid != geteuid() || !written_before(locked, min_age) ||
        held_open_elsewhere(locked)) {
        return false;
    }
    // The name may have been renamed into place or replaced while the lock was being taken.
    struct stat now_named {};
    if (fstatat(folder_fd, name, &now_named, AT_SYMLINK_NOFOLLOW) != 0 || !is_same_file(now_named, locked)) {
        return false;
    }
    return unlinkat(folder_fd, name, 0) == 0;
}

}  // namespace

int TemporaryFile::create_in(const std::string& folder, const TemporaryPattern& pattern, mode_t mode) {
    std::random_device entropy;
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        std::string path = folder + "/" + pattern.name_for(random_number(entropy));
        fd_ = UniqueFd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd_) {
            path_ = std::move(path);
            // Where the file system keeps no locks, a sweep cannot lock the file either and so leaves
            // it alone: writing goes on without the lock.
            if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
                lock_ = UniqueFd(fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
            }
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

void TemporaryFile::keep() {
    path_.clear();
    fd_.reset();
    lock_.reset();
}

// The name goes before the lock, so that no sweep can find the file unlocked under it.
void TemporaryFile::discard() {
    fd_.reset();
    if (!path_.empty()) {
        unlink(path_.c_str());
        path_.clear();
    }
    lock_.reset();
}

Result<std::size_t> remove_stale_temporaries(const std::string& folder, const TemporaryPattern& pattern,
                                             std::chrono::seconds min_age) {
    UniqueDir listing(opendir(folder.c_str()));
    if (!listing) {
        return os_error(errno);
    }
    // Entries are looked at relative to the listed folder, whatever its path names meanwhile.
    const int folder_fd = dirfd(listing.get());
    std::size_t removed = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return os_error(errno);
            }
            return removed;
        }
        if (pattern.matches(entry->d_name) && remove_if_stale(folder_fd, entry->d_name, min_age)) {
            ++removed;
        }
    }
}

}  // namespace leafdock::shell
