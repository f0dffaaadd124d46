#pragma once

#include <span>
#include <string_view>

#include "host/asset_table.hpp"
#include "shell/shell.hpp"

namespace leafdock::assets {

// Answers one request of the host's scheme from the embedded table.
shell::SchemeResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view uri, std::string_view origin);

}  // namespace leafdock::assets
