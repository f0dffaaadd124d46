#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace leafdock::config {

struct Identity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view authors;
    std::string_view description;
    std::string_view package_word;
};

struct WindowConfig {
    std::string_view label;
    bool create;
    std::string_view url;
    std::string_view title;
    int width;
    int height;
    std::optional<int> x;
    std::optional<int> y;
    bool center;
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
    bool fullscreen;
    bool maximized;
    bool visible;
    bool focus;
    bool decorations;
    bool always_on_top;
    bool skip_taskbar;
    bool drag_drop_enabled;
    bool zoom_hotkeys_enabled;
    bool incognito;
    bool javascript_disabled;
};

struct UpdaterConfig {
    std::array<std::string_view, 2> endpoints;
    std::string_view pubkey;
    bool dangerous_insecure_transport_protocol;
    bool dangerous_accept_invalid_certs;
    bool dangerous_accept_invalid_hostnames;
    // The package-kind marker text (prefix plus a three-letter code).
    std::string_view package_kind_marker;
};

struct AppConfig {
    Identity identity;
    std::array<WindowConfig, 1> windows;
    UpdaterConfig updater;
    // The scheme the page is served from, and the host name the web view reaches it under.
    std::string_view scheme;
    std::string_view scheme_host;
};

const AppConfig& app_config();

// True only in the test build that WebDriver can drive.
bool automation_build();

}  // namespace leafdock::config
