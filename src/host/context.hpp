#pragma once

#include <span>

#include "host/asset_table.hpp"
#include "host/config.hpp"
#include "host/permissions.hpp"
#include "shell/window.hpp"

namespace leafdock {

// Everything fixed at build time that the running application holds.
struct AppContext {
    const config::AppConfig* config = nullptr;
    std::span<const assets::EmbeddedAsset> assets;
    shell::RgbaImage icon;
    std::span<const permissions::Grant> permissions;
};

AppContext build_context();

}  // namespace leafdock
