#pragma once

// Where the WebView2 runtime comes from, decided without loading anything: the way Microsoft's
// loader library finds it, for a build that starts the runtime without that library.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace leafdock::shell::webview2 {

// Where the runtime's updater records an install: for the machine (read in the registry's 32-bit
// view, where a 64-bit Windows keeps it) or for this user.
enum class RegistryScope { machine, user };

// The runtime's release channels, in the order the loader prefers them: the most stable first.
enum class ReleaseChannel { stable, beta, dev, canary };

// What the runtime's updater wrote into the registry.
class RuntimeRegistry {
public:
    virtual ~RuntimeRegistry() = default;
    // The full, versioned folder of a channel's runtime: `EBWebView` under its ClientState key.
    [[nodiscard]] virtual std::optional<std::string> runtime_folder(RegistryScope scope,
                                                                    ReleaseChannel channel) const = 0;
    // Microsoft's installed-check: the stable runtime's `pv` under its Clients key.
    [[nodiscard]] virtual std::optional<std::string> installed_version(RegistryScope scope) const = 0;
};

// What the host finds beside it and in its environment.
struct RuntimeHints {
    // A WebView2Loader.dll beside the executable: its documented entry does the whole lookup.
    bool loader_beside_executable = false;
    // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, when set.
    std::optional<std::string> browser_folder;
    // The executable's folder, against which a relative browser folder is read.
    std::string executable_folder;
};

// How the runtime's own entry is told what it is started as.
enum class RuntimeType { evergreen = 0, fixed_version = 1 };

struct UseLoader {};
// A runtime folder, which holds msedgewebview2.exe and EBWebView\<processor>\.
struct UseRuntimeFolder {
    std::string folder;
    RuntimeType type = RuntimeType::evergreen;
    std::string version;  // empty for a folder named by the environment
};
// Installed by the installed-check, with no folder recorded where the loader looks.
struct RuntimeUnlocated {
    std::string version;
};
struct RuntimeMissing {};
using RuntimeChoice = std::variant<UseLoader, UseRuntimeFolder, RuntimeUnlocated, RuntimeMissing>;

// The loader beside the executable first (it does all of this itself), then the folder the
// environment names (a fixed-version runtime), then the installed runtime of the most stable
// channel that has one (the newer of the machine's and the user's), then the installed-check.
RuntimeChoice choose_runtime(const RuntimeHints& hints, const RuntimeRegistry& registry);

// The path of the embedded-browser library inside a runtime folder, for the given processor, with
// backslashes only.
std::string embedded_browser_library(const UseRuntimeFolder& runtime, std::string_view processor_folder);

// Compares dotted versions of four numbers; nullopt when either is not one.
std::optional<int> compare_runtime_versions(std::string_view left, std::string_view right);

// The oldest runtime whose folder the loader accepts, and the version our options ask for: the
// first generally available one, which has every interface this backend needs.
inline constexpr std::string_view kOldestRuntimeVersion = "86.0.616.0";

}  // namespace leafdock::shell::webview2

namespace leafdock::shell::webview2 {

// The runtime's keys in this machine's registry.
std::unique_ptr<RuntimeRegistry> system_runtime_registry();

// Where a WebView2Loader.dll beside the running executable would be; empty when the executable's
// own path is unknown.
std::wstring loader_beside_executable();

// What lies beside the running executable and what the environment says.
RuntimeHints system_runtime_hints();

// The processor folder of this build's runtime library: x64, x86 or arm64.
std::string_view processor_folder();

}  // namespace leafdock::shell::webview2
