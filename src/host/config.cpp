/*
 * Holds the application's configuration as one compile-time constant, filled from the
 * build_identity and build_settings values, and hands it out by const reference.
 */
#include "host/config.hpp"

#include "build_identity.hpp"
#include "build_settings.hpp"

namespace leafdock::config {

namespace {

// Designated initialisers must follow the member order in config.hpp. A member left out would
// quietly become false, zero or empty, so a new field needs a value here too. The window label
// "main" has to equal kMainWindow in permissions.cpp; otherwise no grant matches and the page's
// service operations are refused.
constexpr AppConfig kConfig{
    .identity =
        {
            .product_name = build_identity::kProductName,
            .version = build_identity::kVersion,
            .identifier = build_identity::kAppId,
            .authors = build_identity::kMaker,
            .description = build_identity::kSummary,
            .package_word = build_identity::kPackageWord,
        },
    .windows = {WindowConfig{
        .label = "main",
        .create = true,
        .url = "index.html",
        .title = build_identity::kProductName,
        .width = 1800,
        .height = 800,
        .x = std::nullopt,
        .y = std::nullopt,
        .center = false,
        .resizable = true,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
        .fullscreen = false,
        .maximized = false,
        .visible = true,
        .focus = true,
        .decorations = true,
        .always_on_top = false,
        .skip_taskbar = false,
        .drag_drop_enabled = false,
        .zoom_hotkeys_enabled = false,
        .incognito = false,
        .javascript_disabled = false,
    }},
    .updater =
        {
            .endpoints = {build_settings::kUpdateEndpointCdn, build_settings::kUpdateEndpointMaker},
            .pubkey = build_settings::kUpdatePubkey,
            .dangerous_insecure_transport_protocol = build_settings::kUpdateInsecureTransport,
            .dangerous_accept_invalid_certs = false,
            .dangerous_accept_invalid_hostnames = false,
            .package_kind_marker = build_settings::kPackageKindMarker,
        },
    .scheme = "leafdock",
    .scheme_host = "localhost",
};

}  // namespace

// The constant lives as long as the program, so callers may keep its address, as build_context
// does.
const AppConfig& app_config() { return kConfig; }

bool automation_build() { return build_settings::kAutomation; }

}  // namespace leafdock::config
