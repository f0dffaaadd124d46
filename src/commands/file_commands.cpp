#include "commands/file_commands.hpp"

#include <map>

#include "commands/file_system.hpp"
#include "commands/folder_scan.hpp"
#include "commands/pdf_header.hpp"
#include "common/utf8.hpp"

namespace leafdock::commands {

namespace {

const shell::SaveDialogOptions kSaveDialog{
    .proposed_name = "concatenated.pdf",
    .filter_label = "PDF",
    .filter_pattern = "*.pdf",
    .default_extension = "pdf",
};

Result<Bytes> decode_payload(const Args& args, std::string_view key, ByteParcels* parcels) {
    const Json& json = args.json();
    if (parcels != nullptr && json.is_object()) {
        auto member = json.find(key);
        if (member != json.end()) {
            if (auto token = parcel_token(*member)) {
                if (auto bytes = parcels->claim(*token)) {
                    return std::move(*bytes);
                }
                return args.invalid(key, "invalid value: byte parcel " + to_json_text(Json(*token)) +
                                             ", expected a byte parcel that is still waiting");
            }
        }
    }
    return args.bytes(key);
}

// The system cuts a path at its first NUL: "/d/victim.pdf\0.txt" would name /d/victim.pdf.
Result<std::string> decode_path(const Args& args) {
    auto path = args.string("path");
    if (path && path->find('\0') != std::string::npos) {
        return args.invalid("path", "invalid value: a path with a NUL character, expected a path without one");
    }
    return path;
}

class FileCommands {
public:
    FileCommands(std::function<shell::Dialogs&()> dialogs, ByteParcels* parcels)
        : dialogs_(std::move(dialogs)), parcels_(parcels) {}

    Result<Json> select_pdf_folder() const {
        auto folder = dialogs_().pick_folder();
        if (!folder) {
            return Json(nullptr);
        }
        auto files = scan_pdf_folder(*folder);
        if (!files) {
            return files.error();
        }
        Json listing = Json::object();
        listing["path"] = text::to_valid_utf8(*folder);
        listing["files"] = to_json(*files);
        return listing;
    }

    static Result<Json> read_pdf_folder(const Args& args) {
        auto path = decode_path(args);
        if (!path) {
            return path.error();
        }
        auto files = scan_pdf_folder(*path);
        if (!files) {
            return files.error();
        }
        return to_json(*files);
    }

    Result<Json> read_pdf_file(const Args& args) {
        auto path = decode_path(args);
        if (!path) {
            return path.error();
        }
        auto content = fs::read_file(*path, kMaxPageBytes, check_pdf_header);
        if (!content) {
            return content.error();
        }
        read_identities_.insert_or_assign(*path, content->identity);
        return bytes_for_page(std::move(content->bytes), parcels_);
    }

    Result<Json> save_pdf_file(const Args& args) const {
        auto bytes = decode_payload(args, "bytes", parcels_);
        if (!bytes) {
            return bytes.error();
        }
        auto path = dialogs_().pick_save_path(kSaveDialog);
        if (!path) {
            return Json(false);
        }
        if (auto written = fs::replace_file(*path, *bytes); !written) {
            return written.error();
        }
        return Json(true);
    }

    Result<Json> delete_pdf_file(const Args& args) {
        auto path = decode_path(args);
        if (!path) {
            return path.error();
        }
        if (auto same = unchanged_since_read(*path); !same) {
            return same.error();
        }
        if (auto deleted = fs::delete_file(*path); !deleted) {
            return deleted.error();
        }
        read_identities_.erase(*path);
        return Json(nullptr);
    }

    Result<Json> overwrite_pdf_file(const Args& args) {
        auto path = decode_path(args);
        if (!path) {
            return path.error();
        }
        auto bytes = decode_payload(args, "bytes", parcels_);
        if (!bytes) {
            return bytes.error();
        }
        if (auto same = unchanged_since_read(*path); !same) {
            return same.error();
        }
        if (auto written = fs::replace_file(*path, *bytes); !written) {
            return written.error();
        }
        // The page now holds what was written: that is the file later calls must find.
        if (auto written_identity = fs::identify(*path)) {
            read_identities_.insert_or_assign(*path, *written_identity);
        } else {
            read_identities_.erase(*path);
        }
        return Json(nullptr);
    }

private:
    // The page rewrites or deletes a file from the copy it read. If another program saved the
    // file since, or the path was swapped for a link to another file, acting on it would lose
    // that program's work or hit the other file.
    Result<void> unchanged_since_read(const std::string& path) const {
        auto known = read_identities_.find(path);
        if (known == read_identities_.end()) {
            return {};
        }
        auto now = fs::identify(path);
        if (!now || *now != known->second) {
            return make_error(path + " changed on disk since it was read");
        }
        return {};
    }

    std::function<shell::Dialogs&()> dialogs_;
    ByteParcels* parcels_;
    // What read_pdf_file last gave the page, per path. Main thread only, like every command.
    std::map<std::string, fs::FileIdentity, std::less<>> read_identities_;
};

}  // namespace

std::string greeting(std::string_view name) {
    return "Hello, " + std::string(name) + "! This greeting comes from the native side of Leafdock.";
}

void add_file_commands(Dispatcher& dispatcher, const std::function<shell::Dialogs&()>& dialogs, ByteParcels* parcels) {
    auto commands = std::make_shared<FileCommands>(dialogs, parcels);
    dispatcher.add_command("greet", [](const Args& args) -> Result<Json> {
        auto name = args.string("name");
        if (!name) {
            return name.error();
        }
        return Json(greeting(*name));
    });
    dispatcher.add_command("select_pdf_folder",
                           [commands](const Args& /*args*/) { return commands->select_pdf_folder(); });
    dispatcher.add_command("read_pdf_folder", &FileCommands::read_pdf_folder);
    dispatcher.add_command("read_pdf_file", [commands](const Args& args) { return commands->read_pdf_file(args); });
    dispatcher.add_command("save_pdf_file", [commands](const Args& args) { return commands->save_pdf_file(args); });
    dispatcher.add_command("delete_pdf_file", [commands](const Args& args) { return commands->delete_pdf_file(args); });
    dispatcher.add_command("overwrite_pdf_file",
                           [commands](const Args& args) { return commands->overwrite_pdf_file(args); });
}

}  // namespace leafdock::commands
