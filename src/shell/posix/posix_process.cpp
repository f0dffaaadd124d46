/*
 * Reads the program's arguments and its own path, and starts another program without waiting for
 * it.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/io_error.hpp"
#include "shell/process.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace leafdock::shell {

std::vector<std::string> program_arguments(int argc, char** argv) {
    // Skips argv[0], the program's name: an argc of 3 gives two strings.
    return {argv + 1, argv + argc};  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
}

Result<std::string> current_executable_path() {
    std::array<char, 4096> buffer{};
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return os_error(errno);
    }
    // readlink writes no terminating NUL, so the length it returned sets the end of the string.
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// The new process is not waited for: it outlives this one, which exits right after starting it.
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // Two more than the arguments: the program's name in front and the closing null pointer.
    argv.reserve(arguments.size() + 2);
    std::string program_copy = program;
    argv.push_back(program_copy.data());
    // argv wants writable char pointers, so they point into these copies, which must stay alive
    // and unchanged until posix_spawn returns.
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    int failed = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns its error code instead of setting errno.
    if (failed != 0) {
        return os_error(failed);
    }
    return {};
}

}  // namespace leafdock::shell
