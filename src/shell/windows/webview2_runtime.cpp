#include "shell/windows/webview2_runtime.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace leafdock::shell::webview2 {

namespace {

using Version = std::array<std::uint32_t, 4>;

std::optional<Version> parse_version(std::string_view text) {
    Version parts{};
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const char* end = text.data() + text.size();
        auto [stop, error] = std::from_chars(text.data(), end, parts.at(index));
        if (error != std::errc() || stop == text.data()) {
            return std::nullopt;
        }
        text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
        const bool last = index + 1 == parts.size();
        if (last != text.empty() || (!last && text.front() != '.')) {
            return std::nullopt;
        }
        if (!last) {
            text.remove_prefix(1);
        }
    }
    return parts;
}

bool installed(const ClientKey& key) {
    const auto version = parse_version(key.version);
    return !key.location.empty() && version && *version != Version{};
}

std::string joined(const std::string& folder, std::string_view name) {
    if (folder.ends_with('\\') || folder.ends_with('/')) {
        return folder + std::string(name);
    }
    return folder + "\\" + std::string(name);
}

}  // namespace

std::optional<int> compare_runtime_versions(std::string_view left, std::string_view right) {
    const auto left_version = parse_version(left);
    const auto right_version = parse_version(right);
    if (!left_version || !right_version) {
        return std::nullopt;
    }
    return *left_version < *right_version ? -1 : (*left_version == *right_version ? 0 : 1);
}

RuntimeChoice choose_runtime(const RuntimeHints& hints, const RuntimeRegistry& registry) {
    if (hints.loader_beside_executable) {
        return UseLoader{};
    }
    if (hints.browser_folder && !hints.browser_folder->empty()) {
        return UseRuntimeFolder{.folder = *hints.browser_folder, .version = {}};
    }
    std::optional<ClientKey> newest;
    for (RegistryScope scope : {RegistryScope::machine_32bit_view, RegistryScope::machine, RegistryScope::user}) {
        std::optional<ClientKey> key = registry.client_key(scope);
        if (key && installed(*key) && (!newest || compare_runtime_versions(key->version, newest->version) > 0)) {
            newest = std::move(key);
        }
    }
    if (!newest) {
        return RuntimeMissing{};
    }
    return UseRuntimeFolder{.folder = joined(newest->location, newest->version), .version = newest->version};
}

std::string embedded_browser_library(const UseRuntimeFolder& runtime, std::string_view processor_folder) {
    return joined(joined(joined(runtime.folder, "EBWebView"), processor_folder), "EmbeddedBrowserWebView.dll");
}

}  // namespace leafdock::shell::webview2
