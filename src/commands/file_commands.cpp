#include "commands/file_commands.hpp"

#include <map>
#include <memory>

#include "bridge/operation_table.hpp"
#include "commands/file_system.hpp"
#include "commands/folder_scan.hpp"
#include "commands/pdf_header.hpp"
#include "common/utf8.hpp"
#include "shell/trash.hpp"

namespace leafdock::commands {

namespace {

const shell::SaveDialogOptions kSaveDialog{
    .proposed_name = "concatenated.pdf",
    .filter_label = "PDF",
    .filter_pattern = "*.pdf",
    .default_extension = "pdf",
};

Result<std::unique_ptr<ByteSource>> decode_payload(const bridge::Args& args, std::string_view key,
                                                   bridge::ByteParcels* parcels) {
    const bridge::Json& json = args.json();
    if (parcels != nullptr && json.is_object()) {
        auto member = json.find(key);
        if (member != json.end()) {
            if (auto token = bridge::parcel_token(*member)) {
                if (auto bytes = parcels->claim(*token)) {
                    return bytes;
                }
                return args.invalid(key, "invalid value: byte parcel " + bridge::to_json_text(bridge::Json(*token)) +
                                             ", expected a byte parcel that is still waiting");
            }
        }
    }
    LEAFDOCK_TRY(bridge::Bytes bytes, args.bytes(key));
    return std::unique_ptr<ByteSource>(std::make_unique<MemoryBytes>(std::move(bytes)));
}

// The system cuts a path at its first NUL: "/d/victim.pdf\0.txt" would name /d/victim.pdf.
Result<std::string> decode_path(const bridge::Args& args) {
    auto path = args.string("path");
    if (path && path->find('\0') != std::string::npos) {
        return args.invalid("path", "invalid value: a path with a NUL character, expected a path without one");
    }
    return path;
}

// A deleted document goes to the desktop's trash, from where the user can put it back. Where that
// cannot be done (a volume without a trash, a trash that refuses it), it is deleted for good, as
// the user confirmed, and any failure is the system's own.
Result<void> remove_document(const std::string& path) {
    // Folders, FIFOs, devices and missing files are refused before anything is moved.
    LEAFDOCK_TRY_VOID(fs::identify(path));
    if (auto trashed = shell::move_to_trash(path); trashed && *trashed) {
        return {};
    }
    return fs::delete_file(path);
}

// What a file entry of a listing looks like to the page.
#define LEAFDOCK_FILE_ENTRY "{ name: string; path: string; size: number }"

class FileCommands {
public:
    FileCommands(std::function<shell::Dialogs&()> dialogs, bridge::ByteParcels* parcels)
        : dialogs_(std::move(dialogs)), parcels_(parcels) {}

    static const std::array<bridge::CommandRow<FileCommands>, 7> kCommands;

private:
    Result<bridge::Json> greet(const bridge::Args& args) {
        LEAFDOCK_TRY(const std::string name, args.string("name"));
        return bridge::Json(greeting(name));
    }

    Result<bridge::Json> select_pdf_folder(const bridge::Args& /*args*/) {
        auto folder = dialogs_().pick_folder();
        if (!folder) {
            return bridge::Json(nullptr);
        }
        LEAFDOCK_TRY(const auto files, scan_pdf_folder(*folder));
        bridge::Json listing = bridge::Json::object();
        listing["path"] = text::to_valid_utf8(*folder);
        listing["files"] = to_json(files);
        return listing;
    }

    Result<bridge::Json> read_pdf_folder(const bridge::Args& args) {
        LEAFDOCK_TRY(const std::string path, decode_path(args));
        LEAFDOCK_TRY(const auto files, scan_pdf_folder(path));
        return to_json(files);
    }

    Result<bridge::Json> read_pdf_file(const bridge::Args& args) {
        LEAFDOCK_TRY(const std::string path, decode_path(args));
        // The bytes go out as the byte channel takes them, from the file opened here.
        LEAFDOCK_TRY(fs::OpenedFile opened, fs::open_file(path, kMaxPageBytes, check_pdf_content));
        read_identities_.insert_or_assign(path, opened.identity);
        return bridge::bytes_for_page(std::move(opened.bytes), parcels_);
    }

    Result<bridge::Json> save_pdf_file(const bridge::Args& args) {
        LEAFDOCK_TRY(const std::unique_ptr<ByteSource> bytes, decode_payload(args, "bytes", parcels_));
        auto path = dialogs_().pick_save_path(kSaveDialog);
        if (!path) {
            return bridge::Json(false);
        }
        LEAFDOCK_TRY_VOID(fs::replace_file(*path, *bytes));
        return bridge::Json(true);
    }

    Result<bridge::Json> delete_pdf_file(const bridge::Args& args) {
        LEAFDOCK_TRY(const std::string path, decode_path(args));
        LEAFDOCK_TRY_VOID(unchanged_since_read(path));
        LEAFDOCK_TRY_VOID(remove_document(path));
        read_identities_.erase(path);
        return bridge::Json(nullptr);
    }

    Result<bridge::Json> overwrite_pdf_file(const bridge::Args& args) {
        LEAFDOCK_TRY(const std::string path, decode_path(args));
        LEAFDOCK_TRY(const std::unique_ptr<ByteSource> bytes, decode_payload(args, "bytes", parcels_));
        LEAFDOCK_TRY_VOID(unchanged_since_read(path));
        LEAFDOCK_TRY_VOID(fs::replace_file(path, *bytes));
        // The page now holds what was written: that is the file later calls must find.
        if (auto written_identity = fs::identify(path)) {
            read_identities_.insert_or_assign(path, *written_identity);
        } else {
            read_identities_.erase(path);
        }
        return bridge::Json(nullptr);
    }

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
    bridge::ByteParcels* parcels_;
    // What read_pdf_file last gave the page, per path. Main thread only, like every command.
    std::map<std::string, fs::FileIdentity, std::less<>> read_identities_;
};

const std::array<bridge::CommandRow<FileCommands>, 7> FileCommands::kCommands{{
    {{"greet", "{ name: string }", "string"}, &FileCommands::greet},
    {{"select_pdf_folder", "", "{ path: string; files: " LEAFDOCK_FILE_ENTRY "[] } | null"},
     &FileCommands::select_pdf_folder},
    {{"read_pdf_folder", "{ path: string }", LEAFDOCK_FILE_ENTRY "[]"}, &FileCommands::read_pdf_folder},
    {{"read_pdf_file", "{ path: string }", "Uint8Array"}, &FileCommands::read_pdf_file},
    {{"save_pdf_file", "{ bytes: Uint8Array | number[] }", "boolean"}, &FileCommands::save_pdf_file},
    {{"delete_pdf_file", "{ path: string }", "null"}, &FileCommands::delete_pdf_file},
    {{"overwrite_pdf_file", "{ path: string; bytes: Uint8Array | number[] }", "null"},
     &FileCommands::overwrite_pdf_file},
}};
#undef LEAFDOCK_FILE_ENTRY

}  // namespace

std::string greeting(std::string_view name) {
    return "Hello, " + std::string(name) + "! This greeting comes from the native side of Leafdock.";
}

std::vector<bridge::Signature> file_command_signatures() { return bridge::signatures_of(FileCommands::kCommands); }

void add_file_commands(bridge::Dispatcher& dispatcher, const std::function<shell::Dialogs&()>& dialogs,
                       bridge::ByteParcels* parcels) {
    bridge::add_commands(dispatcher, std::make_shared<FileCommands>(dialogs, parcels), FileCommands::kCommands);
}

}  // namespace leafdock::commands
