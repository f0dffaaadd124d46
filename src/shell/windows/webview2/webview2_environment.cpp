/*
 * Starts the creation of a WebView2 environment by one of two library entries, each found by name
 * at run time. Both paths load the library with entry_of, cast the address to the entry's
 * signature and pass a handler built by completion(). The returned Result tells only whether the
 * start was accepted; the environment, or a later failure, goes to the on_created callback. The
 * runtime path also hands over an EnvironmentOptions object, while the loader path passes null
 * options.
 */
#include "shell/windows/webview2/webview2_environment.hpp"

#include <string_view>
#include <utility>

#include "shell/windows/com_handler.hpp"
#include "shell/windows/com_object.hpp"
#include "shell/windows/windows_text.hpp"

namespace leafdock::shell::webview2 {

namespace {

using LoaderEntry = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using RuntimeEntry = HRESULT(STDAPICALLTYPE*)(bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
                                              IUnknown* options,
                                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Copies into memory from the COM task allocator, because the receiver of an out string frees it
// with CoTaskMemFree. A text of 2 characters takes 3 wide characters with the terminator, which
// wstring::copy does not write. An empty text still gives a valid pointer, so null means that
// memory ran out.
wchar_t* co_task_copy(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) {
        text.copy(copy, text.size());
        copy[text.size()] = L'\0';
    }
    return copy;
}

// The options the runtime's entry reads, as the loader would hand them over: what the page needs
// of the runtime (the first generally available version has it all), and nothing else.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return answer(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return take(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return answer(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return take(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return answer(version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return take(version_, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) {
            return E_POINTER;
        }
        *allow = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        single_sign_on_ = allow;
        return S_OK;
    }

private:
    // Serves the string getters. An unset option is answered as an allocated empty string with
    // S_OK, not as null.
    static HRESULT answer(const std::wstring& text, LPWSTR* value) {
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = co_task_copy(text);
        return *value == nullptr ? E_OUTOFMEMORY : S_OK;
    }
    // Null counts as empty, since building a std::wstring from a null pointer is undefined.
    static HRESULT take(std::wstring& text, LPCWSTR value) {
        text = value != nullptr ? value : L"";
        return S_OK;
    }

    std::wstring arguments_;
    std::wstring language_;
    // The one string option that does not start empty, so the runtime's entry reads a version even
    // though nothing here calls the setter.
    std::wstring version_ = wide(kOldestRuntimeVersion);
    BOOL single_sign_on_ = FALSE;
};

// Loaded for the rest of the process: the environment lives as long.
Result<void*> entry_of(const std::wstring& library, const char* entry) {
    // The altered search path makes Windows look for the library's own dependencies in its folder
    // first, which calls for an absolute path.
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        // Read at once, before another call can replace the thread's last error.
        Error error = last_windows_error();
        error.message = narrow(library) + " could not be loaded: " + error.message;
        return error;
    }
    FARPROC found = GetProcAddress(module, entry);
    if (found == nullptr) {
        return make_error(narrow(library) + " has no " + entry);
    }
    return reinterpret_cast<void*>(found);
}

// Wraps the callback as the COM handler that both entries expect. The callback gets either a
// success code with a usable pointer or a failure code with null, never a success with null.
ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> completion(EnvironmentCreated on_created) {
    return ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                      ICoreWebView2Environment*>::make([on_created =
                                                            std::move(on_created)](
                                                           HRESULT error, ICoreWebView2Environment* environment) {
        // What the runtime hands over is asked for the interface itself before it is used.
        ComPtr<ICoreWebView2Environment> checked;
        if (SUCCEEDED(error) && environment != nullptr) {
            error = environment->QueryInterface(__uuidof(ICoreWebView2Environment), checked.put_void());
        }
        // With S_OK and a null environment the query is skipped and `checked` stays empty, so the
        // callback gets E_POINTER. The pointer passed is borrowed from `checked`, which ends with
        // this call: a callback that keeps the environment must take its own reference.
        on_created(SUCCEEDED(error) && !checked ? E_POINTER : error, checked.get());
        return S_OK;
    });
}

}  // namespace

Result<void> create_environment_through_loader(const std::wstring& loader_path, const std::wstring& user_data_folder,
                                               EnvironmentCreated on_created) {
    LEAFDOCK_TRY(void* found, entry_of(loader_path, "CreateCoreWebView2EnvironmentWithOptions"));
    auto create = reinterpret_cast<LoaderEntry>(found);
    // The handler's temporary pointer ends with this statement; under COM's rules the callee holds
    // its own reference for the later call.
    const HRESULT started = create(nullptr, user_data_folder.c_str(), nullptr, completion(std::move(on_created)).get());
    if (FAILED(started)) {
        return windows_error(static_cast<unsigned long>(started));
    }
    return {};
}

// Differs from the loader path in that the caller has already chosen the library and its type. The
// cast to RuntimeEntry is unchecked, so the signature must match the export exactly.
Result<void> create_environment_from_runtime(const std::wstring& library, RuntimeType type,
                                             const std::wstring& user_data_folder, EnvironmentCreated on_created) {
    LEAFDOCK_TRY(void* found, entry_of(library, "CreateWebViewEnvironmentWithOptionsInternal"));
    auto create = reinterpret_cast<RuntimeEntry>(found);
    const auto options = ComPtr<EnvironmentOptions>::adopt(new EnvironmentOptions());
    // As the loader does: a second instance on the same profile joins the running browser.
    const HRESULT started = create(true, static_cast<int>(type), user_data_folder.c_str(), options.get(),
                                   completion(std::move(on_created)).get());
    // Covers only a refusal during the call itself; a failure after it reaches on_created without
    // this prefix.
    if (FAILED(started)) {
        Error error = windows_error(static_cast<unsigned long>(started));
        error.message = "the WebView2 runtime refused to start: " + error.message;
        return error;
    }
    return {};
}

}  // namespace leafdock::shell::webview2
