/*
 * Builds one file's JSON object from copies of the given text; without a path the "path" key is
 * absent, not null.
 */
#include "commands/file_entry.hpp"

#include <string>

namespace leafdock::commands {

bridge::Json file_entry_json(std::string_view name, std::optional<std::string_view> path, std::uint64_t size) {
    bridge::Json entry = bridge::Json::object();
    entry["name"] = std::string(name);
    if (path) {
        entry["path"] = std::string(*path);
    }
    entry["size"] = size;
    return entry;
}

}  // namespace leafdock::commands
