#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/operation_table.hpp"

namespace leafdock::commands {

// The local path a file URI names: "file:///a%20b.pdf" and "file://localhost/a%20b.pdf" name
// "/a b.pdf". None for a URI of another host, a fragment, a bad or NUL escape, or an escaped
// separator, which GLib refuses too.
std::optional<std::string> path_of_file_uri(std::string_view uri);

// The command line read the usual way: an argument starting with "-" is an option until the first
// "--", which is neither and ends the options; every argument after it is a file, "-x.pdf" too.
struct CommandLine {
    std::vector<std::string> options;
    std::vector<std::string> files;
    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

CommandLine split_command_line(const std::vector<std::string>& arguments);

// One entry for each file named on the command line ("leafdock a.pdf", or a file manager's "Open
// with" through the desktop entry's %F), in order: the files of split_command_line.
// Relative paths are joined to `working_directory` as they are, without resolving links or "..".
// An entry is empty when the argument names no file the page could name back: a URI of another
// host, a relative path without a working directory, or a path that is not UTF-8, which would
// reach the page repaired and name another file, or none.
std::vector<std::optional<std::string>> launch_file_paths(const std::vector<std::string>& arguments,
                                                          std::string_view working_directory);

// launch_files: the launch files that are regular files now, and how many are not.
// How the command above looks to the page.
std::vector<bridge::Signature> launch_file_command_signatures();

void add_launch_file_commands(bridge::Dispatcher& dispatcher, std::vector<std::optional<std::string>> paths);

}  // namespace leafdock::commands
