/*
 * Fills one AppContext from the configuration, asset, icon and permission modules, borrowing the
 * configuration by pointer and the grants as a span.
 */
#include "host/context.hpp"

namespace leafdock {

AppContext build_context() {
    AppContext context;
    context.config = &config::app_config();
    context.assets = assets::embedded_assets();
    context.icon = shell::RgbaImage{assets::kIconSize, assets::kIconSize, assets::default_icon_rgba()};
    context.permissions = permissions::granted_operations();
    return context;
}

}  // namespace leafdock
