#pragma once

#include <string>

#include "common/result.hpp"
#include "host/config.hpp"
#include "update/host_platform.hpp"
#include "update/http_client.hpp"
#include "update/update_check.hpp"
#include "update/updater_settings.hpp"

namespace leafdock {

// The `updater` section as the update service takes it, checked.
Result<update::UpdaterSettings> read_updater_settings(const config::UpdaterConfig& section);

// Test builds point the updater at a local server: its endpoint, the authority that signed its
// certificate and the key that signs its packages come from the environment. Only the host of
// an automation build calls this; a shipped build never looks.
void apply_test_update_overrides(update::UpdaterSettings& settings, update::HttpRequest& transport,
                                 const update::EnvironmentLookup& lookup);

// "<package word>-updater/<version>": servers see which copy asks without the page saying so.
std::string updater_user_agent(const config::Identity& identity);

// The running copy as the update check names it; `platform` is where the host runs.
Result<update::HostIdentity> updater_identity(const config::AppConfig& config, update::PlatformWords platform);

}  // namespace leafdock
