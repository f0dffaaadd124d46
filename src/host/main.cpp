#include <string>
#include <vector>

#include "host/application.hpp"

int main(int argc, char** argv) {
    // The arguments are not interpreted; they are kept to be passed on when the application restarts.
    std::vector<std::string> arguments(argv + 1,
                                       argv + argc);  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    return leafdock::run_application(arguments);
}
