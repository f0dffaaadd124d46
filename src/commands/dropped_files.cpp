#include "commands/dropped_files.hpp"

#include <algorithm>
#include <utility>

#include "commands/file_commands.hpp"
#include "commands/file_entry.hpp"
#include "commands/file_system.hpp"
#include "commands/path_text.hpp"
#include "commands/pdf_header.hpp"
#include "common/utf8.hpp"

namespace leafdock::commands {

namespace {

Json describe(const DroppedFiles::Drop& drop) {
    Json files = Json::array();
    for (const std::string& path : drop.paths) {
        // A dropped folder or a file gone since the drop still takes its place: the page reads by index.
        auto identity = fs::identify(path);
        files.push_back(file_entry_json(text::to_valid_utf8(file_name_of(path, fs::path_separator())), std::nullopt,
                                        identity ? identity->size : 0));
    }
    Json answer = Json::object();
    answer["drop"] = drop.id;
    answer["files"] = std::move(files);
    return answer;
}

Result<Json> read_dropped_file(const DroppedFiles& drops, ByteParcels* parcels, const Args& args) {
    auto drop = args.u32("drop");
    if (!drop) {
        return drop.error();
    }
    auto index = args.u32("index");
    if (!index) {
        return index.error();
    }
    auto path = drops.path(*drop, *index);
    if (!path) {
        return make_error("No dropped file " + std::to_string(*index) + " in drop " + std::to_string(*drop));
    }
    auto content = fs::read_file(*path, kMaxPageBytes, check_pdf_header);
    if (!content) {
        return content.error();
    }
    return bytes_for_page(std::move(content->bytes), parcels);
}

}  // namespace

void DroppedFiles::dropped(std::vector<std::string> paths) {
    // The system would cut a path at its NUL and open another file than the one dropped.
    std::erase_if(paths, [](const std::string& path) { return path.empty() || path.find('\0') != std::string::npos; });
    current_ = std::move(paths);
}

DroppedFiles::Drop DroppedFiles::take() {
    Drop drop{.id = ++last_id_, .paths = std::exchange(current_, {})};
    if (!drop.paths.empty()) {
        recent_.push_back(drop);
        if (recent_.size() > kRecentDrops) {
            recent_.pop_front();
        }
    }
    return drop;
}

std::optional<std::string> DroppedFiles::path(std::uint32_t drop, std::uint32_t index) const {
    auto found = std::find_if(recent_.begin(), recent_.end(), [drop](const Drop& taken) { return taken.id == drop; });
    if (found == recent_.end() || index >= found->paths.size()) {
        return std::nullopt;
    }
    return found->paths[index];
}

void add_dropped_file_commands(Dispatcher& dispatcher, DroppedFiles& drops, ByteParcels* parcels) {
    dispatcher.add_command("take_dropped_files",
                           [&drops](const Args& /*args*/) -> Result<Json> { return describe(drops.take()); });
    dispatcher.add_command("read_dropped_file",
                           [&drops, parcels](const Args& args) { return read_dropped_file(drops, parcels, args); });
}

}  // namespace leafdock::commands
