/*
 * Picks the WebView2 runtime to start from hints and registry answers handed in by the caller.
 * choose_runtime tries its sources in turn and returns at the first that yields one. Folders from
 * the registry must first pass a filter on the version in their name, and the same parser serves
 * the filter, the comparison of candidates and the installed-check. embedded_browser_library then
 * turns a chosen folder into the path to load.
 */
#include "shell/windows/webview2_runtime.hpp"

#include <algorithm>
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
        // The text must run out at the fourth number and not before. The first test covers both
        // cases, so front() is read only on text that is not empty.
        if (last != text.empty() || (!last && text.front() != '.')) {
            return std::nullopt;
        }
        if (!last) {
            text.remove_prefix(1);
        }
    }
    return parts;
}

std::string joined(const std::string& folder, std::string_view name) {
    if (folder.ends_with('\\') || folder.ends_with('/')) {
        return folder + std::string(name);
    }
    return folder + "\\" + std::string(name);
}

// "C:\...", "C:/...", "\\server\...", "\..." : not read against the executable's folder.
bool is_absolute(std::string_view path) {
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive || path.starts_with('\\') || path.starts_with('/');
}

// The version a runtime folder is named by: its last component.
std::string_view last_component(std::string_view folder) {
    // Without this, a folder recorded with a trailing separator would yield an empty name, which
    // no version check accepts.
    while (folder.ends_with('\\') || folder.ends_with('/')) {
        folder.remove_suffix(1);
    }
    const auto slash = folder.find_last_of("\\/");
    return slash == std::string_view::npos ? folder : folder.substr(slash + 1);
}

// A recorded folder the loader would take: named by a version it accepts.
std::optional<UseRuntimeFolder> usable(const std::optional<std::string>& folder) {
    if (!folder || folder->empty()) {
        return std::nullopt;
    }
    const std::string version(last_component(*folder));
    const auto order = compare_runtime_versions(version, kOldestRuntimeVersion);
    if (!order || *order < 0) {
        return std::nullopt;
    }
    return UseRuntimeFolder{.folder = *folder, .type = RuntimeType::evergreen, .version = version};
}

bool installed(const std::optional<std::string>& version) {
    const auto parsed = version ? parse_version(*version) : std::nullopt;
    return parsed && *parsed != Version{};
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
    // A variable that is set but empty counts as unset. A folder named here is taken without a
    // look at its version, unlike those from the registry.
    if (hints.browser_folder && !hints.browser_folder->empty()) {
        const std::string& folder = *hints.browser_folder;
        return UseRuntimeFolder{.folder = is_absolute(folder) ? folder : joined(hints.executable_folder, folder),
                                .type = RuntimeType::fixed_version,
                                .version = {}};
    }
    // The channel outranks the version: a stable runtime wins over a newer beta. Within one
    // channel the higher version wins, and the strict comparison keeps the machine's folder on a
    // tie.
    for (ReleaseChannel channel :
         {ReleaseChannel::stable, ReleaseChannel::beta, ReleaseChannel::dev, ReleaseChannel::canary}) {
        std::optional<UseRuntimeFolder> newest;
        for (RegistryScope scope : {RegistryScope::machine, RegistryScope::user}) {
            auto found = usable(registry.runtime_folder(scope, channel));
            if (found && (!newest || compare_runtime_versions(found->version, newest->version) > 0)) {
                newest = std::move(found);
            }
        }
        if (newest) {
            return *newest;
        }
    }
    // Reached only when no channel has a usable folder. It tells a runtime that is installed but
    // cannot be located from one that is absent, which the caller reports differently.
    for (RegistryScope scope : {RegistryScope::machine, RegistryScope::user}) {
        auto version = registry.installed_version(scope);
        if (installed(version)) {
            return RuntimeUnlocated{.version = *version};
        }
    }
    return RuntimeMissing{};
}

std::string embedded_browser_library(const UseRuntimeFolder& runtime, std::string_view processor_folder) {
    std::string library =
        joined(joined(joined(runtime.folder, "EBWebView"), processor_folder), "EmbeddedBrowserWebView.dll");
    // LoadLibraryExW takes only backslashes with an altered search path.
    std::replace(library.begin(), library.end(), '/', '\\');
    return library;
}

}  // namespace leafdock::shell::webview2
