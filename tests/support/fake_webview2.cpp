// A stand-in for WebView2 under wine, which has no runtime: its environment, controller and
// web view play a page's part against the Windows backend and write down what the backend does,
// one line each, into the file LEAFDOCK_FAKE_WEBVIEW2_LOG names. The page it plays:
//   loads the start address and a missing file through the backend's resource handler;
//   calls the bridge's greet command with the key from the start-up script, and once more with a
//   wrong key; tries to navigate away, to open a window and to download;
//   where LEAFDOCK_FAKE_WEBVIEW2_PDF names a file, reads it through the bridge: in shared memory
//   where the stand-in offers it (LEAFDOCK_FAKE_WEBVIEW2_SHARED_BUFFERS=1: ICoreWebView2_17 and
//   ICoreWebView2Environment12), else by fetching the parcel from the host's scheme;
//   and, once the answers to its calls have come, closes the window.
// It checks what the backend does with the web view, not the real runtime's vtables: both sides
// use the same declarations.
#include <windows.h>

#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/windows/com_object.hpp"
#include "shell/windows/com_ptr.hpp"
#include "shell/windows/webview2/webview2_interfaces.hpp"
#include "support/fake_webview2.hpp"

namespace {

using leafdock::shell::ComPtr;

// Converts in two passes: the first call, without a buffer, returns the size in bytes, the second
// fills a string of that size. Passing the length explicitly keeps a terminator out of the count.
// For empty text both calls return 0 and the result is empty.
std::string narrow(std::wstring_view text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// The reverse of narrow, with the same two passes; here the size counts UTF-16 units, so a
// character outside the basic plane takes two.
std::wstring wide(std::string_view text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// One line per event: the CR LF between a response's headers becomes " | ".
void note(std::string line) {
    // The search resumes at the text just inserted, which holds no CR LF, so the loop moves
    // forward and ends. Without the replacement one response would spread over several lines of
    // the log.
    for (std::size_t at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at)) {
        line.replace(at, 2, " | ");
    }
    char path[MAX_PATH] = {};
    if (GetEnvironmentVariableA("LEAFDOCK_FAKE_WEBVIEW2_LOG", path, MAX_PATH) == 0) {
        return;
    }
    // The file is opened, appended to and closed for each line, so earlier lines are on disk
    // however the process ends. Binary mode keeps "\n" from turning into CR LF.
    if (FILE* log = std::fopen(path, "ab")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

// Gives an empty string for a variable that is unset or empty, so callers cannot tell the two
// apart. If the value doesn't fit, the system returns the size it needs, which is at least
// MAX_PATH, and that too counts as unset.
std::string environment_text(const char* name) {
    char value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(value, length) : std::string();
}

// Read anew at each query. Both QueryInterface overrides ask it, so the web view's and the
// environment's newer interfaces are offered or withheld together.
bool shares_buffers() { return environment_text("LEAFDOCK_FAKE_WEBVIEW2_SHARED_BUFFERS") == "1"; }

// A string handed out through a COM out-parameter belongs to the caller, who frees it with
// CoTaskMemFree, so it has to come from the matching allocator. The terminator is added by hand
// because a string_view carries none: L"GET" takes four units, 8 bytes.
wchar_t* co_string(std::wstring_view text) {
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    return copy;
}

template <typename Interface, typename... Also>
using Object = leafdock::shell::ComObject<Interface, Also...>;

#define UNUSED_SLOT(name) \
    HRESULT STDMETHODCALLTYPE name(void*, void*) override { return E_NOTIMPL; }

// Reads the whole content stream while it is being constructed and keeps a summary: the byte count
// and up to five leading bytes. The stream isn't needed afterwards, and a null stream counts as an
// empty body.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    Response(int given_status, std::wstring given_reason, std::wstring given_headers, IStream* content)
        : status(given_status), reason(std::move(given_reason)), headers(std::move(given_headers)) {
        if (content != nullptr) {
            char buffer[4096];
            ULONG read = 0;
            // At the end of the stream Read may still report success, so it is the zero count that
            // ends the loop. A body of 6000 bytes can arrive as 4096 and then 1904.
            while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) {
                // A count of zero marks the first chunk, so later chunks leave head alone. The
                // minimum guards a first chunk shorter than five bytes.
                if (bytes == 0) {
                    head.assign(buffer, std::min<ULONG>(read, 5));
                }
                bytes += read;
            }
        }
    }
    int status;
    std::wstring reason;
    std::wstring headers;
    std::size_t bytes = 0;
    std::string head;
};

// Memory that the host fills and posts to the page.
class SharedBuffer final : public Object<ICoreWebView2SharedBuffer> {
public:
    // The vector gets its full size here and isn't resized later, so the address from get_Buffer
    // holds for as long as the object lives.
    explicit SharedBuffer(UINT64 size) : bytes_(static_cast<std::size_t>(size)) {}
    HRESULT STDMETHODCALLTYPE get_Size(UINT64* size) override {
        *size = bytes_.size();
        return S_OK;
    }
    // After Close the host gets no address any more: the pointer is nulled and the call fails.
    HRESULT STDMETHODCALLTYPE get_Buffer(BYTE** buffer) override {
        *buffer = closed_ ? nullptr : bytes_.data();
        return closed_ ? E_FAIL : S_OK;
    }
    UNUSED_SLOT(OpenStream)
    UNUSED_SLOT(get_FileMappingHandle)
    HRESULT STDMETHODCALLTYPE Close() override {
        // Just a mark: the bytes stay in place, so a post that comes after closing can still be
        // logged, with its "after-close" note.
        closed_ = true;
        note("shared-buffer closed by the host");
        return S_OK;
    }
    // Read directly by PostSharedBufferToScript, which casts back to this class instead of going
    // through the COM methods.
    [[nodiscard]] bool closed() const { return closed_; }
    [[nodiscard]] const std::vector<BYTE>& bytes() const { return bytes_; }

private:
    // Runs when the last reference is released, so the log line tells that the host has given up
    // its hold. If the line is absent, a reference was still out.
    ~SharedBuffer() override { note("shared-buffer let go"); }

    std::vector<BYTE> bytes_;
    bool closed_ = false;
};

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// Starts on the first header with its own copy of the list, so it remains valid after the Headers
// object it came from is gone.
class HeaderIterator final : public Object<ICoreWebView2HttpHeadersCollectionIterator> {
public:
    explicit HeaderIterator(HeaderList headers) : headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        // Past the end, or on an empty list, there is no current header, and neither out-parameter
        // is written.
        if (at_ >= headers_.size()) {
            return E_FAIL;
        }
        *name = co_string(headers_[at_].first);
        *value = co_string(headers_[at_].second);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
        *has = at_ < headers_.size() ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
        // Steps first and then reports whether a header is there. With two headers the first call
        // moves to index 1 and says TRUE, the second moves to 2 and says FALSE.
        ++at_;
        return get_HasCurrentHeader(has);
    }

private:
    HeaderList headers_;
    std::size_t at_ = 0;
};

// Reading goes through GetIterator, the one method played here; a lookup by name gets E_NOTIMPL.
// Each call gives a fresh iterator that starts at the first header.
class Headers final : public Object<ICoreWebView2HttpRequestHeaders> {
public:
    explicit Headers(HeaderList headers) : headers_(std::move(headers)) {}
    UNUSED_SLOT(GetHeader)
    UNUSED_SLOT(GetHeaders)
    UNUSED_SLOT(Contains)
    UNUSED_SLOT(SetHeader)
    UNUSED_SLOT(RemoveHeader)
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
        *iterator = new HeaderIterator(headers_);
        return S_OK;
    }

private:
    HeaderList headers_;
};

// Poses as a plain GET: the method is fixed and the content is null, reported with S_OK, so the
// backend has to cope with a request that has no body.
class Request final : public Object<ICoreWebView2WebResourceRequest> {
public:
    Request(std::wstring uri, HeaderList headers) : uri_(std::move(uri)), headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(uri_);
        return S_OK;
    }
    UNUSED_SLOT(put_Uri)
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        *method = co_string(L"GET");
        return S_OK;
    }
    UNUSED_SLOT(put_Method)
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        *content = nullptr;
        return S_OK;
    }
    UNUSED_SLOT(put_Content)
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
        *headers = new Headers(headers_);
        return S_OK;
    }

private:
    std::wstring uri_;
    HeaderList headers_;
};

// Carries one request to the backend's handler and brings the response back. WebView::load creates
// it, invokes the handler with it and then reads response_, which stays null if the handler set
// nothing.
class ResourceRequested final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    ResourceRequested(std::wstring uri, HeaderList headers)
        : request_(ComPtr<Request>::adopt(new Request(std::move(uri), std::move(headers)))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        // The caller releases what an out-parameter gives it, so it gets a reference of its own,
        // apart from the one request_ keeps.
        request_->AddRef();
        *request = request_.get();
        return S_OK;
    }
    UNUSED_SLOT(get_Response)
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        response->AddRef();
        response_ = ComPtr<Response>::adopt(static_cast<Response*>(response));
        return S_OK;
    }
    UNUSED_SLOT(GetDeferral)
    UNUSED_SLOT(get_ResourceContext)
    ComPtr<Response> response_;

private:
    ComPtr<Request> request_;
};

// A message as the page would post it: its text and the address it came from, which the backend
// can read to decide whether to answer. Each getter hands out a fresh copy for the caller to free.
class MessageReceived final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageReceived(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = co_string(source_);
        return S_OK;
    }
    UNUSED_SLOT(get_WebMessageAsJson)
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        *text = co_string(text_);
        return S_OK;
    }

private:
    std::wstring source_;
    std::wstring text_;
};

// Tells the backend where the page wants to go and remembers its verdict. The flag starts as
// false, so a handler that does nothing is logged as having let the navigation through.
class NavigationStarting final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit NavigationStarting(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_string(uri_);
        return S_OK;
    }
    UNUSED_SLOT(get_IsUserInitiated)
    UNUSED_SLOT(get_IsRedirected)
    UNUSED_SLOT(get_RequestHeaders)
    UNUSED_SLOT(get_Cancel)
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        // A BOOL is an int and any nonzero value means true, so it is compared with FALSE, not
        // with TRUE.
        cancelled = cancel != FALSE;
        return S_OK;
    }
    bool cancelled = false;

private:
    std::wstring uri_;
};

// The address and window getters aren't played, so the backend can just mark the request as
// handled; play reads the flag once the handler has returned.
class NewWindowRequested final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    UNUSED_SLOT(get_Uri)
    UNUSED_SLOT(put_NewWindow)
    UNUSED_SLOT(get_NewWindow)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    bool handled = false;
};

// Offers the backend the single decision the log asks about. Code that wants details of the
// download operation gets E_NOTIMPL.
class DownloadStarting final : public Object<ICoreWebView2DownloadStartingEventArgs> {
public:
    UNUSED_SLOT(get_DownloadOperation)
    UNUSED_SLOT(get_Cancel)
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancelled = value != FALSE;
        return S_OK;
    }
    bool cancelled = false;
};

// Accepts the setters without storing their values, and each get_Settings call makes a new object,
// so nothing can be read back. The dev-tools and host-object switches are logged, since those are
// the ones whose values leave a trace.
class Settings final : public Object<ICoreWebView2Settings> {
public:
    UNUSED_SLOT(get_IsScriptEnabled)
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return S_OK; }
    UNUSED_SLOT(get_IsWebMessageEnabled)
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return S_OK; }
    UNUSED_SLOT(get_AreDefaultScriptDialogsEnabled)
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return S_OK; }
    UNUSED_SLOT(get_IsStatusBarEnabled)
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
    UNUSED_SLOT(get_AreDevToolsEnabled)
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
        // BOOL is an int, so to_string writes the number: FALSE gives "dev-tools=0".
        note("settings dev-tools=" + std::to_string(enabled));
        return S_OK;
    }
    UNUSED_SLOT(get_AreDefaultContextMenusEnabled)
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return S_OK; }
    UNUSED_SLOT(get_AreHostObjectsAllowed)
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) override {
        note("settings host-objects=" + std::to_string(allowed));
        return S_OK;
    }
    UNUSED_SLOT(get_IsZoomControlEnabled)
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override { return S_OK; }
    UNUSED_SLOT(get_IsBuiltInErrorPageEnabled)
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return S_OK; }
};

// Declared ahead because the two classes name each other: a WebView refers to its Environment, and
// Environment creates WebViews further down.
class Environment;

class WebView final
    : public Object<ICoreWebView2_17, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3, ICoreWebView2_4> {
public:
    WebView(Environment& environment, HWND parent) : environment_(environment), parent_(parent) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // Withholding this interface makes the view look like an older runtime, which leads the
        // backend to its parcel route. COM requires the out-pointer to be null when E_NOINTERFACE
        // is returned.
        if (iid == __uuidof(ICoreWebView2_17) && !shares_buffers()) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, object);
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        *settings = new Settings();
        return S_OK;
    }
    UNUSED_SLOT(get_Source)
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    UNUSED_SLOT(NavigateToString)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     LeafdockEventToken*) override {
        // The caller keeps its own reference to the handler, so the view adds one for the ComPtr
        // to take over; the other handlers that are stored follow the same pattern.
        handler->AddRef();
        navigation_ = ComPtr<ICoreWebView2NavigationStartingEventHandler>::adopt(handler);
        return S_OK;
    }
    UNUSED_SLOT(remove_NavigationStarting)
    UNUSED_SLOT(add_ContentLoading)
    UNUSED_SLOT(remove_ContentLoading)
    UNUSED_SLOT(add_SourceChanged)
    UNUSED_SLOT(remove_SourceChanged)
    UNUSED_SLOT(add_HistoryChanged)
    UNUSED_SLOT(remove_HistoryChanged)
    UNUSED_SLOT(add_NavigationCompleted)
    UNUSED_SLOT(remove_NavigationCompleted)
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                          LeafdockEventToken*) override {
        // Notes just whether a handler was given and doesn't store it, because the page played
        // here has no frames and the event is not fired.
        note(std::string("frame-navigation handler ") + (handler != nullptr ? "added" : "missing"));
        return S_OK;
    }
    UNUSED_SLOT(remove_FrameNavigationStarting)
    UNUSED_SLOT(add_FrameNavigationCompleted)
    UNUSED_SLOT(remove_FrameNavigationCompleted)
    UNUSED_SLOT(add_ScriptDialogOpening)
    UNUSED_SLOT(remove_ScriptDialogOpening)
    UNUSED_SLOT(add_PermissionRequested)
    UNUSED_SLOT(remove_PermissionRequested)
    UNUSED_SLOT(add_ProcessFailed)
    UNUSED_SLOT(remove_ProcessFailed)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
        // Kept in place of being run: play looks up the bridge's key in this text. The completion
        // handler isn't called.
        init_script_ = narrow(script);
        // rfind with position 0 can match at the very start and nowhere else, so this asks whether
        // the script begins with the guard, not whether it contains it.
        note(std::string("init-script top-frame-only=") +
             (init_script_.rfind("if (window === window.top) {", 0) == 0 ? "1" : "0"));
        return S_OK;
    }
    UNUSED_SLOT(RemoveScriptToExecuteOnDocumentCreated)
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
        // Nothing is executed; the script's text is searched for the settle calls by which the
        // bridge answers, whose first argument is the id that play gave the call.
        const std::string text = narrow(script);
        note("script " + text);
        // With a PDF named, call 3 is the last answer to wait for; without one it is call 1.
        const bool reads = !environment_text("LEAFDOCK_FAKE_WEBVIEW2_PDF").empty();
        // Requires both success and a __bytes__ entry, so a failed read, or a result that names no
        // parcel, fetches nothing. The fetch comes before the close message below so that its
        // lines reach the log while the window is still there.
        if (text.find("settle(3,true,") != std::string::npos && text.find("__bytes__") != std::string::npos) {
            fetch_parcel(text);
        }
        // Leaves out the success flag, so a failed call ends the run too instead of leaving the
        // window open. PostMessage merely queues the close, so the backend gets back from this
        // call before its window begins to go away.
        if (text.find(reads ? "settle(3," : "settle(1,") != std::string::npos) {
            PostMessageW(parent_, WM_CLOSE, 0, 0);  // the page has its answers; the user closes the window
        }
        return S_OK;
    }
    UNUSED_SLOT(CapturePreview)
    UNUSED_SLOT(Reload)
    UNUSED_SLOT(PostWebMessageAsJson)
    UNUSED_SLOT(PostWebMessageAsString)
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     LeafdockEventToken*) override {
        handler->AddRef();
        message_ = ComPtr<ICoreWebView2WebMessageReceivedEventHandler>::adopt(handler);
        return S_OK;
    }
    UNUSED_SLOT(remove_WebMessageReceived)
    UNUSED_SLOT(CallDevToolsProtocolMethod)
    UNUSED_SLOT(get_BrowserProcessId)
    UNUSED_SLOT(get_CanGoBack)
    UNUSED_SLOT(get_CanGoForward)
    UNUSED_SLOT(GoBack)
    UNUSED_SLOT(GoForward)
    UNUSED_SLOT(GetDevToolsProtocolEventReceiver)
    UNUSED_SLOT(Stop)
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     LeafdockEventToken*) override {
        handler->AddRef();
        new_window_ = ComPtr<ICoreWebView2NewWindowRequestedEventHandler>::adopt(handler);
        return S_OK;
    }
    UNUSED_SLOT(remove_NewWindowRequested)
    UNUSED_SLOT(add_DocumentTitleChanged)
    UNUSED_SLOT(remove_DocumentTitleChanged)
    UNUSED_SLOT(get_DocumentTitle)
    UNUSED_SLOT(AddHostObjectToScript)
    UNUSED_SLOT(RemoveHostObjectFromScript)
    UNUSED_SLOT(OpenDevToolsWindow)
    UNUSED_SLOT(add_ContainsFullScreenElementChanged)
    UNUSED_SLOT(remove_ContainsFullScreenElementChanged)
    UNUSED_SLOT(get_ContainsFullScreenElement)
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       LeafdockEventToken*) override {
        handler->AddRef();
        resource_ = ComPtr<ICoreWebView2WebResourceRequestedEventHandler>::adopt(handler);
        return S_OK;
    }
    UNUSED_SLOT(remove_WebResourceRequested)
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // The filter is logged but not applied: load passes each address to the handler whether or
        // not it matches.
        note("resource-filter " + narrow(uri) + " context=" + std::to_string(context));
        return S_OK;
    }
    UNUSED_SLOT(RemoveWebResourceRequestedFilter)
    UNUSED_SLOT(add_WindowCloseRequested)
    UNUSED_SLOT(remove_WindowCloseRequested)
    UNUSED_SLOT(add_WebResourceResponseReceived)
    UNUSED_SLOT(remove_WebResourceResponseReceived)
    UNUSED_SLOT(NavigateWithWebResourceRequest)
    UNUSED_SLOT(add_DOMContentLoaded)
    UNUSED_SLOT(remove_DOMContentLoaded)
    UNUSED_SLOT(get_CookieManager)
    UNUSED_SLOT(get_Environment)
    UNUSED_SLOT(TrySuspend)
    UNUSED_SLOT(Resume)
    UNUSED_SLOT(get_IsSuspended)
    UNUSED_SLOT(SetVirtualHostNameToFolderMapping)
    UNUSED_SLOT(ClearVirtualHostNameToFolderMapping)
    UNUSED_SLOT(add_FrameCreated)
    UNUSED_SLOT(remove_FrameCreated)
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                   LeafdockEventToken*) override {
        handler->AddRef();
        download_ = ComPtr<ICoreWebView2DownloadStartingEventHandler>::adopt(handler);
        return S_OK;
    }
    UNUSED_SLOT(remove_DownloadStarting)
    UNUSED_SLOT(unused_between_4_and_17_0)
    UNUSED_SLOT(unused_between_4_and_17_1)
    UNUSED_SLOT(unused_between_4_and_17_2)
    UNUSED_SLOT(unused_between_4_and_17_3)
    UNUSED_SLOT(unused_between_4_and_17_4)
    UNUSED_SLOT(unused_between_4_and_17_5)
    UNUSED_SLOT(unused_between_4_and_17_6)
    UNUSED_SLOT(unused_between_4_and_17_7)
    UNUSED_SLOT(unused_between_4_and_17_8)
    UNUSED_SLOT(unused_between_4_and_17_9)
    UNUSED_SLOT(unused_between_4_and_17_10)
    UNUSED_SLOT(unused_between_4_and_17_11)
    UNUSED_SLOT(unused_between_4_and_17_12)
    UNUSED_SLOT(unused_between_4_and_17_13)
    UNUSED_SLOT(unused_between_4_and_17_14)
    UNUSED_SLOT(unused_between_4_and_17_15)
    UNUSED_SLOT(unused_between_4_and_17_16)
    UNUSED_SLOT(unused_between_4_and_17_17)
    UNUSED_SLOT(unused_between_4_and_17_18)
    UNUSED_SLOT(unused_between_4_and_17_19)
    UNUSED_SLOT(unused_between_4_and_17_20)
    UNUSED_SLOT(unused_between_4_and_17_21)
    UNUSED_SLOT(unused_between_4_and_17_22)
    UNUSED_SLOT(unused_between_4_and_17_23)
    UNUSED_SLOT(unused_between_4_and_17_24)
    UNUSED_SLOT(unused_between_4_and_17_25)
    UNUSED_SLOT(unused_between_4_and_17_26)
    UNUSED_SLOT(unused_between_4_and_17_27)
    UNUSED_SLOT(unused_between_4_and_17_28)
    UNUSED_SLOT(unused_between_4_and_17_29)
    UNUSED_SLOT(unused_between_4_and_17_30)
    UNUSED_SLOT(unused_between_4_and_17_31)
    UNUSED_SLOT(unused_between_4_and_17_32)
    UNUSED_SLOT(unused_between_4_and_17_33)
    UNUSED_SLOT(unused_between_4_and_17_34)
    UNUSED_SLOT(unused_between_4_and_17_35)
    UNUSED_SLOT(unused_between_4_and_17_36)
    UNUSED_SLOT(unused_between_4_and_17_37)
    UNUSED_SLOT(unused_between_4_and_17_38)
    // The page takes its copy of the bytes at once and lets its view of the memory go.
    HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(ICoreWebView2SharedBuffer* buffer,
                                                       COREWEBVIEW2_SHARED_BUFFER_ACCESS access,
                                                       LPCWSTR additional_data) override {
        const auto* shared = static_cast<SharedBuffer*>(buffer);
        const std::vector<BYTE>& bytes = shared->bytes();
        // The head shows at most five bytes, fewer if the buffer is shorter, and a null
        // additional_data is logged as empty text. The access mode appears as its enum number.
        note("shared-buffer posted bytes=" + std::to_string(bytes.size()) + " access=" + std::to_string(access) +
             " head=" +
             std::string(bytes.begin(),
                         bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 5))) +
             " data=" + narrow(additional_data != nullptr ? additional_data : L"") +
             (shared->closed() ? " after-close" : ""));
        return S_OK;
    }

    // The page's part, after its document has loaded.
    void play();

private:
    // Returns a pointer that last_load_ owns, so it is good until the next load; null means that
    // the handler gave no response.
    const Response* load(const std::wstring& uri, HeaderList headers = {});
    void fetch_parcel(const std::string& settled);
    void post(const std::string& text);
    void try_navigation(const std::wstring& uri);

    Environment& environment_;
    HWND parent_;
    // The address last given to Navigate. It is the source of each message, the Referer of a
    // parcel fetch and the base from which other addresses are built.
    std::wstring source_;
    std::string init_script_;
    // Filled at the start of play, before any message goes out, so it is ready when an answer
    // leads to fetch_parcel.
    std::string key_;
    // Keeps the latest request and its response alive for callers of load; each load replaces it.
    ComPtr<ResourceRequested> last_load_;
    ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_;
    ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message_;
    ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
    ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resource_;
    ComPtr<ICoreWebView2DownloadStartingEventHandler> download_;
};

// Owns the view, so the view lives at least as long as the controller. Apart from logging size and
// closing, the window-related calls it answers do nothing.
class Controller final : public Object<ICoreWebView2Controller> {
public:
    explicit Controller(ComPtr<WebView> view) : view_(std::move(view)) {}
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        // Logs size, not position: a rectangle from (10, 10) to (810, 610) gives "bounds 800x600".
        note("bounds " + std::to_string(bounds.right - bounds.left) + "x" + std::to_string(bounds.bottom - bounds.top));
        return S_OK;
    }
    UNUSED_SLOT(get_ZoomFactor)
    UNUSED_SLOT(put_ZoomFactor)
    UNUSED_SLOT(add_ZoomFactorChanged)
    UNUSED_SLOT(remove_ZoomFactorChanged)
    UNUSED_SLOT(SetBoundsAndZoomFactor)
    UNUSED_SLOT(MoveFocus)
    UNUSED_SLOT(add_MoveFocusRequested)
    UNUSED_SLOT(remove_MoveFocusRequested)
    UNUSED_SLOT(add_GotFocus)
    UNUSED_SLOT(remove_GotFocus)
    UNUSED_SLOT(add_LostFocus)
    UNUSED_SLOT(remove_LostFocus)
    UNUSED_SLOT(add_AcceleratorKeyPressed)
    UNUSED_SLOT(remove_AcceleratorKeyPressed)
    UNUSED_SLOT(get_ParentWindow)
    UNUSED_SLOT(put_ParentWindow)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        note("controller closed");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        // The caller receives a reference it must release; view_ keeps its own.
        view_->AddRef();
        *view = static_cast<ICoreWebView2*>(view_.get());
        return S_OK;
    }

private:
    ComPtr<WebView> view_;
};

class Environment final : public Object<ICoreWebView2Environment12, ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // The counterpart of the check in WebView: without shared buffers the backend finds
        // neither the interface that creates them nor the one that posts them.
        if (iid == __uuidof(ICoreWebView2Environment12) && !shares_buffers()) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        auto view = ComPtr<WebView>::adopt(new WebView(*this, parent));
        auto controller = ComPtr<Controller>::adopt(new Controller(view));
        // The handler runs before this method returns, so the backend must not count on a delay.
        // The local references end with the method, so a controller that the handler doesn't
        // AddRef is destroyed here, and its view with it.
        return handler->Invoke(S_OK, controller.get());
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        *response = new Response(status, reason, headers, content);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        *version = co_string(L"0.0.0.1 fake");
        return S_OK;
    }
    UNUSED_SLOT(add_NewBrowserVersionAvailable)
    UNUSED_SLOT(remove_NewBrowserVersionAvailable)
    UNUSED_SLOT(unused_between_1_and_12_0)
    UNUSED_SLOT(unused_between_1_and_12_1)
    UNUSED_SLOT(unused_between_1_and_12_2)
    UNUSED_SLOT(unused_between_1_and_12_3)
    UNUSED_SLOT(unused_between_1_and_12_4)
    UNUSED_SLOT(unused_between_1_and_12_5)
    UNUSED_SLOT(unused_between_1_and_12_6)
    UNUSED_SLOT(unused_between_1_and_12_7)
    UNUSED_SLOT(unused_between_1_and_12_8)
    UNUSED_SLOT(unused_between_1_and_12_9)
    UNUSED_SLOT(unused_between_1_and_12_10)
    UNUSED_SLOT(unused_between_1_and_12_11)
    UNUSED_SLOT(unused_between_1_and_12_12)
    UNUSED_SLOT(unused_between_1_and_12_13)
    UNUSED_SLOT(unused_between_1_and_12_14)
    UNUSED_SLOT(unused_between_1_and_12_15)
    HRESULT STDMETHODCALLTYPE CreateSharedBuffer(UINT64 size, ICoreWebView2SharedBuffer** buffer) override {
        // The size is logged as requested, before the memory is allocated.
        note("shared-buffer created bytes=" + std::to_string(size));
        *buffer = new SharedBuffer(size);
        return S_OK;
    }
};

// Loads the document at once but leaves the page's scripts for later. Both loads call the resource
// handler directly, so the backend has to have registered it before it navigates.
HRESULT WebView::Navigate(LPCWSTR uri) {
    source_ = uri;
    note("navigate " + narrow(uri));
    load(source_);
    const std::size_t path = source_.find(L'/', source_.find(L"//") + 2);
    load(source_.substr(0, path) + L"/no-such-file.js");
    // The timer carries the view as a bare number, which holds no reference. This one keeps the
    // view alive until the callback releases it, even if the backend lets go of the view in the
    // meantime.
    AddRef();
    // The page's scripts run once the document has loaded: after this call, from the message loop.
    SetTimer(parent_, reinterpret_cast<UINT_PTR>(this), 50, [](HWND window, UINT, UINT_PTR id, DWORD) {
        // A window timer repeats until it is killed. Stopping it first means that play runs once,
        // even if messages are handled while it is at work, and that the single reference isn't
        // released twice.
        KillTimer(window, id);
        auto* view = reinterpret_cast<WebView*>(id);
        view->play();
        // Has to come last, since this may be the reference that keeps the view in existence.
        view->Release();
    });
    return S_OK;
}

// Plays one resource request from start to finish and logs the outcome. Both the page's loads and
// the parcel fetch go through here.
const Response* WebView::load(const std::wstring& uri, HeaderList headers) {
    last_load_ = ComPtr<ResourceRequested>::adopt(new ResourceRequested(uri, std::move(headers)));
    // The answer must be set by the time Invoke returns: GetDeferral isn't played, so the backend
    // cannot put it off.
    resource_->Invoke(this, last_load_.get());
    const Response* response = last_load_->response_.get();
    if (response == nullptr) {
        note("resource " + narrow(uri) + " unanswered");
        return nullptr;
    }
    // The headers arrive as one block with CR LF between them, which note turns into " | ".
    note("resource " + narrow(uri) + " " + std::to_string(response->status) + " " + narrow(response->reason) +
         " bytes=" + std::to_string(response->bytes) + " headers=" + narrow(response->headers));
    return response;
}

// The page fetches a parcel that a call answered from the host's scheme, with its key.
void WebView::fetch_parcel(const std::string& settled) {
    // The result comes as JSON text inside a string: settle(3,true,"{\"__bytes__\":\"TOKEN\"}").
    const std::string marker = R"(__bytes__\":\")";
    // The marker includes the escaped quotes, so start falls on the token's first character and
    // the next backslash ends it: in the example above, TOKEN. ExecuteScript has made sure of
    // __bytes__ before calling.
    const std::size_t start = settled.find(marker) + marker.size();
    const std::string token = settled.substr(start, settled.find('\\', start) - start);
    const std::size_t path = source_.find(L'/', source_.find(L"//") + 2);
    // Sends the headers the bridge's own page would: its key and, as Referer, the address it was
    // loaded from. An unanswered request is logged by load and skipped here.
    if (const Response* response = load(source_.substr(0, path) + L"/__bridge/parcels/" + wide(token),
                                        {{L"X-Leafdock-Key", wide(key_)}, {L"Referer", source_}})) {
        note("parcel fetched bytes=" + std::to_string(response->bytes) + " head=" + response->head);
    }
}

// Delivers the text as if the page had posted it. Invoke is a direct call, so the backend may
// answer through ExecuteScript before post returns, or later from the message loop.
void WebView::post(const std::string& text) {
    auto args = ComPtr<MessageReceived>::adopt(new MessageReceived(source_, wide(text)));
    message_->Invoke(this, args.get());
}

// The verdict can be read right after Invoke, because the handler has set it by then or not at
// all.
void WebView::try_navigation(const std::wstring& uri) {
    auto args = ComPtr<NavigationStarting>::adopt(new NavigationStarting(uri));
    navigation_->Invoke(this, args.get());
    note("navigation " + narrow(uri) + " cancelled=" + (args->cancelled ? "1" : "0"));
}

// Takes the page's steps in an order that matters: the key is read first, the attempts follow, and
// the calls whose answers close the window come last. The message, navigation and new-window
// handlers are used without a test, so the backend has to register them before the timer fires.
void WebView::play() {
    const std::string marker = "var key = \"";
    const std::size_t start = init_script_.find(marker);
    // Takes what stands between the marker and the next quote: from var key = "abc" the 11
    // characters of the marker are skipped and abc remains. If the script has no such line, the
    // key is empty and the calls go out with it.
    key_ = start == std::string::npos
               ? std::string()
               : init_script_.substr(start + marker.size(),
                                     init_script_.find('"', start + marker.size()) - (start + marker.size()));
    const std::string& key = key_;
    // Uses id 2, which ExecuteScript doesn't wait for, so an answer to it would appear in the log
    // without closing the window.
    post(R"({"key":"not the key","id":2,"cmd":"greet","args":{"name":"intruder"}})");
    // Two attempts that differ in their target, a foreign site and the page's own address, so that
    // the log shows whether the backend tells them apart.
    try_navigation(L"https://example.com/");
    try_navigation(source_);
    auto window = ComPtr<NewWindowRequested>::adopt(new NewWindowRequested());
    new_window_->Invoke(this, window.get());
    note(std::string("new-window handled=") + (window->handled ? "1" : "0"));
    // Without a registered handler there is no download line in the log at all, which differs from
    // "cancelled=0", where a handler ran and let it through.
    if (download_) {
        auto download = ComPtr<DownloadStarting>::adopt(new DownloadStarting());
        download_->Invoke(this, download.get());
        note(std::string("download cancelled=") + (download->cancelled ? "1" : "0"));
    }
    // The call with the real key and id 1. It follows the attempts above because, with no PDF
    // named, its answer is what closes the window.
    post(R"({"key":")" + key + R"(","id":1,"cmd":"greet","args":{"name":"wine"}})");
    if (const std::string pdf = environment_text("LEAFDOCK_FAKE_WEBVIEW2_PDF"); !pdf.empty()) {
        std::string escaped;
        for (const char character : pdf) {
            // A backslash starts an escape in JSON, so each one in the path is doubled: C:\t\a.pdf
            // is sent as C:\\t\\a.pdf. A quote needs no such care, as Windows file names cannot
            // contain one.
            escaped += character == '\\' ? std::string("\\\\") : std::string(1, character);
        }
        // Id 3 is what ExecuteScript looks for, both to fetch the parcel and to close the window.
        post(R"({"key":")" + key + R"(","id":3,"cmd":"read_pdf_file","args":{"path":")" + escaped + R"("}})");
    }
}

}  // namespace

void fake_note(const std::string& line) { note(line); }

// Accepts a null pointer, which it shows as "none", so an optional string can be logged without a
// test at the caller.
std::string fake_narrow(const wchar_t* text) { return text == nullptr ? std::string("none") : narrow(text); }

// The way in from outside: makes the environment and hands it to the backend's handler before
// returning, with the handler's result as its own. The local reference ends here, so the handler
// has to AddRef the environment to keep it.
HRESULT fake_environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    auto environment = ComPtr<Environment>::adopt(new Environment());
    return handler->Invoke(S_OK, environment.get());
}
