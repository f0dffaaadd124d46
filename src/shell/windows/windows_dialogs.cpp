/*
 * Shows the system's folder and save dialogs through COM on the calling thread. Each pick enters
 * an apartment, builds and configures a dialog, shows it and reads the choice back as UTF-8. A COM
 * failure on the way gives the same empty answer as a cancel, so callers cannot tell the two
 * apart.
 */
#include "shell/windows/windows_dialogs.hpp"

#include "shell/windows/windows_text.hpp"

namespace leafdock::shell {

namespace {

ComPtr<IFileDialog> new_dialog(REFCLSID kind, FILEOPENDIALOGOPTIONS wanted) {
    ComPtr<IFileDialog> dialog;
    if (FAILED(CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.put_void()))) {
        return {};
    }
    // Added to the kind's defaults, which for a save dialog include asking before a file is replaced.
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options)) || FAILED(dialog->SetOptions(options | wanted))) {
        return {};
    }
    return dialog;
}

class WindowsDialogs final : public Dialogs {
public:
    std::optional<std::string> pick_folder() override {
        // Must outlive the dialog: the temporary made in the return statement is released at that
        // statement's end, before this local leaves the apartment.
        const ComApartment apartment;
        return show(new_folder_dialog());
    }

    std::optional<std::string> pick_save_path(const SaveDialogOptions& options) override {
        const ComApartment apartment;
        return show(new_save_dialog(options));
    }

private:
    static std::optional<std::string> show(const ComPtr<IFileDialog>& dialog) {
        if (!dialog) {
            return std::nullopt;
        }
        // Show reports a cancel as a failure code, so its result is handed on for chosen_path to
        // sort out.
        return chosen_path(*dialog.get(), dialog->Show(nullptr));
    }
};

}  // namespace

ComPtr<IFileDialog> new_folder_dialog() {
    // The open dialog turns into a folder picker through its options. Forcing file-system items
    // keeps out places such as virtual folders, for which chosen_path would find no path.
    return new_dialog(CLSID_FileOpenDialog, FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
}

ComPtr<IFileDialog> new_save_dialog(const SaveDialogOptions& options) {
    ComPtr<IFileDialog> dialog = new_dialog(CLSID_FileSaveDialog, FOS_FORCEFILESYSTEM);
    if (!dialog) {
        return {};
    }
    // The filter below holds bare pointers into these two strings, so they need names that last
    // through SetFileTypes.
    const std::wstring label = wide(options.filter_label);
    const std::wstring pattern = wide(options.filter_pattern);
    const COMDLG_FILTERSPEC only_type{label.c_str(), pattern.c_str()};
    if (FAILED(dialog->SetFileTypes(1, &only_type)) ||
        FAILED(dialog->SetDefaultExtension(wide(options.default_extension).c_str())) ||
        FAILED(dialog->SetFileName(wide(options.proposed_name).c_str()))) {
        return {};
    }
    return dialog;
}

std::optional<std::string> chosen_path(IFileDialog& dialog, HRESULT shown) {
    ComPtr<IShellItem> item;
    // The result is asked for only after a successful Show, as there is none otherwise.
    if (FAILED(shown) || FAILED(dialog.GetResult(item.put()))) {
        return std::nullopt;
    }
    CoTaskString path;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || path.get() == nullptr) {
        return std::nullopt;
    }
    return narrow(path.get());
}

std::unique_ptr<Dialogs> make_windows_dialogs() { return std::make_unique<WindowsDialogs>(); }

}  // namespace leafdock::shell
