#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace leafdock::testing {

// Runs `work` in a child process that has given up root for the unprivileged "nobody" (65534), a
// member of `groups` besides its own, so that permission bits apply; answers its text, or nullopt
// when privileges cannot be dropped.
inline std::optional<std::string> as_nobody(const std::function<std::string()>& work,
                                            const std::vector<gid_t>& groups = {}) {
    constexpr uid_t kNobody = 65534;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(1);
        }
        const std::string text = work();
        const bool whole = write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(whole ? 0 : 1);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t count = 0; (count = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipe_fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

}  // namespace leafdock::testing
