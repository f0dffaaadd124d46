// The stand-in as Microsoft's WebView2Loader.dll: its documented entry.
#include "support/fake_webview2.hpp"

// Notes both folder arguments before fake_environment gets the handler, so the line is logged
// before any completion can run; the options are ignored and fake_environment's result is returned
// unchanged.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* /*options*/,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    fake_note("environment browser-folder=" + fake_narrow(browser_folder) +
              " user-data=" + fake_narrow(user_data_folder));
    return fake_environment(handler);
}
