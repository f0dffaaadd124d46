#pragma once

#include <shobjidl.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/dialogs.hpp"
#include "shell/windows/com_ptr.hpp"

namespace leafdock::shell {

// The system's own folder and save dialogs (IFileOpenDialog, IFileSaveDialog): blocking, owned by
// no window, their titles and starting folders the system's.
std::unique_ptr<Dialogs> make_windows_dialogs();

// One dialog's steps, apart so that a test can drive a real dialog between them. Each new_ answers
// a configured dialog, or nothing when the system cannot make one (no COM apartment on the thread).
ComPtr<IFileDialog> new_folder_dialog();
ComPtr<IFileDialog> new_save_dialog(const SaveDialogOptions& options);

// The file-system path of what the dialog yielded, after its Show answered `shown`. A cancel, a
// dialog that could not show, and a choice without a file-system path all yield nothing.
std::optional<std::string> chosen_path(IFileDialog& dialog, HRESULT shown);

}  // namespace leafdock::shell
