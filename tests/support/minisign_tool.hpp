/*
 * Runs the minisign command line tool as a child process and encodes bytes as base64 text.
 * run_minisign builds the argument array, sets up the child's streams through SpawnActions, waits
 * for the exit and turns a failed run into an error carrying the log's text. base64 is independent
 * of it and keeps no state.
 */
#pragma once

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "support/temp_folder.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace leafdock::testing {

// Owns the file actions from init to destroy, on early returns too; a copy would destroy the same
// actions twice, so copying and moving are deleted.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    SpawnActions(SpawnActions&&) = delete;
    SpawnActions& operator=(SpawnActions&&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }

    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// Runs minisign without a shell, so that no path can be read as shell syntax; it never waits on a
// terminal for a password, and what it says goes to `log` for the failure message.
inline Result<void> run_minisign(std::vector<std::string> arguments, const std::string& log) {
    arguments.insert(arguments.begin(), "minisign");
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        // These pointers reach into the strings of `arguments`, which must stay unchanged until
        // the spawn.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order added: stdout must already be the log here, or stderr would follow
    // the parent's stdout.
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (const int failed = posix_spawnp(&pid, "minisign", actions.get(), nullptr, argv.data(), environ); failed != 0) {
        return make_error(failed == ENOENT ? "the minisign tool is not installed: run scripts/setup.sh"
                                           : "minisign could not be started: " + std::to_string(failed));
    }
    int status = 0;
    // A signal can interrupt the wait before the child ends; only then is it repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& argument : arguments) {
            command += argument + " ";
        }
        return make_error(command + "failed: " + leafdock::testing::read_text(log));
    }
    return {};
}

inline std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the terminating zero: 3 bytes give 5, cut to 4 characters; empty
    // input gives 1, cut to 0.
    text.resize(text.size() - 1);
    return text;
}

}  // namespace leafdock::testing
