#pragma once

#include "commands/dispatcher.hpp"
#include "shell/shell.hpp"

namespace leafdock::commands {

// The seven commands of the page: greeting, folder choice and scan, and the single-file commands.
// The dialogs are reached through `dialogs` when a command needs them, as the commands are
// installed before the platform that shows them exists.
void add_file_commands(Dispatcher& dispatcher, const std::function<shell::Dialogs&()>& dialogs);

std::string greeting(std::string_view name);

}  // namespace leafdock::commands
