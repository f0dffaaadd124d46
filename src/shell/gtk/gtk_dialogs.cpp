#include "shell/gtk/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace leafdock::shell::gtk {

namespace {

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

class GtkDialogs final : public Dialogs {
public:
    std::optional<std::string> pick_folder() override {
        GObjectPtr<GtkFileChooserNative> chooser(
            gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
        return run_chooser(chooser.get());
    }

    std::optional<std::string> pick_save_path(const SaveDialogSpec& spec) override {
        GObjectPtr<GtkFileChooserNative> chooser(
            gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
        auto* file_chooser = GTK_FILE_CHOOSER(chooser.get());
        gtk_file_chooser_set_current_name(file_chooser, spec.proposed_name.c_str());
        gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
        GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
        gtk_file_filter_set_name(filter, spec.filter_label.c_str());
        gtk_file_filter_add_pattern(filter, spec.filter_pattern.c_str());
        gtk_file_chooser_add_filter(file_chooser, filter);
        return run_chooser(chooser.get());
    }
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace leafdock::shell::gtk
