#pragma once

#include <string>

#include "common/result.hpp"

namespace leafdock::shell {

// Moves the file at `path` to the desktop's trash (Linux: the freedesktop.org trash; Windows: the
// Recycle Bin), recording its original path and the time, so that the file manager can put it
// back. Answers false, having changed nothing, where the file's volume has no trash.
Result<bool> move_to_trash(const std::string& path);

}  // namespace leafdock::shell
