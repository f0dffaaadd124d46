#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace leafdock::shell {

// How much a replaced file's extended attribute matters: one the user or their tools set (user.*,
// the access control list in system.*) must come along or the file is not replaced; one the system
// keeps for itself (security.*, trusted.*) comes along where the writer is allowed to set it.
enum class AttributeCare { Required, BestEffort };

AttributeCare care_for_attribute(std::string_view name);

// Gives the file open as `to` every extended attribute of the one open as `from`, which `path`
// names in the messages. Fails at the first required attribute that cannot be copied.
Result<void> copy_extended_attributes(int from, int to, const std::string& path);

}  // namespace leafdock::shell
