/*
 * Runs the shell on Windows around a single message loop. make_platform creates the loop and the
 * platform, and run queues the ready callback and pumps messages until quit. Opening a window
 * starts asynchronous WebView2 work and waits by pumping that same loop, and the first window also
 * creates the environment the later ones share. A closed window is destroyed by a posted task, and
 * the loop ends once none is left. A scheme must be registered before a window with its origin is
 * opened.
 */
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform.hpp"
#include "shell/windows/com_ptr.hpp"
#include "shell/windows/message_loop.hpp"
#include "shell/windows/runtime_missing_dialog.hpp"
#include "shell/windows/webview2/webview2_environment.hpp"
#include "shell/windows/webview2/webview2_window.hpp"
#include "shell/windows/webview2_runtime.hpp"
#include "shell/windows/windows_dialogs.hpp"
#include "shell/windows/windows_text.hpp"

namespace leafdock::shell {

namespace {

// Ties a timer to an object's lifetime: destroying the object cancels the timer. The loop is held
// by reference, so the task must be gone before the platform that owns the loop.
class Win32RepeatingTask final : public RepeatingTask {
public:
    Win32RepeatingTask(MessageLoop& loop, std::uintptr_t timer) : loop_(loop), timer_(timer) {}
    ~Win32RepeatingTask() override { loop_.cancel(timer_); }

private:
    MessageLoop& loop_;
    std::uintptr_t timer_;
};

class Win32Platform final : public Platform {
public:
    Win32Platform(std::string app_id, std::unique_ptr<MessageLoop> loop, std::unique_ptr<Dialogs> dialogs)
        : loop_(std::move(loop)),
          dialogs_(dialogs ? std::move(dialogs) : make_windows_dialogs()),
          app_id_(std::move(app_id)) {}

    void register_scheme(const std::string& scheme, SchemeHandler handler) override {
        // Registering a scheme again replaces its handler.
        schemes_[scheme] = std::move(handler);
    }

    // The web view's own shared buffers carry bytes here; without them, the scheme does.
    Result<std::string> serve_loopback_socket(SocketHandler /*handler*/) override {
        return make_error("the Windows web view has no loopback byte channel");
    }

    int run(std::function<void()> on_ready) override {
        // Queued before the loop starts, so the callback runs from inside it and can open windows
        // that wait on the loop.
        loop_->post(std::move(on_ready));
        return loop_->run();
    }

    Result<WebWindow*> create_window(const WindowOptions& options) override {
        LEAFDOCK_TRY_VOID(ensure_environment());
        const SchemeHandler* scheme = scheme_for(options.allowed_origin);
        if (scheme == nullptr) {
            return make_error("no scheme is registered for " + options.allowed_origin);
        }
        // The window stays a local until its web view has started, so each early return below
        // destroys it. Only a window that came up joins windows_.
        auto window = std::make_unique<webview2::WebView2Window>(
            options, *scheme, [this](webview2::WebView2Window* gone) { window_gone(gone); });
        webview2::WebView2Window* opened = window.get();
        LEAFDOCK_TRY_VOID(window->open(*environment_.get()));
        // Messages must keep flowing here, since the web view's result arrives through them. A
        // false answer means the loop ended before the result came.
        if (!loop_->run_until([opened] { return opened->web_view_result().has_value(); })) {
            return make_error("the application was closed while its web view started");
        }
        if (FAILED(*opened->web_view_result())) {
            return windows_error(static_cast<unsigned long>(*opened->web_view_result()));
        }
        // Moving the pointer leaves the window itself in place, so `opened` is still good to
        // return.
        windows_.push_back(std::move(window));
        return static_cast<WebWindow*>(opened);
    }

    void post_to_main(std::function<void()> task) override { loop_->post(std::move(task)); }

    [[nodiscard]] std::unique_ptr<RepeatingTask> run_every(std::chrono::milliseconds interval,
                                                           std::function<void()> task) override {
        return std::make_unique<Win32RepeatingTask>(*loop_, loop_->every(interval, std::move(task)));
    }

    void quit(int exit_status) override {
        // Set before the windows are cleared, so that one reporting itself gone while it is
        // destroyed here posts no further task.
        quitting_ = true;
        windows_.clear();
        loop_->quit(exit_status);
    }

    Dialogs& dialogs() override { return *dialogs_; }

    // WebView2 sees the host's scheme as plain HTTP on a name under ".localhost", which never
    // leaves the machine: "leafdock" at "localhost" is "http://leafdock.localhost".
    [[nodiscard]] std::string scheme_origin(const std::string& scheme, const std::string& host) const override {
        return "http://" + scheme + "." + host;
    }

    [[nodiscard]] std::string engine_version() const override { return "Microsoft Edge WebView2"; }

private:
    // One environment for every window, made when the first one opens: the runtime is looked for
    // then, and its absence is told to the user once.
    Result<void> ensure_environment() {
        // environment_ is set only on success, so after a failure the next window starts the
        // search again.
        if (environment_) {
            return {};
        }
        const webview2::RuntimeChoice runtime =
            webview2::choose_runtime(webview2::system_runtime_hints(), *webview2::system_runtime_registry());
        if (std::holds_alternative<webview2::RuntimeMissing>(runtime)) {
            return runtime_missing();
        }
        // The runtime is present in this case, so the dialog about a missing one is not shown.
        if (const auto* unlocated = std::get_if<webview2::RuntimeUnlocated>(&runtime)) {
            return make_error("the WebView2 runtime " + unlocated->version +
                              " is installed, but the registry names no folder of it");
        }
        // Shared with the completion, which may still come after the wait below gave up on it.
        auto outcome = std::make_shared<EnvironmentOutcome>();
        webview2::EnvironmentCreated on_created = [outcome](HRESULT error, ICoreWebView2Environment* environment) {
            outcome->result = error;
            if (SUCCEEDED(error) && environment != nullptr) {
                // The callback only lends the pointer. The reference added here is the one that
                // adopt takes over and the ComPtr later releases.
                environment->AddRef();
                outcome->environment = ComPtr<ICoreWebView2Environment>::adopt(environment);
            }
            outcome->done = true;
        };
        // Only a folder or the loader is left by now. Both calls merely begin the work; its
        // outcome arrives through on_created while the loop is pumped below.
        if (const auto* folder = std::get_if<webview2::UseRuntimeFolder>(&runtime)) {
            const std::string library = webview2::embedded_browser_library(*folder, webview2::processor_folder());
            LEAFDOCK_TRY_VOID(webview2::create_environment_from_runtime(wide(library), folder->type, user_data_folder(),
                                                                        std::move(on_created)));
        } else {
            LEAFDOCK_TRY_VOID(webview2::create_environment_through_loader(webview2::loader_beside_executable(),
                                                                          user_data_folder(), std::move(on_created)));
        }
        bool timed_out = false;
        // The timer's task writes to a local variable, so the timer is cancelled straight after
        // the wait, before any return. Should it fire more than once, it only sets the flag again.
        const std::uintptr_t timer = loop_->every(kEnvironmentTimeLimit, [&timed_out] { timed_out = true; });
        const bool ran = loop_->run_until([&] { return outcome->done || timed_out; });
        loop_->cancel(timer);
        if (!ran) {
            return make_error("the application was closed while its web view started");
        }
        // Tests for completion and not for the time limit, so a result that arrives together with
        // the timeout still counts.
        if (!outcome->done) {
            return make_error("the WebView2 runtime did not start within " +
                              std::to_string(kEnvironmentTimeLimit.count() / 1000) + " seconds");
        }
        // With the loader chosen, no lookup has been made before this point, so a missing runtime
        // first shows as this error. For a runtime folder the same code is reported as a failed
        // start.
        if (outcome->result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) &&
            std::holds_alternative<webview2::UseLoader>(runtime)) {
            return runtime_missing();
        }
        if (FAILED(outcome->result) || !outcome->environment) {
            Error error = windows_error(static_cast<unsigned long>(outcome->result));
            error.message = "the WebView2 runtime failed to start: " + error.message;
            return error;
        }
        environment_ = std::move(outcome->environment);
        return {};
    }

    struct EnvironmentOutcome {
        bool done = false;
        // Holds a failure until the completion writes to it, so an untouched outcome cannot pass
        // for success.
        HRESULT result = E_FAIL;
        ComPtr<ICoreWebView2Environment> environment;
    };
    // Long enough for a first start that makes the profile on a slow disk.
    static constexpr std::chrono::milliseconds kEnvironmentTimeLimit{30000};

    static Error runtime_missing() {
        show_runtime_missing_dialog();
        return make_error(kRuntimeMissingText);
    }

    // The web view's profile: under the user's local application data, named by the application id.
    [[nodiscard]] std::wstring user_data_folder() const {
        // The buffer is the caller's to free whether or not the call succeeds, and freeing null
        // does nothing. On failure the returned folder is empty.
        PWSTR local = nullptr;
        std::wstring folder;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
            folder = std::wstring(local) + L"\\" + wide(app_id_) + L"\\WebView2";
        }
        CoTaskMemFree(local);
        return folder;
    }

    [[nodiscard]] const SchemeHandler* scheme_for(const std::string& origin) const {
        for (const auto& [scheme, handler] : schemes_) {
            if (scheme_origin(scheme, "localhost") == origin) {
                return &handler;
            }
        }
        return nullptr;
    }

    // Called from inside the window's own message: it is destroyed once that message is done.
    void window_gone(webview2::WebView2Window* window) {
        if (quitting_) {
            return;
        }
        // The pointer serves only for comparison and is never followed, so a window already
        // removed does no harm. With two windows open, closing one leaves the loop running, and
        // closing the other quits with status 0.
        loop_->post([this, window] {
            std::erase_if(windows_, [window](const auto& held) { return held.get() == window; });
            if (windows_.empty()) {
                quit(0);
            }
        });
    }

    // The web view and the shell's dialogs live in this thread's single-threaded apartment.
    ComApartment apartment_;
    // The order of these members matters, since they are destroyed from the last to the first: the
    // windows go before the environment, handlers and loop they use, and the apartment goes last,
    // so that COM objects are released while COM is still up.
    std::unique_ptr<MessageLoop> loop_;
    std::unique_ptr<Dialogs> dialogs_;
    // A map keeps its elements in place, so a reference to a handler stays good when further
    // schemes are added.
    std::map<std::string, SchemeHandler> schemes_;
    std::string app_id_;
    ComPtr<ICoreWebView2Environment> environment_;
    std::vector<std::unique_ptr<webview2::WebView2Window>> windows_;
    bool quitting_ = false;
};

}  // namespace

Result<std::unique_ptr<Platform>> make_platform(const PlatformOptions& options, std::unique_ptr<Dialogs> dialogs) {
    // Sharp at every monitor's scale; the manifest stays with the common controls alone.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The DPI awareness has to be settled before the process makes its first window, so the loop
    // is created after that call.
    LEAFDOCK_TRY(auto loop, MessageLoop::create());
    return std::unique_ptr<Platform>(
        std::make_unique<Win32Platform>(options.app_id, std::move(loop), std::move(dialogs)));
}

}  // namespace leafdock::shell
