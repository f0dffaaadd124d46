#pragma once

// Threads and processes: the context thread's big stack, and restarting the program.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace leafdock::shell {

// The arguments the program was started with, its own path left out, in UTF-8 as given.
std::vector<std::string> program_arguments(int argc, char** argv);

// Runs `work` on a new thread with the given stack size and waits for it.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                      const std::function<void()>& work);

// The path of the running program, for restarting it.
Result<std::string> current_executable_path();
// Starts `program` with `arguments` (the program path excluded) as a process of its own, which
// is not waited for and outlives this one.
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace leafdock::shell
