#pragma once

namespace leafdock::shell {

// Tells the user that the WebView2 runtime is missing and where to get it, and waits until the
// dialog is closed. Its link opens Microsoft's download page in the default browser.
void show_runtime_missing_dialog();

// The failure that ends the start when the runtime is missing.
inline constexpr const char* kRuntimeMissingText =
    "the WebView2 runtime cannot be found: it is not installed for this user";

}  // namespace leafdock::shell
