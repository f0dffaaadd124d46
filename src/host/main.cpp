#include <string>
#include <vector>

#include "host/application.hpp"
#include "shell/heap_policy.hpp"

int main(int argc, char** argv) {
    leafdock::keep_freed_heap_memory();
    // The arguments are not interpreted; they are kept to be passed on when the application restarts.
    std::vector<std::string> arguments(argv + 1,
                                       argv + argc);  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    return leafdock::run_application(arguments);
}
