#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace leafdock::assets {

// The type that the leading bytes of a file declare by their signature: common binary formats,
// HTML, XML and shell scripts; empty when no signature matches.
std::string_view sniff_content_type(std::span<const std::uint8_t> content);

// The type by the part of the name after its last "." (the whole name when it has none).
std::string_view content_type_by_name(std::string_view name);

// The signature decides first, except for SVG, whose markup would read as XML.
std::string_view content_type_for(std::string_view name, std::span<const std::uint8_t> content);

}  // namespace leafdock::assets
