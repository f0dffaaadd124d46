#pragma once

#include <string>
#include <string_view>

namespace leafdock::commands {

// A folder's entry path: the folder text as given, a separator unless it already ends in one
// ('/' or '\\', whichever the platform uses), then the entry's name.
std::string join_entry_path(std::string_view folder, std::string_view name, char separator);

// Whether `name` ends in a three-letter extension that reads "pdf" without regard to ASCII case.
// A leading dot starts no extension: ".pdf" is a hidden file without one.
bool has_pdf_extension(std::string_view name);

// The last part of `path` after `separator`: the whole path when it has none, nothing when it ends in one.
std::string_view file_name_of(std::string_view path, char separator);

}  // namespace leafdock::commands
