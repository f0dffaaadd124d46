#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/asset_table.hpp"
#include "shell/scheme.hpp"

namespace leafdock::assets {

// Decompresses one table value; nothing when the stream is damaged or not of the recorded size.
std::optional<std::vector<std::uint8_t>> decompress(const EmbeddedAsset& asset);

struct FoundAsset {
    std::string_view key;
    std::vector<std::uint8_t> bytes;
};

// The asset a requested name resolves to: the name itself, then with ".html", then with
// "/index.html", then "/index.html". A value that cannot be decompressed counts as absent.
std::optional<FoundAsset> find_asset(std::span<const EmbeddedAsset> table, std::string_view name);

// Answers one request of the host's scheme from the embedded table. `origin` is the page's own
// origin ("leafdock://localhost"); it is also what the answer allows as cross-origin reader.
shell::SchemeResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view uri, std::string_view origin);

}  // namespace leafdock::assets
