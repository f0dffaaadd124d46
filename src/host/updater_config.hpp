#pragma once

#include "common/result.hpp"
#include "host/config.hpp"
#include "update/host_platform.hpp"
#include "update/update_check.hpp"
#include "update/updater_settings.hpp"

namespace leafdock {

// The `updater` section as the update service takes it, checked.
Result<update::UpdaterSettings> read_updater_settings(const config::UpdaterConfig& section);

// The running copy as the update check names it; `platform` is where the host runs.
Result<update::HostIdentity> updater_identity(const config::AppConfig& config, update::PlatformWords platform);

}  // namespace leafdock
