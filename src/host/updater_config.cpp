/*
 * Turns the build's configuration into what the updater works with: its settings, passed through
 * check_updater_settings, and the identity of the running copy. Both come back in a Result, which
 * carries the error when a step fails. In an automation build, apply_test_update_overrides changes
 * the settings and the transport in place.
 */
#include "host/updater_config.hpp"

#include <optional>
#include <string>

#include "update/targets.hpp"

namespace leafdock {

Result<update::UpdaterSettings> read_updater_settings(const config::UpdaterConfig& section) {
    update::UpdaterSettings settings;
    for (std::string_view endpoint : section.endpoints) {
        settings.endpoints.emplace_back(endpoint);
    }
    settings.pubkey = section.pubkey;
    settings.dangerous_insecure_transport_protocol = section.dangerous_insecure_transport_protocol;
    settings.dangerous_accept_invalid_certs = section.dangerous_accept_invalid_certs;
    settings.dangerous_accept_invalid_hostnames = section.dangerous_accept_invalid_hostnames;
    return update::check_updater_settings(std::move(settings));
}

void apply_test_update_overrides(update::UpdaterSettings& settings, update::HttpRequest& transport,
                                 const update::EnvironmentLookup& lookup) {
    // An empty variable counts as unset. The text is copied, so the result does not depend on
    // storage behind the lookup.
    const auto value = [&lookup](const char* name) -> std::optional<std::string> {
        const char* text = lookup(name);
        return text != nullptr && *text != '\0' ? std::optional<std::string>(text) : std::nullopt;
    };
    if (auto endpoint = value("LEAFDOCK_TEST_UPDATE_ENDPOINT")) {
        // Replaces the whole list, so none of the configured endpoints stays in the settings.
        settings.endpoints = {std::move(*endpoint)};
    }
    if (auto pubkey = value("LEAFDOCK_TEST_UPDATE_PUBKEY")) {
        settings.pubkey = std::move(*pubkey);
    }
    // Assigned even when the variable is unset, which clears a file set earlier.
    transport.extra_ca_file = value("LEAFDOCK_TEST_UPDATE_CA");
}

std::string updater_user_agent(const config::Identity& identity) {
    return std::string(identity.package_word) + "-updater/" + std::string(identity.version);
}

Result<update::HostIdentity> updater_identity(const config::AppConfig& config, update::PlatformWords platform) {
    auto version = update::parse_version(config.identity.version);
    if (!version) {
        return make_error("the configured version is not a semantic version: " + version.error().message);
    }
    // The platform words were passed by value, so their strings can be moved out here.
    return update::HostIdentity{
        .current_version = std::move(*version),
        .os = std::move(platform.os),
        .arch = std::move(platform.arch),
        .package_kind = update::package_kind(config.updater.package_kind_marker),
        .user_agent = updater_user_agent(config.identity),
    };
}

}  // namespace leafdock
