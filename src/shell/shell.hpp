#pragma once

// The platform layer: everything the host needs from the desktop and the web view.
// One implementation per platform lives in a folder beside this header.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/pinned.hpp"
#include "common/result.hpp"

namespace leafdock::shell {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

struct SchemeRequest {
    std::string uri;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    // Reads the body, once. Only a handler that has decided the request is one it takes a body
    // for calls it: the web engine's own body reader is not safe for every body a page can post.
    std::function<std::vector<std::uint8_t>()> read_body;
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Takes the request by value so that a large body moves on instead of being copied.
using SchemeHandler = std::function<SchemeResponse(SchemeRequest request)>;

// A WebSocket the page opened to the host's loopback byte channel: the address's path and query,
// and the Origin that the web view put into the handshake.
struct SocketOpened {
    std::string target;
    std::string origin;
};

// What the host does with one socket: refuse its handshake with the HTTP status `refusal`; send
// `bytes` (their length as a text message, then binary messages) and let the page close; or
// receive exactly `expect` bytes in binary messages, hand them to `on_received` and send its text
// answer back.
struct SocketPlan {
    enum class Kind { refuse, send, receive };
    Kind kind = Kind::refuse;
    int refusal = 403;
    std::vector<std::uint8_t> bytes;
    std::size_t expect = 0;
    std::function<std::string(std::vector<std::uint8_t>)> on_received;
};

using SocketHandler = std::function<SocketPlan(const SocketOpened&)>;

// A message posted by a page: its text and the address of the page that sent it.
using MessageHandler = std::function<void(std::string_view message, std::string_view page_uri)>;

struct WindowOptions {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    bool resizable = true;
    bool decorated = true;
    bool visible = true;
    bool focus = true;
    RgbaImage icon;
    std::string start_url;
    // Placed into the top frame of every page at document start, before the page's own scripts.
    std::string init_script;
    // Main-frame navigation is only allowed to addresses that start with this origin.
    std::string allowed_origin;
    MessageHandler on_message;
    // Runs once when the window is gone; the WebWindow must not be used afterwards.
    std::function<void()> on_closed;
};

class WebWindow : Pinned {
public:
    virtual ~WebWindow() = default;

    [[nodiscard]] virtual const std::string& label() const = 0;
    // Runs script in the top frame of the current page. Main thread only.
    virtual void evaluate_script(const std::string& script) = 0;
};

struct SaveDialogOptions {
    std::string proposed_name;
    std::string filter_label;
    std::string filter_pattern;
    std::string default_extension;
};

// Blocking native dialogs; nullopt when the user chose nothing.
class Dialogs : Pinned {
public:
    virtual ~Dialogs() = default;

    virtual std::optional<std::string> pick_folder() = 0;
    virtual std::optional<std::string> pick_save_path(const SaveDialogOptions& options) = 0;
};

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

// Runs `work` on a new thread with the given stack size and waits for it.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                      const std::function<void()>& work);

// Program path and arguments of this process, for restarting it.
Result<std::string> current_executable_path();
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace leafdock::shell
