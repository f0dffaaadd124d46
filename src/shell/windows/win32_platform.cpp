#include <windows.h>

#include <map>

#include "shell/platform.hpp"
#include "shell/windows/com_ptr.hpp"
#include "shell/windows/message_loop.hpp"
#include "shell/windows/runtime_missing_dialog.hpp"
#include "shell/windows/webview2_runtime.hpp"
#include "shell/windows/windows_dialogs.hpp"

namespace leafdock::shell {

namespace {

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
    Win32Platform(std::unique_ptr<MessageLoop> loop, std::unique_ptr<Dialogs> dialogs)
        : loop_(std::move(loop)), dialogs_(dialogs ? std::move(dialogs) : make_windows_dialogs()) {}

    void register_scheme(const std::string& scheme, SchemeHandler handler) override {
        schemes_[scheme] = std::move(handler);
    }

    // The web view's own shared buffers carry bytes here; without them, the scheme does.
    Result<std::string> serve_loopback_socket(SocketHandler /*handler*/) override {
        return make_error("the Windows web view has no loopback byte channel");
    }

    int run(std::function<void()> on_ready) override {
        loop_->post(std::move(on_ready));
        return loop_->run();
    }

    Result<WebWindow*> create_window(const WindowOptions& /*options*/) override {
        const webview2::RuntimeChoice runtime =
            webview2::choose_runtime(webview2::system_runtime_hints(), *webview2::system_runtime_registry());
        if (std::holds_alternative<webview2::RuntimeMissing>(runtime)) {
            show_runtime_missing_dialog();
            return make_error(kRuntimeMissingText);
        }
        return make_error("this build of Leafdock for Windows cannot open its web view yet");
    }

    void post_to_main(std::function<void()> task) override { loop_->post(std::move(task)); }

    [[nodiscard]] std::unique_ptr<RepeatingTask> run_every(std::chrono::milliseconds interval,
                                                           std::function<void()> task) override {
        return std::make_unique<Win32RepeatingTask>(*loop_, loop_->every(interval, std::move(task)));
    }

    void quit(int exit_status) override { loop_->quit(exit_status); }

    Dialogs& dialogs() override { return *dialogs_; }

    // WebView2 sees the host's scheme as plain HTTP on a name under ".localhost", which never
    // leaves the machine: "leafdock" at "localhost" is "http://leafdock.localhost".
    [[nodiscard]] std::string scheme_origin(const std::string& scheme, const std::string& host) const override {
        return "http://" + scheme + "." + host;
    }

    [[nodiscard]] std::string engine_version() const override { return "Microsoft Edge WebView2"; }

private:
    // The web view and the shell's dialogs live in this thread's single-threaded apartment.
    ComApartment apartment_;
    std::unique_ptr<MessageLoop> loop_;
    std::unique_ptr<Dialogs> dialogs_;
    std::map<std::string, SchemeHandler> schemes_;
};

}  // namespace

Result<std::unique_ptr<Platform>> make_platform(const PlatformOptions& /*options*/, std::unique_ptr<Dialogs> dialogs) {
    // Sharp at every monitor's scale; the manifest stays with the common controls alone.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    LEAFDOCK_TRY(auto loop, MessageLoop::create());
    return std::unique_ptr<Platform>(std::make_unique<Win32Platform>(std::move(loop), std::move(dialogs)));
}

}  // namespace leafdock::shell
