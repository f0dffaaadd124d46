#pragma once

#include <string>
#include <string_view>

namespace leafdock::shell {

// What a save dialog makes of a name typed without an extension: the last path component gets
// "." + `extension` unless it has an extension already. A leading dot starts none (".notes").
std::string with_default_extension(std::string_view path, std::string_view extension);

// A file-name glob that matches letters in either case ("*.pdf" -> "*.[pP][dD][fF]"), as the
// toolkit's own patterns compare case-sensitively and "X.PDF" is as much a PDF as "x.pdf".
std::string case_insensitive_glob(std::string_view pattern);

}  // namespace leafdock::shell
