/*
 * Turns the command line into files the page can open. split_command_line separates options from
 * files, and local_path_of makes each file argument an absolute path or an empty entry, using
 * path_of_file_uri for URIs. The resulting list is fixed once it is handed to LaunchCommands, but
 * the files behind it are examined on each launch_files call, so the answer follows the disk.
 * Arguments that gave no path and files that cannot be identified end up in one count.
 */
#include "commands/launch_files.hpp"

#include "bridge/operation_table.hpp"

#include <algorithm>
#include <iterator>

#include "commands/file_entry.hpp"
#include "commands/file_system.hpp"
#include "commands/path_text.hpp"
#include "common/ascii.hpp"
#include "common/percent_decode.hpp"
#include "common/utf8.hpp"

namespace leafdock::commands {

namespace {

constexpr std::string_view kFileScheme = "file://";

bool is_file_uri(std::string_view argument) { return ascii::starts_with_ignoring_case(argument, kFileScheme); }

// A path names one file or none: a malformed escape is refused rather than guessed at, a decoded
// NUL would cut the path short and a decoded '/' would split a name in two.
constexpr text::PercentRule kPathEscapes{.refuse_malformed = true, .refused_bytes = std::string_view("\0/", 2)};

// Tries a file URI first, then an absolute path, then a relative one. The UTF-8 check comes last
// because percent escapes can decode to bytes that are not UTF-8, which the argument's own text
// would not show.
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
        // Leading "./" parts are dropped so the page gets a plain path: "././a.pdf" in "/home/u"
        // becomes "/home/u/a.pdf". A leading "../" is not matched and stays in the path.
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

// Keeps the order of the readable files but not their positions: a good path, an empty entry and a
// missing file give one file and an unreadable count of 2.
bridge::Json describe(const std::vector<std::optional<std::string>>& paths) {
    bridge::Json files = bridge::Json::array();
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
        // local_path_of writes every path with '/', whatever the platform's own separator.
        files.push_back(file_entry_json(file_name_of(*path, '/'), *path, identity->size));
    }
    bridge::Json answer = bridge::Json::object();
    answer["files"] = std::move(files);
    answer["unreadable"] = unreadable;
    return answer;
}

}  // namespace

std::optional<std::string> path_of_file_uri(std::string_view uri) {
    // The search for '#' runs on the text before decoding, so a raw '#' is refused as a fragment
    // while "%23" passes and becomes part of the file name.
    if (!is_file_uri(uri) || uri.find('#') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = uri.substr(kFileScheme.size());
    const auto path_start = rest.find('/');
    if (path_start == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = rest.substr(0, path_start);
    if (!host.empty() && !ascii::equals_ignoring_case(host, "localhost")) {
        return std::nullopt;
    }
    return text::percent_decode(rest.substr(path_start), kPathEscapes);
}

// {"-v", "a.pdf", "--", "-x.pdf"} gives the option "-v" and the files "a.pdf" and "-x.pdf".
CommandLine split_command_line(const std::vector<std::string>& arguments) {
    CommandLine split;
    const auto end_of_options = std::find(arguments.begin(), arguments.end(), "--");
    for (auto argument = arguments.begin(); argument != end_of_options; ++argument) {
        (argument->starts_with('-') ? split.options : split.files).push_back(*argument);
    }
    // Without a "--" the iterator is already at the end, and stepping past it would be undefined.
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

namespace {

// The command through which the page takes the files named on the command line.
class LaunchCommands {
public:
    explicit LaunchCommands(std::vector<std::optional<std::string>> paths) : paths_(std::move(paths)) {}

    static const std::array<bridge::CommandRow<LaunchCommands>, 1> kCommands;

private:
    // The stored paths are not used up, so a page that asks again, after a reload for instance,
    // gets them again.
    Result<bridge::Json> launch_files(const bridge::Args& /*args*/) { return describe(paths_); }

    std::vector<std::optional<std::string>> paths_;
};

const std::array<bridge::CommandRow<LaunchCommands>, 1> LaunchCommands::kCommands{{
    {{"launch_files", "", "{ files: { name: string; path: string; size: number }[]; unreadable: number }"},
     &LaunchCommands::launch_files},
}};

}  // namespace

std::vector<bridge::Signature> launch_file_command_signatures() {
    return bridge::signatures_of(LaunchCommands::kCommands);
}

void add_launch_file_commands(bridge::Dispatcher& dispatcher, std::vector<std::optional<std::string>> paths) {
    bridge::add_commands(dispatcher, std::make_shared<LaunchCommands>(std::move(paths)), LaunchCommands::kCommands);
}

}  // namespace leafdock::commands
