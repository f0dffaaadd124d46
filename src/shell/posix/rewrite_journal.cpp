#include "shell/posix/rewrite_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "common/percent_decode.hpp"
#include "shell/atomic_replace.hpp"
#include "shell/posix/descriptor_writes.hpp"
#include "shell/posix/unique_fd.hpp"
#include "shell/trash_info.hpp"

namespace leafdock::shell {

namespace {

// A journal longer than this is not a journal of ours: it is neither read nor added to.
constexpr off_t kMaxJournalBytes = off_t{1} << 20;

std::atomic<unsigned> next_serial{0};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

std::optional<std::string> state_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/leafdock";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/leafdock";
    }
    return std::nullopt;
}

// Makes each missing folder of `path`, for this user alone.
void make_folders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
    }
    mkdir(path.c_str(), 0700);
}

std::optional<std::string> journal_path() {
    const auto folder = state_folder();
    return folder ? std::optional<std::string>(*folder + "/rewrites") : std::nullopt;
}

// The journal opened and locked against other writers of it; never a link, a FIFO or a large file.
UniqueFd open_journal(int flags) {
    const auto path = journal_path();
    if (!path) {
        return {};
    }
    if ((flags & O_CREAT) != 0) {
        make_folders(path->substr(0, path->rfind('/')));
    }
    UniqueFd fd(open(path->c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat info {};
    if (!fd || flock(fd.get(), LOCK_EX) != 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid() || info.st_size > kMaxJournalBytes) {
        return {};
    }
    return fd;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
}

void rewrite(int fd, const std::string& text) {
    if (ftruncate(fd, 0) == 0) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        if (write_all(fd, std::span(bytes, text.size())).ok()) {
            fsync(fd);
        }
    }
}

// The time a process started, in clock ticks since boot, from /proc/<pid>/stat: with the pid, it
// tells a process from a later one that was given the same pid.
std::optional<std::string> start_time_of(const std::string& pid) {
    std::ifstream stat_file("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) {
        return std::nullopt;
    }
    // The command's name, in parentheses, may hold spaces and parentheses of its own.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(name_end + 1));
    std::string field;
    // The fields after the name start with the third; the start time is the twenty-second.
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field)) {
            return std::nullopt;
        }
    }
    return field;
}

struct Line {
    std::string pid;
    std::string start_time;
    std::string kind;
    std::string path;
};

std::optional<Line> parse(const std::string& text) {
    std::istringstream words(text);
    Line line;
    std::string serial;
    std::string escaped;
    if (!(words >> line.pid >> line.start_time >> serial >> line.kind >> escaped) ||
        line.pid.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    line.path = text::percent_decode(escaped);
    if (line.path.empty() || line.path[0] != '/' || line.path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return line;
}

bool still_running(const Line& line) { return start_time_of(line.pid) == line.start_time; }

// A .trashinfo of ours under a trash's info/ whose file never arrived in its files/.
void remove_orphan_trash_info(const std::string& info_path) {
    constexpr std::string_view kSuffix = ".trashinfo";
    const auto slash = info_path.rfind('/');
    const std::string info_folder = info_path.substr(0, slash);
    const std::string name = info_path.substr(slash + 1);
    if (!name.ends_with(kSuffix) || !info_folder.ends_with("/info")) {
        return;
    }
    const std::string file =
        info_folder.substr(0, info_folder.size() - 4) + "files/" + name.substr(0, name.size() - kSuffix.size());
    struct stat info {};
    struct stat file_info {};
    if (lstat(file.c_str(), &file_info) != 0 && errno == ENOENT && lstat(info_path.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1) {
        unlink(info_path.c_str());
    }
}

}  // namespace

RewriteNote::RewriteNote() {
    const std::string pid = std::to_string(getpid());
    if (const auto start = start_time_of(pid)) {
        prefix_ = pid + " " + *start + " " + std::to_string(next_serial++) + " ";
    }
}

RewriteNote::~RewriteNote() {
    if (!noted_) {
        return;
    }
    UniqueFd journal = open_journal(O_RDWR);
    if (!journal) {
        return;
    }
    std::istringstream lines(read_all(journal.get()));
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(prefix_)) {
            kept += line + "\n";
        }
    }
    rewrite(journal.get(), kept);
}

void RewriteNote::folder(const std::string& path) { add("folder", path); }

void RewriteNote::trash_info(const std::string& path) { add("trashinfo", path); }

void RewriteNote::add(const char* kind, const std::string& path) {
    if (prefix_.empty() || path.empty() || path[0] != '/') {
        return;
    }
    UniqueFd journal = open_journal(O_WRONLY | O_APPEND | O_CREAT);
    if (!journal) {
        return;
    }
    const std::string line = prefix_ + kind + " " + escape_trash_path(path) + "\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    if (write_all(journal.get(), std::span(bytes, line.size())).ok() && fsync(journal.get()) == 0) {
        noted_ = true;
    }
}

void sweep_interrupted_rewrites() {
    UniqueFd journal = open_journal(O_RDWR);
    if (!journal) {
        return;
    }
    std::istringstream lines(read_all(journal.get()));
    std::string kept;
    for (std::string text; std::getline(lines, text);) {
        const auto line = parse(text);
        if (!line) {
            continue;
        }
        if (still_running(*line)) {
            kept += text + "\n";
        } else if (line->kind == "folder") {
            // Its writer is gone, so nothing of its needs the time a writer takes to lock a new file.
            static_cast<void>(remove_stale_temporaries(line->path, document_temporaries(), std::chrono::seconds{0}));
        } else if (line->kind == "trashinfo") {
            remove_orphan_trash_info(line->path);
        }
    }
    rewrite(journal.get(), kept);
}

}  // namespace leafdock::shell
