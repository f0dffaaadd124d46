#include "host/permissions.hpp"

#include <algorithm>
#include <array>

namespace leafdock::permissions {

namespace {

constexpr std::string_view kMainWindow = "main";

constexpr std::array kGrants = std::to_array<Grant>({
    {"plugin:updater|check", kMainWindow},
    {"plugin:updater|download", kMainWindow},
    {"plugin:updater|download_and_install", kMainWindow},
    {"plugin:updater|install", kMainWindow},
    {"plugin:process|exit", kMainWindow},
    {"plugin:process|restart", kMainWindow},
    {"plugin:resources|close", kMainWindow},
    {"plugin:app|bundle_type", kMainWindow},
    {"plugin:app|identifier", kMainWindow},
    {"plugin:app|name", kMainWindow},
    {"plugin:app|register_listener", kMainWindow},
    {"plugin:app|remove_listener", kMainWindow},
    {"plugin:app|supports_multiple_windows", kMainWindow},
    {"plugin:app|version", kMainWindow},
    {"plugin:app|shell_version", kMainWindow},
    {"plugin:event|emit", kMainWindow},
    {"plugin:event|emit_to", kMainWindow},
    {"plugin:event|listen", kMainWindow},
    {"plugin:event|unlisten", kMainWindow},
    {"plugin:image|from_bytes", kMainWindow},
    {"plugin:image|from_path", kMainWindow},
    {"plugin:image|new", kMainWindow},
    {"plugin:image|rgba", kMainWindow},
    {"plugin:image|size", kMainWindow},
    {"plugin:menu|append", kMainWindow},
    {"plugin:menu|create_default", kMainWindow},
    {"plugin:menu|get", kMainWindow},
    {"plugin:menu|insert", kMainWindow},
    {"plugin:menu|is_checked", kMainWindow},
    {"plugin:menu|is_enabled", kMainWindow},
    {"plugin:menu|items", kMainWindow},
    {"plugin:menu|new", kMainWindow},
    {"plugin:menu|popup", kMainWindow},
    {"plugin:menu|prepend", kMainWindow},
    {"plugin:menu|remove", kMainWindow},
    {"plugin:menu|remove_at", kMainWindow},
    {"plugin:menu|set_accelerator", kMainWindow},
    {"plugin:menu|set_as_app_menu", kMainWindow},
    {"plugin:menu|set_as_help_menu_for_nsapp", kMainWindow},
    {"plugin:menu|set_as_window_menu", kMainWindow},
    {"plugin:menu|set_as_windows_menu_for_nsapp", kMainWindow},
    {"plugin:menu|set_checked", kMainWindow},
    {"plugin:menu|set_enabled", kMainWindow},
    {"plugin:menu|set_icon", kMainWindow},
    {"plugin:menu|set_text", kMainWindow},
    {"plugin:menu|text", kMainWindow},
    {"plugin:path|basename", kMainWindow},
    {"plugin:path|dirname", kMainWindow},
    {"plugin:path|extname", kMainWindow},
    {"plugin:path|is_absolute", kMainWindow},
    {"plugin:path|join", kMainWindow},
    {"plugin:path|normalize", kMainWindow},
    {"plugin:path|resolve", kMainWindow},
    {"plugin:path|resolve_directory", kMainWindow},
    {"plugin:tray|get_by_id", kMainWindow},
    {"plugin:tray|new", kMainWindow},
    {"plugin:tray|remove_by_id", kMainWindow},
    {"plugin:tray|set_icon", kMainWindow},
    {"plugin:tray|set_icon_as_template", kMainWindow},
    {"plugin:tray|set_icon_with_as_template", kMainWindow},
    {"plugin:tray|set_menu", kMainWindow},
    {"plugin:tray|set_show_menu_on_left_click", kMainWindow},
    {"plugin:tray|set_temp_dir_path", kMainWindow},
    {"plugin:tray|set_title", kMainWindow},
    {"plugin:tray|set_tooltip", kMainWindow},
    {"plugin:tray|set_visible", kMainWindow},
    {"plugin:webview|get_all_webviews", kMainWindow},
    {"plugin:webview|internal_toggle_devtools", kMainWindow},
    {"plugin:webview|webview_position", kMainWindow},
    {"plugin:webview|webview_size", kMainWindow},
    {"plugin:window|activity_name", kMainWindow},
    {"plugin:window|available_monitors", kMainWindow},
    {"plugin:window|current_monitor", kMainWindow},
    {"plugin:window|cursor_position", kMainWindow},
    {"plugin:window|get_all_windows", kMainWindow},
    {"plugin:window|inner_position", kMainWindow},
    {"plugin:window|inner_size", kMainWindow},
    {"plugin:window|internal_toggle_maximize", kMainWindow},
    {"plugin:window|is_always_on_top", kMainWindow},
    {"plugin:window|is_closable", kMainWindow},
    {"plugin:window|is_decorated", kMainWindow},
    {"plugin:window|is_enabled", kMainWindow},
    {"plugin:window|is_focused", kMainWindow},
    {"plugin:window|is_fullscreen", kMainWindow},
    {"plugin:window|is_maximizable", kMainWindow},
    {"plugin:window|is_maximized", kMainWindow},
    {"plugin:window|is_minimizable", kMainWindow},
    {"plugin:window|is_minimized", kMainWindow},
    {"plugin:window|is_resizable", kMainWindow},
    {"plugin:window|is_visible", kMainWindow},
    {"plugin:window|monitor_from_point", kMainWindow},
    {"plugin:window|outer_position", kMainWindow},
    {"plugin:window|outer_size", kMainWindow},
    {"plugin:window|primary_monitor", kMainWindow},
    {"plugin:window|scale_factor", kMainWindow},
    {"plugin:window|scene_identifier", kMainWindow},
    {"plugin:window|theme", kMainWindow},
    {"plugin:window|title", kMainWindow},
});

static_assert(kGrants.size() == 98);

}  // namespace

std::span<const Grant> granted_operations() { return kGrants; }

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
            star = p++;
            resume = l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool allows(std::string_view operation, std::string_view window_label, PageKind page_kind) {
    if (page_kind != PageKind::local) {
        return false;
    }
    return std::any_of(kGrants.begin(), kGrants.end(), [&](const Grant& grant) {
        return grant.operation == operation && label_matches(grant.window_pattern, window_label);
    });
}

}  // namespace leafdock::permissions
