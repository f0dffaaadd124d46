/*
 * Carries a desktop drop to the page in two steps. DroppedFiles::dropped parks the paths; the take
 * command moves them out under a fresh id and lists names and sizes; the read command turns that
 * id and an index back into a path and opens the file. A read therefore works only after a take,
 * and only while the drop is among the recent ones kept. Both commands share one DroppedFiles by
 * reference, so it must outlive them.
 */
#include "commands/dropped_files.hpp"

#include <algorithm>
#include <utility>

#include "bridge/operation_table.hpp"
#include "commands/file_commands.hpp"
#include "commands/file_entry.hpp"
#include "commands/file_system.hpp"
#include "commands/path_text.hpp"
#include "commands/pdf_header.hpp"
#include "common/utf8.hpp"

namespace leafdock::commands {

namespace {

bridge::Json describe(const DroppedFiles::Drop& drop) {
    bridge::Json files = bridge::Json::array();
    for (const std::string& path : drop.paths) {
        // A dropped folder or a file gone since the drop still takes its place: the page reads by index.
        auto identity = fs::identify(path);
        // The name is repaired for display only. Reading goes through the path as stored, so a
        // file whose name is not UTF-8 can still be opened by its index.
        files.push_back(file_entry_json(text::to_valid_utf8(file_name_of(path, fs::path_separator())), std::nullopt,
                                        identity ? identity->size : 0));
    }
    bridge::Json answer = bridge::Json::object();
    answer["drop"] = drop.id;
    answer["files"] = std::move(files);
    return answer;
}

// The commands through which the page takes a desktop drop and reads its files.
class DropCommands {
public:
    DropCommands(DroppedFiles& drops, bridge::ByteParcels* parcels) : drops_(drops), parcels_(parcels) {}

    static const std::array<bridge::CommandRow<DropCommands>, 2> kCommands;

private:
    Result<bridge::Json> take_dropped_files(const bridge::Args& /*args*/) { return describe(drops_.take()); }

    Result<bridge::Json> read_dropped_file(const bridge::Args& args) {
        LEAFDOCK_TRY(const std::uint32_t drop, args.u32("drop"));
        LEAFDOCK_TRY(const std::uint32_t index, args.u32("index"));
        auto path = drops_.path(drop, index);
        if (!path) {
            return make_error("No dropped file " + std::to_string(index) + " in drop " + std::to_string(drop));
        }
        // The file is opened anew here, so its size and content can differ from what the take
        // reported. The drop stays listed after a read, so the same index can be read again.
        LEAFDOCK_TRY(fs::OpenedFile opened, fs::open_file(*path, kMaxPageBytes, check_pdf_content));
        return bridge::bytes_for_page(std::move(opened.bytes), parcels_);
    }

    DroppedFiles& drops_;
    bridge::ByteParcels* parcels_;
};

const std::array<bridge::CommandRow<DropCommands>, 2> DropCommands::kCommands{{
    {{"take_dropped_files", "", "{ drop: number; files: { name: string; size: number }[] }"},
     &DropCommands::take_dropped_files},
    {{"read_dropped_file", "{ drop: number; index: number }", "Uint8Array"}, &DropCommands::read_dropped_file},
}};

}  // namespace

void DroppedFiles::dropped(std::vector<std::string> paths) {
    // The system would cut a path at its NUL and open another file than the one dropped.
    std::erase_if(paths, [](const std::string& path) { return path.empty() || path.find('\0') != std::string::npos; });
    // Filtering comes before any index is handed out: from {"", "/a.pdf"} the page sees /a.pdf at
    // index 0.
    current_ = std::move(paths);
}

DroppedFiles::Drop DroppedFiles::take() {
    Drop drop{.id = ++last_id_, .paths = std::exchange(current_, {})};
    if (!drop.paths.empty()) {
        // Only drops with files are kept, so takes that find nothing use up an id but push out no
        // readable drop. The ninth drop with files evicts the first, whose id then finds no path.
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

std::vector<bridge::Signature> dropped_file_command_signatures() {
    return bridge::signatures_of(DropCommands::kCommands);
}

void add_dropped_file_commands(bridge::Dispatcher& dispatcher, DroppedFiles& drops, bridge::ByteParcels* parcels) {
    bridge::add_commands(dispatcher, std::make_shared<DropCommands>(drops, parcels), DropCommands::kCommands);
}

}  // namespace leafdock::commands
