#pragma once

#include <memory>
#include <string>

#include "shell/dialogs.hpp"

namespace leafdock::shell {

// Dialogs that never open, for driven test runs: each answers the path written in a file of
// `folder` ("folder" for the folder dialog, "save" for the save dialog), read when the dialog
// would open; a missing file means the user cancelled.
std::unique_ptr<Dialogs> make_scripted_dialogs(std::string folder);

}  // namespace leafdock::shell
