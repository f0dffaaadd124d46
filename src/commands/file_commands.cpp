#include "commands/file_commands.hpp"

namespace leafdock::commands {

namespace {

Error not_built() { return make_error("this command is not available in this build"); }

}  // namespace

std::string greeting(std::string_view name) {
    return "Hello, " + std::string(name) + "! This greeting comes from the native side of Leafdock.";
}

void add_file_commands(Dispatcher& dispatcher, const std::function<shell::Dialogs&()>& /*dialogs*/) {
    dispatcher.add_command("greet", [](const Json& args) -> Result<Json> {
        auto name = decode_string(args, "greet", "name");
        if (!name) {
            return name.error();
        }
        return Json(greeting(*name));
    });
    dispatcher.add_command("select_pdf_folder", [](const Json& /*args*/) -> Result<Json> { return not_built(); });
    for (const char* command : {"read_pdf_folder", "read_pdf_file", "delete_pdf_file"}) {
        dispatcher.add_command(command, [command](const Json& args) -> Result<Json> {
            if (auto path = decode_string(args, command, "path"); !path) {
                return path.error();
            }
            return not_built();
        });
    }
    dispatcher.add_command("save_pdf_file", [](const Json& args) -> Result<Json> {
        if (auto bytes = decode_bytes(args, "save_pdf_file", "bytes"); !bytes) {
            return bytes.error();
        }
        return not_built();
    });
    dispatcher.add_command("overwrite_pdf_file", [](const Json& args) -> Result<Json> {
        if (auto path = decode_string(args, "overwrite_pdf_file", "path"); !path) {
            return path.error();
        }
        if (auto bytes = decode_bytes(args, "overwrite_pdf_file", "bytes"); !bytes) {
            return bytes.error();
        }
        return not_built();
    });
}

}  // namespace leafdock::commands
