#include <sys/utsname.h>

#include "update/host_platform.hpp"
#include "update/targets.hpp"

namespace leafdock::update {

// The machine's own word rather than the compiler's target, so that a build running under
// emulation is still offered the package its architecture runs natively.
PlatformWords running_platform() {
    utsname names{};
    if (uname(&names) != 0) {
        return {"linux", "unknown"};
    }
    return {os_word(names.sysname), arch_word(names.machine)};
}

}  // namespace leafdock::update
