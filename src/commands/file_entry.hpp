#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bridge/args.hpp"

namespace leafdock::commands {

// One file as the page lists it: {name, path, size}, in that order wherever files are listed. A
// dropped file goes without its path, since the page reads it back by its drop and index.
bridge::Json file_entry_json(std::string_view name, std::optional<std::string_view> path, std::uint64_t size);

}  // namespace leafdock::commands
