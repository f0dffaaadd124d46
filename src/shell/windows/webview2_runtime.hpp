#pragma once

// Where the WebView2 runtime comes from, decided without loading anything.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace leafdock::shell::webview2 {

// The registry keys the Evergreen runtime's updater writes, one per install scope.
enum class RegistryScope {
    machine_32bit_view,  // HKLM\SOFTWARE\WOW6432Node\..., where a 64-bit Windows keeps it
    machine,             // HKLM\SOFTWARE\..., on 32-bit Windows
    user,                // HKCU\Software\..., an install for this user only
};

// The values of a runtime's client key: its install folder and its version ("pv").
struct ClientKey {
    std::string location;
    std::string version;
};

// Reads the runtime's client key in one scope; nothing when the key or one of its values is missing.
class RuntimeRegistry {
public:
    virtual ~RuntimeRegistry() = default;
    [[nodiscard]] virtual std::optional<ClientKey> client_key(RegistryScope scope) const = 0;
};

// What the host finds beside it and in its environment.
struct RuntimeHints {
    // A WebView2Loader.dll beside the executable: its documented entry does the whole lookup.
    bool loader_beside_executable = false;
    // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, when set and not empty.
    std::optional<std::string> browser_folder;
};

struct UseLoader {};
// The embedded-browser library of a runtime folder: `folder` holds msedgewebview2.exe.
struct UseRuntimeFolder {
    std::string folder;
    std::string version;  // empty for a folder named by the environment
};
struct RuntimeMissing {};
using RuntimeChoice = std::variant<UseLoader, UseRuntimeFolder, RuntimeMissing>;

// The loader beside the executable first (it honours the environment itself), then the folder the
// environment names, then the newest installed runtime of any scope. A key whose version is
// "0.0.0.0" or not a version, or whose location is empty, is an uninstalled runtime.
RuntimeChoice choose_runtime(const RuntimeHints& hints, const RuntimeRegistry& registry);

// The path of the embedded-browser library inside a runtime folder, for the given processor.
std::string embedded_browser_library(const UseRuntimeFolder& runtime, std::string_view processor_folder);

// Compares dotted versions of four numbers; nullopt when either is not one.
std::optional<int> compare_runtime_versions(std::string_view left, std::string_view right);

}  // namespace leafdock::shell::webview2

namespace leafdock::shell::webview2 {

// The runtime's client keys in this machine's registry.
std::unique_ptr<RuntimeRegistry> system_runtime_registry();

// Where a WebView2Loader.dll beside the running executable would be; empty when the executable's
// own path is unknown.
std::wstring loader_beside_executable();

// What lies beside the running executable and what the environment says.
RuntimeHints system_runtime_hints();

}  // namespace leafdock::shell::webview2
