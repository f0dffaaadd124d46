#pragma once

#include <sys/stat.h>

#include <string>

namespace leafdock::shell {

// Keeps the file at the absolute `path` (`info` its own stat) in its volume's freedesktop.org
// trash as a second name, described by a .trashinfo naming `path`, so that once the path has been
// given a new file the file manager can still put the old one back. Costs no copy. Answers false,
// having changed nothing, where the volume has no usable trash or takes no second name.
bool link_into_trash(const std::string& path, const struct stat& info);

// Whether the file's other name is an entry of its volume's trash: what a writer stopped between
// linking the old file there and renaming the new one over it leaves behind.
bool linked_in_trash(const std::string& path, const struct stat& info);

}  // namespace leafdock::shell
