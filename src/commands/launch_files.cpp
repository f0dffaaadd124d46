#include "commands/launch_files.hpp"

#include <algorithm>
#include <iterator>

#include "commands/file_system.hpp"
#include "common/utf8.hpp"

namespace leafdock::commands {

namespace {

constexpr std::string_view kFileScheme = "file://";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool is_file_uri(std::string_view argument) {
    return equals_ignoring_ascii_case(argument.substr(0, kFileScheme.size()), kFileScheme);
}

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = ascii_lower(c);
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return std::nullopt;
}

// A decoded NUL would cut the path short and a decoded '/' would split a name in two.
std::optional<std::string> unescape_path(std::string_view escaped) {
    std::string path;
    path.reserve(escaped.size());
    for (std::size_t at = 0; at < escaped.size(); ++at) {
        if (escaped[at] != '%') {
            path.push_back(escaped[at]);
            continue;
        }
        if (at + 2 >= escaped.size()) {
            return std::nullopt;
        }
        auto high = hex_value(escaped[at + 1]);
        auto low = hex_value(escaped[at + 2]);
        if (!high || !low) {
            return std::nullopt;
        }
        const auto byte = static_cast<char>(*high * 16 + *low);
        if (byte == '\0' || byte == '/') {
            return std::nullopt;
        }
        path.push_back(byte);
        at += 2;
    }
    return path;
}

std::optional<std::string> local_path_of(const std::string& argument, std::string_view working_directory) {
    std::string path;
    if (is_file_uri(argument)) {
        auto named = path_of_file_uri(argument);
        if (!named) {
            return std::nullopt;
        }
        path = std::move(*named);
    } else if (argument.starts_with('/')) {
        path = argument;
    } else if (working_directory.empty()) {
        return std::nullopt;
    } else {
        std::string_view relative = argument;
        while (relative.starts_with("./")) {
            relative.remove_prefix(2);
        }
        path = working_directory.ends_with('/') ? std::string(working_directory) : std::string(working_directory) + "/";
        path += relative;
    }
    if (!text::is_valid_utf8(path)) {
        return std::nullopt;
    }
    return path;
}

std::string file_name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

Json describe(const std::vector<std::optional<std::string>>& paths) {
    Json files = Json::array();
    std::size_t unreadable = 0;
    for (const auto& path : paths) {
        if (!path) {
            ++unreadable;
            continue;
        }
        auto identity = fs::identify(*path);
        if (!identity) {
            ++unreadable;
            continue;
        }
        Json entry = Json::object();
        entry["name"] = file_name_of(*path);
        entry["path"] = *path;
        entry["size"] = identity->size;
        files.push_back(std::move(entry));
    }
    Json answer = Json::object();
    answer["files"] = std::move(files);
    answer["unreadable"] = unreadable;
    return answer;
}

}  // namespace

std::optional<std::string> path_of_file_uri(std::string_view uri) {
    if (!is_file_uri(uri) || uri.find('#') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = uri.substr(kFileScheme.size());
    const auto path_start = rest.find('/');
    if (path_start == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = rest.substr(0, path_start);
    if (!host.empty() && !equals_ignoring_ascii_case(host, "localhost")) {
        return std::nullopt;
    }
    return unescape_path(rest.substr(path_start));
}

CommandLine split_command_line(const std::vector<std::string>& arguments) {
    CommandLine split;
    const auto end_of_options = std::find(arguments.begin(), arguments.end(), "--");
    for (auto argument = arguments.begin(); argument != end_of_options; ++argument) {
        (argument->starts_with('-') ? split.options : split.files).push_back(*argument);
    }
    if (end_of_options != arguments.end()) {
        split.files.insert(split.files.end(), std::next(end_of_options), arguments.end());
    }
    return split;
}

std::vector<std::optional<std::string>> launch_file_paths(const std::vector<std::string>& arguments,
                                                          std::string_view working_directory) {
    std::vector<std::optional<std::string>> paths;
    for (const std::string& file : split_command_line(arguments).files) {
        paths.push_back(local_path_of(file, working_directory));
    }
    return paths;
}

void add_launch_file_commands(Dispatcher& dispatcher, std::vector<std::optional<std::string>> paths) {
    dispatcher.add_command(
        "launch_files", [paths = std::move(paths)](const Args& /*args*/) -> Result<Json> { return describe(paths); });
}

}  // namespace leafdock::commands
