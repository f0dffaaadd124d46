#pragma once

#include <cstdint>

#include "bridge/byte_parcels.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/operation_table.hpp"
#include "shell/dialogs.hpp"

namespace leafdock::commands {

// Larger files cannot be held by the page: its byte arrays and the PDF library stop well short
// of this. Uploads are held to the same limit.
inline constexpr std::uint64_t kMaxPageBytes = bridge::kMaxParcelBytes;

// The seven commands of the page: greeting, folder choice and scan, and the single-file commands.
// The dialogs are reached through `dialogs` when a command needs them, as the commands are
// installed before the platform that shows them exists. With `parcels`, byte arguments may name
// an uploaded parcel and file contents are answered as a parcel; without, both are JSON arrays.
void add_file_commands(bridge::Dispatcher& dispatcher, const std::function<shell::Dialogs&()>& dialogs,
                       bridge::ByteParcels* parcels = nullptr);

std::string greeting(std::string_view name);

// How the commands above look to the page.
std::vector<bridge::Signature> file_command_signatures();

}  // namespace leafdock::commands
