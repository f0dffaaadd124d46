/*
 * Gathers what this machine can tell about an installed WebView2 runtime: the updater's registry
 * values, a loader library next to the executable and an environment variable. The registry is
 * read on demand through the RuntimeRegistry interface, while system_runtime_hints() takes its
 * findings in one pass. A missing key, value or file comes back as an empty result, not as an
 * error.
 */
#include <windows.h>

#include "shell/process.hpp"
#include "shell/windows/unique_handle.hpp"
#include "shell/windows/webview2_runtime.hpp"
#include "shell/windows/windows_text.hpp"

namespace leafdock::shell::webview2 {

namespace {

// The product ids of the runtime's channels with its updater.
std::wstring_view channel_id(ReleaseChannel channel) {
    switch (channel) {
        case ReleaseChannel::stable:
            return L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
        case ReleaseChannel::beta:
            return L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
        case ReleaseChannel::dev:
            return L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
        case ReleaseChannel::canary:
            return L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
    }
    return {};
}

// A text value, read in the registry's 32-bit view, where the updater (a 32-bit program) writes.
std::optional<std::string> read_value(RegistryScope scope, const std::wstring& key, const wchar_t* name) {
    const HKEY root = scope == RegistryScope::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Closes the key on every return below.
    const UniqueKey owner(opened);
    DWORD bytes = 0;
    // The first call only asks for the size, in bytes and with the terminator: the text 120.0
    // needs 6 characters, so 12 bytes. Values that are not plain strings are refused.
    if (RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    // A value that has grown since it was measured no longer fits, and counts as absent.
    if (RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Cuts the text at its first null, so the 6 characters of the example become 5.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return narrow(text);
}

class SystemRuntimeRegistry final : public RuntimeRegistry {
public:
    [[nodiscard]] std::optional<std::string> runtime_folder(RegistryScope scope,
                                                            ReleaseChannel channel) const override {
        return read_value(scope, L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + std::wstring(channel_id(channel)),
                          L"EBWebView");
    }

    // Looks at the stable channel only, unlike runtime_folder(), which takes the channel from its
    // caller.
    [[nodiscard]] std::optional<std::string> installed_version(RegistryScope scope) const override {
        return read_value(
            scope, L"Software\\Microsoft\\EdgeUpdate\\Clients\\" + std::wstring(channel_id(ReleaseChannel::stable)),
            L"pv");
    }
};

std::wstring executable_folder() {
    auto executable = current_executable_path();
    if (!executable) {
        return {};
    }
    const std::wstring path = wide(*executable);
    // Keeps the trailing separator: C:\app\x.exe gives C:\app\. With no separator, npos + 1 wraps
    // to 0 and the result is empty.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace

std::unique_ptr<RuntimeRegistry> system_runtime_registry() { return std::make_unique<SystemRuntimeRegistry>(); }

std::wstring loader_beside_executable() {
    const std::wstring folder = executable_folder();
    // The folder already ends in a separator, so the name is simply appended. An unknown folder
    // stays empty, which callers must test for.
    return folder.empty() ? folder : folder + L"WebView2Loader.dll";
}

RuntimeHints system_runtime_hints() {
    RuntimeHints hints;
    const std::wstring loader = loader_beside_executable();
    if (!loader.empty()) {
        const DWORD attributes = GetFileAttributesW(loader.c_str());
        // A directory with the library's name does not count as the loader.
        hints.loader_beside_executable =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    const DWORD length = GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr, 0);
    // This length includes the terminator: 0 means the variable is not set and 1 that it is empty,
    // and both leave browser_folder untouched.
    if (length > 1) {
        std::wstring folder(length, L'\0');
        // On success the second call returns the length without the terminator, so the resize
        // drops it: for D:\rt the first call gives 6 and this one 5.
        folder.resize(GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.data(), length));
        hints.browser_folder = narrow(folder);
    }
    hints.executable_folder = narrow(executable_folder());
    return hints;
}

// The library must match this process, not the machine; this build is for x86-64 only.
std::string_view processor_folder() { return "x64"; }

}  // namespace leafdock::shell::webview2
