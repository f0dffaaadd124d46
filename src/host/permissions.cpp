/*
 * Decides which service operations a page may call. On first use build_grants turns the signature
 * tables of the host's services and the fixed shell list into one list of Grant entries, each
 * pairing a full operation name with a window label pattern. allows() searches that list: the page
 * must be local, the operation must equal a granted name and the window label must fit the
 * pattern. An operation added to the signatures of a service listed in build_grants is thereby
 * granted to the main window without a change here.
 */
#include "host/permissions.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "bridge/resource_table.hpp"
#include "host/app_info_service.hpp"
#include "update/process_service.hpp"
#include "update/updater_service.hpp"

namespace leafdock::permissions {

namespace {

// Used as a pattern but holds no wildcard, so it fits just the label "main", the one set in
// config.cpp. Each Grant keeps a view of it, not a copy.
constexpr std::string_view kMainWindow = "main";

// Operations of the desktop shell's own services that the main window's capability grants, though
// this host answers none of them: a call passes the check and is answered as not found, as the
// page has always seen it.
constexpr std::array kShellListedOperations = std::to_array<std::string_view>({
    "plugin:app|bundle_type",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
});

// Writes each name as prefix, service, "|" and operation, the whole string that allows() compares;
// a change in this form would leave the service's operations without a matching grant.
void grant_service(std::vector<Grant>& grants, std::string_view service,
                   const std::vector<bridge::Signature>& operations) {
    for (const bridge::Signature& operation : operations) {
        grants.push_back(
            Grant{std::string(bridge::kServicePrefix) + std::string(service) + "|" + std::string(operation.name),
                  kMainWindow});
    }
}

std::vector<Grant> build_grants() {
    std::vector<Grant> grants;
    grant_service(grants, update::UpdaterService::kName, update::UpdaterService::signatures());
    grant_service(grants, update::ProcessService::kName, update::ProcessService::signatures());
    grant_service(grants, bridge::ResourcesService::kName, bridge::ResourcesService::signatures());
    grant_service(grants, AppInfoService::kName, AppInfoService::signatures());
    for (std::string_view operation : kShellListedOperations) {
        grants.push_back(Grant{std::string(operation), kMainWindow});
    }
    return grants;
}

}  // namespace

// The static is initialised once, even when several threads arrive together, and is not changed
// afterwards, so the span stays valid until the program exits.
std::span<const Grant> granted_operations() {
    static const std::vector<Grant> grants = build_grants();
    return grants;
}

bool label_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with single-star backtracking: linear in practice, no recursion.
    size_t p = 0;
    size_t l = 0;
    size_t star = std::string_view::npos;
    size_t resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Note where the star is and let it take nothing at first. One remembered star is
            // enough: once a later one is reached, an earlier one never needs to take more.
            star = p++;
            resume = l;
        } else if (star != std::string_view::npos) {
            // Mismatch after a star: let it take one more character and try the rest of the
            // pattern again. For "ma*n" against "main", the n meets i at 2, resume goes from 2 to
            // 3, and the n matches there.
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    // The label is used up, so what is left of the pattern must be stars, which may stand for
    // nothing: "main*" fits "main", while "main" against "mai" stops at p = 3 of 4 and fails.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool allows(std::string_view operation, std::string_view window_label, PageKind page_kind) {
    // Pages of another kind are refused before the grants are looked at, whatever the window or
    // operation.
    if (page_kind != PageKind::local) {
        return false;
    }
    const auto grants = granted_operations();
    return std::any_of(grants.begin(), grants.end(), [&](const Grant& grant) {
        return grant.operation == operation && label_matches(grant.window_pattern, window_label);
    });
}

}  // namespace leafdock::permissions
