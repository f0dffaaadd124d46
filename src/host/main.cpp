#include <string>
#include <vector>

#include "host/application.hpp"
#include "shell/heap_policy.hpp"

int main(int argc, char** argv) {
    leafdock::keep_freed_heap_memory();
    // Kept as given, "--" and all, to be passed on unchanged when the application restarts.
    std::vector<std::string> arguments(argv + 1,
                                       argv + argc);  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    return leafdock::run_application(arguments);
}
