#include "shell/platform.hpp"

namespace leafdock::shell {

// The Windows window (WebView2) is not part of this build yet: the host starts, finds no window to
// open, and ends as any start-up failure does.
Result<std::unique_ptr<Platform>> make_platform(const PlatformOptions& /*options*/,
                                                std::unique_ptr<Dialogs> /*dialogs*/) {
    return make_error("this build of Leafdock for Windows has no window yet: its WebView2 backend is not built");
}

}  // namespace leafdock::shell
