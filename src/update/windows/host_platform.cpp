#include <windows.h>

#include "update/host_platform.hpp"

namespace leafdock::update {

// The machine's own architecture rather than the compiler's target, so that a build running under
// emulation is still offered the package its architecture runs natively.
PlatformWords running_platform() {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return {"windows", "x86_64"};
        case PROCESSOR_ARCHITECTURE_ARM64:
            return {"windows", "aarch64"};
        case PROCESSOR_ARCHITECTURE_INTEL:
            return {"windows", "i686"};
        default:
            return {"windows", "unknown"};
    }
}

}  // namespace leafdock::update
