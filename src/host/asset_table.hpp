#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace leafdock::assets {

// One page file as the build compressed it: its URL path (leading "/"), its Brotli stream, and
// the size the stream decompresses to, so that a request decodes straight into its own buffer.
struct EmbeddedAsset {
    std::string_view path;
    std::span<const std::uint8_t> brotli;
    std::size_t size = 0;
};

// Generated at build time from the page's build output.
std::span<const EmbeddedAsset> embedded_assets();

// The default window icon: 256 by 256 pixels, RGBA, rows top to bottom. Generated at build time.
std::span<const std::uint8_t> default_icon_rgba();
inline constexpr int kIconSize = 256;

}  // namespace leafdock::assets
