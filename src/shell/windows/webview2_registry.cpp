#include <windows.h>

#include "shell/process.hpp"
#include "shell/windows/webview2_runtime.hpp"
#include "shell/windows/windows_text.hpp"

namespace leafdock::shell::webview2 {

namespace {

// The Evergreen runtime's product id with its updater.
constexpr std::wstring_view kClientId = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::optional<std::string> read_value(HKEY root, const std::wstring& key, const wchar_t* name) {
    DWORD bytes = 0;
    const DWORD flags = RRF_RT_REG_SZ;
    if (RegGetValueW(root, key.c_str(), name, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, key.c_str(), name, flags, nullptr, text.data(), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return narrow(text);
}

class SystemRuntimeRegistry final : public RuntimeRegistry {
public:
    [[nodiscard]] std::optional<ClientKey> client_key(RegistryScope scope) const override {
        const std::wstring clients = L"\\Microsoft\\EdgeUpdate\\Clients\\" + std::wstring(kClientId);
        HKEY root = HKEY_LOCAL_MACHINE;
        std::wstring key;
        switch (scope) {
            case RegistryScope::machine_32bit_view:
                key = L"SOFTWARE\\WOW6432Node" + clients;
                break;
            case RegistryScope::machine:
                key = L"SOFTWARE" + clients;
                break;
            case RegistryScope::user:
                root = HKEY_CURRENT_USER;
                key = L"Software" + clients;
                break;
        }
        auto location = read_value(root, key, L"location");
        auto version = read_value(root, key, L"pv");
        if (!location || !version) {
            return std::nullopt;
        }
        return ClientKey{.location = std::move(*location), .version = std::move(*version)};
    }
};

}  // namespace

std::unique_ptr<RuntimeRegistry> system_runtime_registry() { return std::make_unique<SystemRuntimeRegistry>(); }

std::wstring loader_beside_executable() {
    auto executable = current_executable_path();
    if (!executable) {
        return {};
    }
    const std::wstring path = wide(*executable);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"WebView2Loader.dll";
}

RuntimeHints system_runtime_hints() {
    RuntimeHints hints;
    const std::wstring loader = loader_beside_executable();
    if (!loader.empty()) {
        const DWORD attributes = GetFileAttributesW(loader.c_str());
        hints.loader_beside_executable =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    const DWORD length = GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr, 0);
    if (length > 1) {
        std::wstring folder(length, L'\0');
        folder.resize(GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.data(), length));
        hints.browser_folder = narrow(folder);
    }
    return hints;
}

}  // namespace leafdock::shell::webview2
