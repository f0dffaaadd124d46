#pragma once

#include <string>
#include <vector>

namespace leafdock {

// Builds the application, runs its event loop and answers the process's exit status.
int run_application(const std::vector<std::string>& arguments);

}  // namespace leafdock
