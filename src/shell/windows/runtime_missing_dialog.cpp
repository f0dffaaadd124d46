/*
 * Shows a modal task dialog whose text carries one hyperlink; clicks come back through
 * on_dialog_event, which opens the fixed page while the dialog stays up.
 */
#include "shell/windows/runtime_missing_dialog.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>

namespace leafdock::shell {

namespace {

constexpr const wchar_t* kDownloadPage = L"https://developer.microsoft.com/microsoft-edge/webview2/";

HRESULT CALLBACK on_dialog_event(HWND /*dialog*/, UINT notification, WPARAM /*wparam*/, LPARAM /*lparam*/,
                                 LONG_PTR /*data*/) {
    // The dialog's only link: the page opened is always this one, whatever the link's text says.
    if (notification == TDN_HYPERLINK_CLICKED) {
        ShellExecuteW(nullptr, L"open", kDownloadPage, nullptr, nullptr, SW_SHOWNORMAL);
    }
    // For a button click S_OK lets the dialog close; S_FALSE would keep it open.
    return S_OK;
}

}  // namespace

void show_runtime_missing_dialog() {
    // A named string, because pszContent holds only a pointer into it and the text must last until
    // TaskDialogIndirect returns.
    const std::wstring content =
        std::wstring(
            L"Leafdock needs the Microsoft Edge WebView2 runtime, and it cannot be found.\n\n"
            L"Install it, or download it from <a href=\"") +
        kDownloadPage +
        L"\">Microsoft's WebView2 download page</a>.\n\n"
        L"The runtime may be installed for another user account, but it is not available for this one.";
    TASKDIALOGCONFIG dialog{};
    dialog.cbSize = sizeof dialog;
    // Without the hyperlink flag the anchor markup would appear as plain text and no click would
    // be reported.
    dialog.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    dialog.dwCommonButtons = TDCBF_OK_BUTTON;
    dialog.pszWindowTitle = L"Error";
    dialog.pszMainIcon = TD_ERROR_ICON;
    dialog.pszContent = content.c_str();
    dialog.pfCallback = &on_dialog_event;
    TaskDialogIndirect(&dialog, nullptr, nullptr, nullptr);
}

}  // namespace leafdock::shell
