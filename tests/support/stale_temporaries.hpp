#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace leafdock::testing {

namespace stopped_writer_detail {

// Where the child reports that it stopped; set in the child only, before the handler can run.
inline int report_fd = -1;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

inline void stop_here(int /*signal*/) {
    const char stopped = 1;
    static_cast<void>(write(report_fd, &stopped, 1));
    for (;;) {
        pause();
    }
}

}  // namespace stopped_writer_detail

// Runs `write` in a child process whose files may not grow past `limit` bytes. The write that would
// cross it stops the child right there, in the middle of writing, with every file and lock it holds
// still open, until the test kills it as a user or the system would: with SIGKILL.
class StoppedWriter {
public:
    StoppedWriter(const std::function<void()>& write, rlim_t limit) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            close(fds[0]);
            stopped_writer_detail::report_fd = fds[1];
            struct sigaction action {};
            action.sa_handler = stopped_writer_detail::stop_here;
            const rlimit size{limit, limit};
            if (sigaction(SIGXFSZ, &action, nullptr) == 0 && setrlimit(RLIMIT_FSIZE, &size) == 0) {
                write();
            }
            _exit(0);
        }
        close(fds[1]);
        report_ = fds[0];
    }
    StoppedWriter(const StoppedWriter&) = delete;
    StoppedWriter& operator=(const StoppedWriter&) = delete;
    StoppedWriter(StoppedWriter&&) = delete;
    StoppedWriter& operator=(StoppedWriter&&) = delete;
    ~StoppedWriter() {
        kill_now();
        if (report_ >= 0) {
            close(report_);
        }
    }

    // Waits until the child has stopped in the middle of its write; false when it never got there.
    [[nodiscard]] bool stopped() const {
        char stopped = 0;
        return child_ > 0 && report_ >= 0 && read(report_, &stopped, 1) == 1;
    }

    // SIGKILL, and the child is gone when this returns.
    void kill_now() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
            child_ = -1;
        }
    }

private:
    pid_t child_ = -1;
    int report_ = -1;
};

// Dates the last write of `path` (not of a link's target) two minutes back, well past the time a
// writer has to lock the file it has just created.
inline bool make_old(const std::string& path) {
    struct timespec times[2]{};
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 120;
    times[1] = times[0];
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace leafdock::testing
