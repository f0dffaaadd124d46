#include <string>
#include <vector>

#include "host/application.hpp"
#include "shell/heap_policy.hpp"
#include "shell/process.hpp"

int main(int argc, char** argv) {
    leafdock::keep_freed_heap_memory();
    // Kept as given, "--" and all, to be passed on unchanged when the application restarts.
    return leafdock::run_application(leafdock::shell::program_arguments(argc, argv));
}
