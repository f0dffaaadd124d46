#pragma once

// The parts of the freedesktop.org trash that are plain text: the .trashinfo a trashed file is
// described by, and the names under which files of the same name wait side by side.

#include <string>
#include <string_view>

namespace leafdock::shell {

// A path as a .trashinfo holds it: every byte but the unreserved ones and "/" percent-encoded.
std::string escape_trash_path(std::string_view path);

// The .trashinfo of a file that was at `path` (absolute in the home trash, relative to the volume's
// top in a volume's own trash), deleted at the local time `deleted` ("YYYY-MM-DDThh:mm:ss").
std::string trash_info(std::string_view path, std::string_view deleted);

// The name of the `attempt`th candidate for a file named `name`: the name itself first, then
// "report.2.pdf", "report.3.pdf", ... (the number before the last extension).
std::string numbered_name(std::string_view name, int attempt);

// `name` with `tag` before its last extension: "report.<tag>.pdf".
std::string tagged_name(std::string_view name, std::string_view tag);

}  // namespace leafdock::shell
