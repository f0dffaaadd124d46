#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace leafdock::shell {

class RewriteNote;

// A file in a trash: its own path under files/ and its .trashinfo's under info/.
struct TrashEntry {
    std::string file;
    std::string info;
};

// Keeps the file at the absolute `path` (`info` its own stat) in its volume's freedesktop.org
// trash as a second name, described by a .trashinfo naming `path`, so that once the path has been
// given a new file the file manager can still put the old one back. Costs no copy. Answers nothing,
// having changed nothing, where the volume has no usable trash or takes no second name.
// `note`, where given, is told of the .trashinfo claimed before the file is there.
std::optional<TrashEntry> link_into_trash(const std::string& path, const struct stat& info,
                                          RewriteNote* note = nullptr);

// Keeps a copy of the file at `path`, read from `source`, in its volume's trash: a file of its own,
// for a version about to be rewritten in place.
std::optional<TrashEntry> copy_into_trash(const std::string& path, const struct stat& info, int source,
                                          RewriteNote* note = nullptr);

// Takes an entry made above out of the trash again: the file first, so that no entry shows without
// its description.
void remove_from_trash(const TrashEntry& entry);

// The trash entry that is the file's other name: what a writer stopped between linking the old
// file there and renaming the new one over it leaves behind.
std::optional<TrashEntry> linked_in_trash(const std::string& path, const struct stat& info);

}  // namespace leafdock::shell
