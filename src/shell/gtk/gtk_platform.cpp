#include "shell/gtk/gtk_platform.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/io_error.hpp"
#include "shell/gtk/gtk_dialogs.hpp"
#include "shell/gtk/gtk_web_window.hpp"

namespace leafdock::shell::gtk {

namespace {

std::string data_directory(const char* base, const char* leaf) {
    GCharPtr path(g_build_filename(base, leaf, nullptr));
    return path.get();
}

// Discards GLib's and WebKit's diagnostics: the host keeps no log.
void discard_log(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* /*message*/, gpointer /*data*/) {}

// Reads straight into the body's own buffer, sized by the announced length, so that a large
// upload is neither copied chunk by chunk nor moved as the buffer grows.
std::vector<std::uint8_t> read_body(GInputStream* body, std::size_t expected) {
    // GIO reports failures as GErrors, not codes: any failure ends the body where it is.
    const ReadOnce read_once = [body](std::span<std::uint8_t> into) -> std::int64_t {
        const gssize count = g_input_stream_read(body, into.data(), into.size(), nullptr, nullptr);
        return count < 0 ? 0 : count;
    };
    std::vector<std::uint8_t> bytes(expected);
    std::size_t filled = read_fully(bytes, 0, read_once).value();
    // A body longer than its announced length is still read whole, so the handler can refuse it.
    std::array<std::uint8_t, 65536> spill{};
    while (filled == bytes.size()) {
        const std::size_t more = read_fully(spill, 0, read_once).value();
        if (more == 0) {
            break;
        }
        bytes.insert(bytes.end(), spill.data(), spill.data() + more);
        filled += more;
    }
    bytes.resize(filled);
    return bytes;
}

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto& handler = *static_cast<SchemeHandler*>(user_data);
    SchemeRequest incoming;
    incoming.uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method != nullptr ? method : "GET";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) {
            incoming.headers.emplace_back(name, value);
        }
    }
    // WebKit crashes inside its body reader for a Blob or FormData body (WebKitGTK 2.50), so the
    // body is read only when the handler asks for it: for the own page's byte uploads, which
    // always carry plain bytes.
    std::size_t expected = 0;
    for (const auto& [name, value] : incoming.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) {
            expected = static_cast<std::size_t>(g_ascii_strtoull(value.c_str(), nullptr, 10));
        }
    }
    incoming.read_body = [request, expected]() -> std::vector<std::uint8_t> {
        GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
        return body ? read_body(body.get(), expected) : std::vector<std::uint8_t>{};
    };

    auto response = std::make_unique<SchemeResponse>(handler(std::move(incoming)));
    // GBytes borrows the body's buffer and frees the vector itself when WebKit is done with it.
    using Body = std::vector<std::uint8_t>;
    auto body = std::make_unique<Body>(std::move(response->body));
    const std::uint8_t* body_data = body->data();
    const size_t body_size = body->size();
    const GBytesPtr bytes(g_bytes_new_with_free_func(
        body_data, body_size, [](gpointer data) { std::unique_ptr<Body>{static_cast<Body*>(data)}; }, body.release()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));

    GObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response->status), nullptr);
    if (!response->content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(answer.get(), response->content_type.c_str());
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response->headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The type set above only guides WebKit's loader; scripts reading the response see the headers.
    if (!response->content_type.empty()) {
        soup_message_headers_replace(headers, "Content-Type", response->content_type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership of headers
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace

GtkPlatform::GtkPlatform(const PlatformOptions& options, std::unique_ptr<Dialogs> dialogs)
    : automation_(options.automation), dialogs_(std::move(dialogs)) {
    g_log_set_default_handler(discard_log, nullptr);
    const std::string data_dir = data_directory(g_get_user_data_dir(), options.app_id.c_str());
    const std::string cache_dir = data_directory(g_get_user_cache_dir(), options.app_id.c_str());
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    if (automation_) {
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }
}

GtkPlatform::~GtkPlatform() { windows_.clear(); }

void GtkPlatform::register_scheme(const std::string& scheme, SchemeHandler handler) {
    auto& slot = schemes_[scheme];
    slot = std::make_unique<SchemeHandler>(std::move(handler));
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), serve_scheme_request, slot.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    // A secure context gives the page crypto.randomUUID; CORS lets it fetch from its own scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

Result<std::string> GtkPlatform::serve_loopback_socket(SocketHandler handler) {
    auto started = LoopbackSocketServer::start(std::move(handler));
    if (!started) {
        return started.error();
    }
    socket_server_ = std::move(started).value();
    return socket_server_->base();
}

int GtkPlatform::run(std::function<void()> on_ready) {
    post_to_main(std::move(on_ready));
    if (!quitting_) {
        loop_running_ = true;
        gtk_main();
        loop_running_ = false;
    }
    windows_.clear();
    return exit_status_;
}

Result<WebWindow*> GtkPlatform::create_window(const WindowOptions& options) {
    auto window = std::make_unique<GtkWebWindow>(*this, context_.get(), options, automation_);
    GtkWebWindow* raw = window.get();
    windows_.push_back(std::move(window));
    raw->show(options);
    return static_cast<WebWindow*>(raw);
}

void GtkPlatform::post_to_main(std::function<void()> task) {
    using Task = std::function<void()>;
    auto pending = std::make_unique<Task>(std::move(task));
    // Always queued, never run in place: callers may be inside a GTK signal emission.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        pending.release(), [](gpointer data) { std::unique_ptr<Task>{static_cast<Task*>(data)}; });
}

void GtkPlatform::quit(int exit_status) {
    if (quitting_) {
        return;
    }
    quitting_ = true;
    exit_status_ = exit_status;
    // Closing a window may re-enter window_gone(); work on a snapshot.
    std::vector<GtkWebWindow*> open;
    open.reserve(windows_.size());
    for (const auto& window : windows_) {
        open.push_back(window.get());
    }
    for (GtkWebWindow* window : open) {
        window->close();
    }
    if (loop_running_) {
        gtk_main_quit();
    }
}

void GtkPlatform::window_gone(GtkWebWindow* window) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& owned) { return owned.get() == window; });
    if (it != windows_.end()) {
        // The window object is torn down later, outside GTK's destroy emission.
        std::shared_ptr<GtkWebWindow> orphan(it->release());
        windows_.erase(it);
        post_to_main([orphan] {});
    }
    if (windows_.empty()) {
        quit(quitting_ ? exit_status_ : 0);
    }
}

std::string GtkPlatform::engine_version() const {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
}

void GtkPlatform::on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                        gpointer self) {
    auto* platform = static_cast<GtkPlatform*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "leafdock");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession* /*session*/, gpointer data) -> WebKitWebView* {
                         auto* owner = static_cast<GtkPlatform*>(data);
                         return owner->windows_.empty() ? nullptr : owner->windows_.front()->view();
                     }),
                     platform);
}

}  // namespace leafdock::shell::gtk

namespace leafdock::shell {

Result<std::unique_ptr<Platform>> make_platform(const PlatformOptions& options, std::unique_ptr<Dialogs> dialogs) {
    // The app id becomes the windows' WM_CLASS on X11 (name and class) and their app id on Wayland.
    g_set_prgname(options.app_id.c_str());
    g_set_application_name(options.app_name.c_str());
    // GTK is given none of the host's arguments (they are kept for restarts), only the class,
    // which it would otherwise derive from the program name with a capital first letter.
    std::string program = options.app_id;
    std::string class_option = "--class=" + options.app_id;
    std::array<char*, 3> gtk_arguments{program.data(), class_option.data(), nullptr};
    int gtk_argument_count = 2;
    char** gtk_argv = gtk_arguments.data();
    if (gtk_init_check(&gtk_argument_count, &gtk_argv) == FALSE) {
        return make_error("cannot open a display");
    }
    return std::unique_ptr<Platform>(
        std::make_unique<gtk::GtkPlatform>(options, dialogs ? std::move(dialogs) : gtk::make_gtk_dialogs()));
}

}  // namespace leafdock::shell

namespace leafdock::shell::gtk {

namespace {

class TimeoutTask final : public RepeatingTask {
public:
    TimeoutTask(std::chrono::milliseconds interval, std::function<void()> task) : task_(std::move(task)) {
        source_.reset(g_timeout_source_new(static_cast<guint>(interval.count())));
        g_source_set_callback(
            source_.get(),
            [](gpointer self) -> gboolean {
                static_cast<TimeoutTask*>(self)->task_();
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
        g_source_attach(source_.get(), nullptr);
    }

private:
    std::function<void()> task_;
    GSourcePtr source_;
};

}  // namespace

std::unique_ptr<RepeatingTask> GtkPlatform::run_every(std::chrono::milliseconds interval, std::function<void()> task) {
    return std::make_unique<TimeoutTask>(interval, std::move(task));
}

}  // namespace leafdock::shell::gtk
