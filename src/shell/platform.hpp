#pragma once

// The desktop and the web engine: event loop, scheme, byte channel, windows, dialogs.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/pinned.hpp"
#include "common/result.hpp"
#include "shell/dialogs.hpp"
#include "shell/scheme.hpp"
#include "shell/socket.hpp"
#include "shell/window.hpp"

namespace leafdock::shell {

// Keeps a task of Platform::run_every running; destroying it stops the task.
class RepeatingTask : Pinned {
public:
    virtual ~RepeatingTask() = default;
};

class Platform : Pinned {
public:
    virtual ~Platform() = default;

    // Before run(): serves every request of `scheme` from the handler, on the main thread.
    virtual void register_scheme(const std::string& scheme, SchemeHandler handler) = 0;

    // Serves WebSockets on the loopback interface, on the main thread, and answers their base
    // address ("ws://127.0.0.1:<port>"). WebKit hands a WebSocket message to the page whole,
    // where its scheme and HTTP loads move 8 KiB per step: large payloads go this way.
    virtual Result<std::string> serve_loopback_socket(SocketHandler handler) = 0;

    // Runs the event loop until quit() or the last window closes; returns the exit status.
    // `on_ready` runs once, on the main thread, when the loop is ready.
    virtual int run(std::function<void()> on_ready) = 0;

    virtual Result<WebWindow*> create_window(const WindowOptions& options) = 0;

    // Thread-safe: runs `task` on the main thread soon.
    virtual void post_to_main(std::function<void()> task) = 0;

    // Runs `task` on the main thread every `interval` while the returned handle lives. Main thread only.
    [[nodiscard]] virtual std::unique_ptr<RepeatingTask> run_every(std::chrono::milliseconds interval,
                                                                   std::function<void()> task) = 0;

    // Closes every window and ends the loop; run() then returns `exit_status`.
    virtual void quit(int exit_status) = 0;

    virtual Dialogs& dialogs() = 0;

    // The origin under which the web view shows the pages of the host's `scheme` at `host`: the
    // scheme itself where the engine takes custom schemes as origins, a plain-HTTP origin on a
    // reserved name where it only intercepts requests.
    [[nodiscard]] virtual std::string scheme_origin(const std::string& scheme, const std::string& host) const = 0;

    // A description of the web engine, for the application-information queries.
    [[nodiscard]] virtual std::string engine_version() const = 0;
};

struct PlatformOptions {
    // Names the per-user folders of the web view's persistent profile, and the windows to the
    // desktop, which groups them with the launcher of the same id.
    std::string app_id;
    // The application's name as the desktop shows it.
    std::string app_name;
    // Lets a WebDriver session take over the window (test builds only).
    bool automation = false;
};

// Fails when there is no display to open a window on.
// `dialogs` replaces the platform's own dialogs when given.
Result<std::unique_ptr<Platform>> make_platform(const PlatformOptions& options,
                                                std::unique_ptr<Dialogs> dialogs = nullptr);

}  // namespace leafdock::shell
