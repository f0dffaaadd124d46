#include <windows.h>

#include <shobjidl.h>

#include "shell/trash.hpp"
#include "shell/windows/com_ptr.hpp"
#include "shell/windows/windows_text.hpp"

namespace leafdock::shell {

// The shell's own file operation, as Explorer deletes: to the Recycle Bin, which records where the
// file was and when, without any window of its own. A system that cannot carry the operation out
// (no shell, or one without IFileOperation) answers false, and the caller deletes the file.
Result<bool> move_to_trash(const std::string& path) {
    const ComApartment apartment;
    ComPtr<IFileOperation> operation;
    if (FAILED(CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation, operation.put_void()))) {
        return false;
    }
    if (FAILED(operation->SetOperationFlags(FOF_ALLOWUNDO | FOF_NO_UI | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE))) {
        return false;
    }
    ComPtr<IShellItem> item;
    // The shell takes plain paths, not the \\?\ form of the file functions.
    const std::wstring full = wide(path);
    if (FAILED(SHCreateItemFromParsingName(full.c_str(), nullptr, IID_IShellItem, item.put_void()))) {
        return false;
    }
    if (FAILED(operation->DeleteItem(item.get(), nullptr)) || FAILED(operation->PerformOperations())) {
        return false;
    }
    BOOL aborted = FALSE;
    if (FAILED(operation->GetAnyOperationsAborted(&aborted)) || aborted != FALSE) {
        return false;
    }
    // Where the volume has no Recycle Bin, the shell deletes the file for good; either way it is gone.
    return GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace leafdock::shell
