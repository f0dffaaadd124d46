#pragma once

#include <string>
#include <string_view>

namespace leafdock::shell {

// What a save dialog makes of a name typed without an extension: the last path component gets
// "." + `extension` unless it has an extension already. A leading dot starts none (".notes").
std::string with_default_extension(std::string_view path, std::string_view extension);

}  // namespace leafdock::shell
