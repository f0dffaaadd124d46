#pragma once

#include <string>

namespace leafdock::update {

struct PlatformWords {
    std::string os;
    std::string arch;
};

// The system the host runs on, in the words of target keys ("linux", "x86_64").
PlatformWords running_platform();

}  // namespace leafdock::update
