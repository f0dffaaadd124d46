/*
 * Asks the user for a folder or a save path through GTK's native file chooser, blocking in a
 * nested main loop until the dialog is answered. Both requests build a fresh chooser and end in
 * run_chooser, which turns a cancelled dialog into an empty optional. Saving adds a loop on top:
 * the default extension may change the chosen name, and a second question then guards the changed
 * path.
 */
#include "shell/gtk/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include "shell/default_extension.hpp"
#include "shell/gtk/glib_owners.hpp"

namespace leafdock::shell::gtk {

namespace {

// Only borrows the chooser: the caller's owner must outlive the call and drops the reference
// afterwards.
std::optional<std::string> run_chooser(GtkFileChooserNative* chooser) {
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) != GTK_RESPONSE_ACCEPT) {
        return std::nullopt;
    }
    // A choice without a local path (a remote location) counts as no choice.
    GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
    if (!path) {
        return std::nullopt;
    }
    return std::string(path.get());
}

// The chooser confirms replacing the file whose name was typed; when the default extension turns
// that name into another one, replacing that other file is confirmed here.
bool confirm_replace(const std::string& path) {
    // A file name may hold bytes that are not UTF-8, which the dialog's text must be, so the
    // converted display name is shown and not the raw path.
    GCharPtr name(g_filename_display_basename(path.c_str()));
    GtkToplevelPtr dialog(
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                               "A file named \u201c%s\u201d already exists. Do you want to replace it?", name.get()));
    gtk_dialog_add_buttons(GTK_DIALOG(dialog.get()), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT,
                           nullptr);
    return gtk_dialog_run(GTK_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT;
}

class GtkDialogs final : public Dialogs {
public:
    std::optional<std::string> pick_folder() override {
        GObjectPtr<GtkFileChooserNative> chooser(
            gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
        return run_chooser(chooser.get());
    }

    std::optional<std::string> pick_save_path(const SaveDialogOptions& options) override {
        for (;;) {
            auto chosen = run_save_chooser(options);
            if (!chosen) {
                return std::nullopt;
            }
            std::string path = with_default_extension(*chosen, options.default_extension);
            // The order matters: an unchanged path was already confirmed by the chooser, and a
            // path where nothing exists has nothing to replace. If "report" became "report.pdf"
            // and that file exists, the user is asked; a refusal opens a new chooser with the
            // proposed name again, and cancelling that one ends the loop.
            if (path == *chosen || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS) || confirm_replace(path)) {
                return path;
            }
        }
    }

private:
    static std::optional<std::string> run_save_chooser(const SaveDialogOptions& options) {
        GObjectPtr<GtkFileChooserNative> chooser(
            gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
        auto* file_chooser = GTK_FILE_CHOOSER(chooser.get());
        gtk_file_chooser_set_current_name(file_chooser, options.proposed_name.c_str());
        gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
        GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
        gtk_file_filter_set_name(filter, options.filter_label.c_str());
        gtk_file_filter_add_pattern(filter, case_insensitive_glob(options.filter_pattern).c_str());
        gtk_file_chooser_add_filter(file_chooser, filter);
        return run_chooser(chooser.get());
    }
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace leafdock::shell::gtk
