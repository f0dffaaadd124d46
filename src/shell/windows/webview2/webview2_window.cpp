/*
 * Runs one top-level window and the web view inside it, from creation to teardown. open() makes
 * the window and asks for a controller; on_controller() later receives it, lets configure() attach
 * the script, filters and event handlers, then navigates to the start page. From there the web
 * view calls back into the window: navigations are checked against the allowed origin, resource
 * requests are answered by the scheme handler, and page messages go to the options' callback. The
 * window's user data ties Windows messages to the object, and close() undoes both halves,
 * controller first.
 */
#include "shell/windows/webview2/webview2_window.hpp"

#include <shlwapi.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "shell/navigation.hpp"
#include "shell/windows/com_handler.hpp"
#include "shell/windows/webview2_response.hpp"
#include "shell/windows/windows_text.hpp"

namespace leafdock::shell::webview2 {

namespace {

constexpr const wchar_t* kWindowClass = L"LeafdockWindow";
constexpr int kIconResource = 32512;  // the executable's icon group
constexpr int kArrowCursor = 32512;   // IDC_ARROW, which this SDK spells as a narrow string

// The caller names the interface and the callback's argument types; the lambda's own type is
// deduced. The temporary this returns lives until the end of the full expression, long enough for
// the call it is passed to.
template <typename Interface, typename... Args, typename Function>
ComPtr<Interface> handler(Function function) {
    return ComHandler<Interface, Args...>::make(std::move(function));
}

std::vector<std::uint8_t> read_stream(IStream* stream) {
    std::vector<std::uint8_t> bytes;
    if (stream == nullptr) {
        return bytes;
    }
    std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
    for (;;) {
        ULONG read = 0;
        const HRESULT result = stream->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &read);
        // Appended before the result is checked, so bytes that come with the final S_FALSE are
        // kept. A stream of 2.5 MiB may arrive as 1 MiB, 1 MiB and 0.5 MiB; `read` starts at 0, so
        // a call that delivers nothing appends nothing.
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + read);
        if (FAILED(result) || result == S_FALSE || read == 0) {
            return bytes;
        }
    }
}

std::vector<std::pair<std::string, std::string>> headers_of(ICoreWebView2WebResourceRequest& request) {
    std::vector<std::pair<std::string, std::string>> headers;
    ComPtr<ICoreWebView2HttpRequestHeaders> all;
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    // The second call runs only if the first succeeded, so `all` is not dereferenced while empty.
    if (FAILED(request.get_Headers(all.put())) || FAILED(all->GetIterator(iterator.put()))) {
        return headers;
    }
    BOOL has_current = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has_current)) && has_current) {
        // Declared inside the loop so that each header starts with empty holders.
        CoTaskString name;
        CoTaskString value;
        if (SUCCEEDED(iterator->GetCurrentHeader(name.put(), value.put())) && name.get() != nullptr) {
            // A header without a value is kept with an empty one, while one without a name is
            // skipped. Repeated names stay as separate entries, in the iterator's order.
            headers.emplace_back(narrow(name.get()), value.get() != nullptr ? narrow(value.get()) : std::string());
        }
        BOOL has_next = FALSE;
        if (FAILED(iterator->MoveNext(&has_next)) || !has_next) {
            break;
        }
    }
    return headers;
}

// Closes a shared buffer when it goes out of scope, whatever else still holds a reference to it.
class SharedBufferCloser {
public:
    explicit SharedBufferCloser(ICoreWebView2SharedBuffer& buffer) : buffer_(buffer) {}
    // Neither copied nor moved, so one closer makes one Close() call.
    SharedBufferCloser(const SharedBufferCloser&) = delete;
    SharedBufferCloser& operator=(const SharedBufferCloser&) = delete;
    SharedBufferCloser(SharedBufferCloser&&) = delete;
    SharedBufferCloser& operator=(SharedBufferCloser&&) = delete;
    ~SharedBufferCloser() { buffer_.Close(); }

private:
    // A plain reference that holds no count: the owning ComPtr must be declared before the closer,
    // so that it is destroyed after it.
    ICoreWebView2SharedBuffer& buffer_;
};

std::string text_of(const CoTaskString& text) { return text.get() != nullptr ? narrow(text.get()) : std::string(); }

bool register_window_class(WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kIconResource));
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(kArrowCursor));
    window_class.lpszClassName = kWindowClass;
    // The class is registered once per process, so a second window finds it already there, and
    // that counts as success.
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// The options are copied, but the scheme handler is held by reference and must outlive the window.
WebView2Window::WebView2Window(const WindowOptions& options, const SchemeHandler& scheme,
                               std::function<void(WebView2Window*)> on_gone)
    : options_(options), scheme_(scheme), on_gone_(std::move(on_gone)) {}

WebView2Window::~WebView2Window() {
    // Destroyed by its platform, at the end or when the web view never came: nobody is told.
    on_gone_ = nullptr;
    options_.on_closed = nullptr;
    close();
}

// Success means only that the window exists and the web view was asked for; a later failure shows
// up in web_view_result_.
Result<void> WebView2Window::open(ICoreWebView2Environment& environment) {
    // adopt() takes over a reference, so one is added first for this object to own. The
    // environment is kept because on_resource_requested() builds its responses with it.
    environment.AddRef();
    environment_ = ComPtr<ICoreWebView2Environment>::adopt(&environment);
    if (!register_window_class(&WebView2Window::window_procedure)) {
        return last_windows_error();
    }
    // The options give logical pixels; the window is made at the system's scale.
    const UINT dpi = GetDpiForSystem();
    DWORD style = options_.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP;
    if (!options_.resizable) {
        // A popup style has neither bit, so this changes only decorated windows.
        style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    }
    // At 144 dpi a logical width of 800 becomes 800 * 144 / 96 = 1200 pixels; at 96 dpi it stays
    // 800.
    RECT frame{0, 0, MulDiv(options_.width, static_cast<int>(dpi), 96),
               MulDiv(options_.height, static_cast<int>(dpi), 96)};
    // Grows the rectangle from the client area to the whole window. Its left and top can turn
    // negative, which is why the size below is taken as differences.
    AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
    window_ = CreateWindowExW(0, kWindowClass, wide(options_.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) {
        return last_windows_error();
    }
    // Set only after creation, so messages sent while the window is being created find no object
    // and get default handling.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const HRESULT asked = environment.CreateCoreWebView2Controller(
        window_,
        handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
            [this](HRESULT error, ICoreWebView2Controller* controller) { return on_controller(error, controller); })
            .get());
    if (FAILED(asked)) {
        return windows_error(static_cast<unsigned long>(asked));
    }
    if (options_.visible) {
        ShowWindow(window_, SW_SHOWNORMAL);
        if (options_.focus) {
            SetForegroundWindow(window_);
        }
    }
    return {};
}

// Returns S_OK on failure too: the outcome is passed on through web_view_result_, not to the web
// view. A reported success without a controller is recorded as E_POINTER.
HRESULT WebView2Window::on_controller(HRESULT error, ICoreWebView2Controller* controller) {
    if (FAILED(error) || controller == nullptr) {
        web_view_result_ = FAILED(error) ? error : E_POINTER;
        return S_OK;
    }
    controller->AddRef();
    controller_ = ComPtr<ICoreWebView2Controller>::adopt(controller);
    HRESULT result = controller_->get_CoreWebView2(view_.put());
    if (SUCCEEDED(result)) {
        // Must come before Navigate(), so that the init script, the request filter and the
        // navigation check already apply to the first page.
        result = configure(*view_.get());
    }
    if (SUCCEEDED(result)) {
        // An interface the runtime lacks leaves its pointer empty and is no error.
        // shares_buffers() needs both.
        sharing_environment_ = environment_.as<ICoreWebView2Environment12>();
        sharing_view_ = view_.as<ICoreWebView2_17>();
    }
    if (SUCCEEDED(result)) {
        // Any WM_SIZE that came before the controller had nothing to resize, so the view gets its
        // first bounds here.
        fit_view();
        controller_->put_IsVisible(TRUE);
        result = view_->Navigate(wide(options_.start_url).c_str());
    }
    // Written last, so a value here means that setup has ended, well or badly.
    web_view_result_ = result;
    return S_OK;
}

HRESULT WebView2Window::configure(ICoreWebView2& view) {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view.get_Settings(settings.put()))) {
        // Settings changes apply from the next navigation, so they are made before on_controller()
        // starts the first one.
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
    }
    // Into the top frame only, as the bridge expects: the web view would run it in every frame.
    const std::wstring script = L"if (window === window.top) {\n" + wide(options_.init_script) + L"\n}";
    LeafdockEventToken token{};
    // The wrapper's closing brace has its own line, so an init script ending in a // comment
    // cannot swallow it. The wrapper is also a block: a top-level `let` or `const` in the init
    // script stays local to it.
    HRESULT result = view.AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
    const auto navigation =
        handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            [this](ICoreWebView2* /*sender*/, ICoreWebView2NavigationStartingEventArgs* args) {
                // One handler serves both the top frame and the frames inside it, so the same
                // origin rule covers embedded pages.
                return on_navigation(*args);
            });
    // The whole list is evaluated, in order, before the loop body first runs. A failed
    // registration therefore does not stop the later ones; the loop only picks out the first
    // failure to return. The token is overwritten each time, as no handler is removed through it.
    for (HRESULT step : {
             result,
             view.add_NavigationStarting(navigation.get(), &token),
             view.add_FrameNavigationStarting(navigation.get(), &token),
             view.add_NewWindowRequested(
                 handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                         ICoreWebView2NewWindowRequestedEventArgs*>([](ICoreWebView2* /*sender*/,
                                                                       ICoreWebView2NewWindowRequestedEventArgs* args) {
                     return args->put_Handled(TRUE);  // handled, with no window given: none opens
                 }).get(),
                 &token),
             view.add_WebResourceRequested(
                 handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                         ICoreWebView2WebResourceRequestedEventArgs*>(
                     [this](ICoreWebView2* /*sender*/, ICoreWebView2WebResourceRequestedEventArgs* args) {
                         return on_resource_requested(*args);
                     })
                     .get(),
                 &token),
             view.AddWebResourceRequestedFilter(wide(options_.allowed_origin + "/*").c_str(),
                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
             view.add_WebMessageReceived(
                 handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                         ICoreWebView2WebMessageReceivedEventArgs*>(
                     [this](ICoreWebView2* /*sender*/, ICoreWebView2WebMessageReceivedEventArgs* args) {
                         return on_message(*args);
                     })
                     .get(),
                 &token),
         }) {
        if (FAILED(step)) {
            return step;
        }
    }
    // Downloads came with a later interface; a runtime without it has no downloads to refuse.
    if (auto with_downloads = view_.as<ICoreWebView2_4>()) {
        // Where the interface exists, failing to register this handler fails the whole setup;
        // where it does not, `result` still holds the script step's success.
        result = with_downloads->add_DownloadStarting(
            handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>(
                [](ICoreWebView2* /*sender*/, ICoreWebView2DownloadStartingEventArgs* args) {
                    return args->put_Cancel(TRUE);
                })
                .get(),
            &token);
    }
    return result;
}

HRESULT WebView2Window::on_navigation(ICoreWebView2NavigationStartingEventArgs& args) {
    CoTaskString uri;
    // An address that cannot be read is cancelled just like one that is not allowed.
    if (FAILED(args.get_Uri(uri.put())) || !navigation_allowed(text_of(uri), options_.allowed_origin)) {
        return args.put_Cancel(TRUE);
    }
    return S_OK;
}

HRESULT WebView2Window::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs& args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args.get_Request(request.put()))) {
        return S_OK;
    }
    CoTaskString uri;
    CoTaskString method;
    request->get_Uri(uri.put());
    request->get_Method(method.put());
    // The body is not read here. The lambda holds its own reference to the request and fetches the
    // content when the scheme handler calls it; a request without content gives an empty vector.
    SchemeRequest scheme_request{
        .uri = text_of(uri),
        .method = text_of(method),
        .headers = headers_of(*request.get()),
        .read_body =
            [request] {
                ComPtr<IStream> content;
                return SUCCEEDED(request->get_Content(content.put())) ? read_stream(content.get())
                                                                      : std::vector<std::uint8_t>();
            },
    };
    // Runs inside the event, so the web view's callback does not return until the scheme handler
    // has answered.
    const SchemeResponse response = scheme_(std::move(scheme_request));
    const ResponseHead head = response_head(response);
    // SHCreateMemStream copies the bytes, so the stream does not depend on `response`, which ends
    // with this function.
    const auto body =
        ComPtr<IStream>::adopt(SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    const HRESULT made = environment_->CreateWebResourceResponse(body.get(), head.status, wide(head.reason).c_str(),
                                                                 wide(head.headers).c_str(), answer.put());
    return FAILED(made) ? made : args.put_Response(answer.get());
}

HRESULT WebView2Window::on_message(ICoreWebView2WebMessageReceivedEventArgs& args) {
    // Only the top document's messages arrive here; the bridge judges the page by its address.
    CoTaskString source;
    CoTaskString text;
    // TryGetWebMessageAsString fails when the page posts something other than a string, such as an
    // object; such a message is dropped.
    if (SUCCEEDED(args.get_Source(source.put())) && SUCCEEDED(args.TryGetWebMessageAsString(text.put())) &&
        options_.on_message) {
        options_.on_message(text_of(text), text_of(source));
    }
    return S_OK;
}

void WebView2Window::evaluate_script(const std::string& script) {
    if (view_) {
        // With no completion handler, the script's result is not reported back.
        view_->ExecuteScript(wide(script).c_str(), nullptr);
    }
}

// There are three outcomes: true when the buffer was posted, false when sharing is unavailable or
// was refused, and an error when the source could not be read.
Result<bool> WebView2Window::post_shared_bytes(ByteSource& bytes, const std::string& additional_json) {
    const std::uint64_t size = bytes.size();
    ComPtr<ICoreWebView2SharedBuffer> buffer;
    BYTE* memory = nullptr;
    // The order matters: shares_buffers() guards the pointer used in the next test. The SIZE_MAX
    // test keeps the later cast to size_t from cutting the size short where size_t is 32 bits
    // wide.
    if (!shares_buffers() || size == 0 || size > SIZE_MAX ||
        FAILED(sharing_environment_->CreateSharedBuffer(size, buffer.put())) || FAILED(buffer->get_Buffer(&memory)) ||
        memory == nullptr) {
        return false;
    }
    // Closing lets go of this process's view of the memory only: the page keeps its own until it
    // releases it.
    const SharedBufferCloser closer(*buffer.get());
    // The memory is filled before it is posted, so the page does not receive a half-written
    // buffer. The closer runs on every way out from here.
    LEAFDOCK_TRY_VOID(read_all_into(bytes, std::span(memory, static_cast<std::size_t>(size))));
    return SUCCEEDED(sharing_view_->PostSharedBufferToScript(buffer.get(), COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_ONLY,
                                                             wide(additional_json).c_str()));
}

// Called on each WM_SIZE and once when the controller arrives; it does nothing while either the
// window or the controller is absent.
void WebView2Window::fit_view() {
    RECT bounds{};
    if (controller_ && window_ != nullptr && GetClientRect(window_, &bounds)) {
        controller_->put_Bounds(bounds);
    }
}

// Can be called again: the controller and the window are each released once, and the callbacks run
// only in the call that destroys the window.
void WebView2Window::close() {
    if (controller_) {
        controller_->Close();
        controller_.reset();
    }
    view_.reset();
    if (window_ != nullptr) {
        // The member is cleared before DestroyWindow, which sends messages of its own; a nested
        // close() then finds no window and does not repeat the callbacks.
        HWND window = std::exchange(window_, nullptr);
        // Detaches the object, so the messages sent during destruction go to the default
        // procedure.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
        if (options_.on_closed) {
            options_.on_closed();
        }
        // Comes last, after on_closed, and no member is used once it has returned.
        if (on_gone_) {
            on_gone_(this);
        }
    }
}

LRESULT CALLBACK WebView2Window::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<WebView2Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
        switch (message) {
            case WM_SIZE:
                self->fit_view();
                return 0;
            case WM_DPICHANGED: {
                const auto* suggested = reinterpret_cast<const RECT*>(lparam);
                // Takes the rectangle Windows suggests for the new scale. If that changes the
                // size, a WM_SIZE follows and refits the web view, so fit_view() is not called
                // here.
                SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                             suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
            case WM_CLOSE:
                // close() destroys the window itself, so the message is not passed on. `self` is
                // not used afterwards, because on_gone_ has already run.
                self->close();
                return 0;
            default:
                break;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace leafdock::shell::webview2
