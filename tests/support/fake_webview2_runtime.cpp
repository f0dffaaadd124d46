// The stand-in as a runtime's EmbeddedBrowserWebView.dll: the entry the loader calls, which writes
// down what it was called with. LEAFDOCK_FAKE_WEBVIEW2_MODE makes it fail: "refuse" returns a
// failure, "fail" reports one through the completion, "never" never completes.
#include <string>

#include "support/fake_webview2.hpp"

namespace {

std::string mode() {
    char value[32] = {};
    return GetEnvironmentVariableA("LEAFDOCK_FAKE_WEBVIEW2_MODE", value, sizeof value) > 0 ? value : "";
}

std::string target_version(IUnknown* options) {
    ICoreWebView2EnvironmentOptions* asked = nullptr;
    if (options == nullptr ||
        FAILED(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions), reinterpret_cast<void**>(&asked)))) {
        return "no-options";
    }
    LPWSTR version = nullptr;
    const HRESULT read = asked->get_TargetCompatibleBrowserVersion(&version);
    asked->Release();
    std::string text = SUCCEEDED(read) ? fake_narrow(version) : "unreadable";
    CoTaskMemFree(version);
    return text;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
                                                IUnknown* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    APTTYPE apartment{};
    APTTYPEQUALIFIER qualifier{};
    const bool single_threaded = SUCCEEDED(CoGetApartmentType(&apartment, &qualifier)) &&
                                 (apartment == APTTYPE_MAINSTA || apartment == APTTYPE_STA);
    fake_note(std::string("runtime-entry check-running=") + (check_running_instance ? "1" : "0") +
              " type=" + std::to_string(runtime_type) + " user-data=" + fake_narrow(user_data_folder) +
              " target-version=" + target_version(options) + " sta=" + (single_threaded ? "1" : "0"));
    const std::string how = mode();
    if (how == "refuse") {
        return E_ACCESSDENIED;
    }
    if (how == "fail") {
        return handler->Invoke(E_FAIL, nullptr);
    }
    if (how == "never") {
        handler->AddRef();  // held for good, as a runtime that hangs holds it
        return S_OK;
    }
    return fake_environment(handler);
}
