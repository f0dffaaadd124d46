/*
 * Answers the folder and save dialogs from files named "folder" and "save" in one given folder; a
 * file that cannot be opened gives no path.
 */
#include "shell/scripted_dialogs.hpp"

#include <fstream>
#include <iterator>

#include "shell/default_extension.hpp"

namespace leafdock::shell {

namespace {

class ScriptedDialogs final : public Dialogs {
public:
    explicit ScriptedDialogs(std::string folder) : folder_(std::move(folder)) {}

    std::optional<std::string> pick_folder() override { return answer("folder"); }

    std::optional<std::string> pick_save_path(const SaveDialogOptions& options) override {
        auto path = answer("save");
        if (!path) {
            return std::nullopt;
        }
        return with_default_extension(*path, options.default_extension);
    }

private:
    // Opens the file anew on each call, so a rewritten file changes the next answer.
    [[nodiscard]] std::optional<std::string> answer(const char* name) const {
        std::ifstream file(folder_ + "/" + name, std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string path((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Editors and `echo` end the file with a line break that is no part of the path.
        while (path.ends_with('\n') || path.ends_with('\r')) {
            // "/a/b\r\n" becomes "/a/b" in two turns; a file of line breaks alone yields an empty
            // path, not nullopt.
            path.pop_back();
        }
        return path;
    }

    std::string folder_;
};

}  // namespace

std::unique_ptr<Dialogs> make_scripted_dialogs(std::string folder) {
    return std::make_unique<ScriptedDialogs>(std::move(folder));
}

}  // namespace leafdock::shell
