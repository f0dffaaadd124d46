#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.hpp"

namespace leafdock::shell {

// Writes all of `bytes` to `fd`, through interruptions and short writes.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);

// Makes what was done to a folder's entries (a new name, a rename) last through a crash. The data
// it names is already safe by then, so a failure here is neither reported nor undone.
void sync_folder(const std::string& folder);

}  // namespace leafdock::shell
