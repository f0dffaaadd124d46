/*
 * Runs the host on GTK's main loop with one WebKit context that its windows share. Schemes are
 * registered on that context, windows are created in it and owned by windows_, and post_to_main
 * queues work for the loop. The loop ends through quit, which window_gone also calls once no
 * window is left; run then returns the stored exit status.
 */
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/glib_owners.hpp"
#include "shell/gtk/loopback_socket.hpp"
#include "shell/platform.hpp"

namespace leafdock::shell::gtk {

class GtkWebWindow;

class GtkPlatform final : public Platform {
public:
    GtkPlatform(const PlatformOptions& options, std::unique_ptr<Dialogs> dialogs);
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;
    GtkPlatform(GtkPlatform&&) = delete;
    GtkPlatform& operator=(GtkPlatform&&) = delete;

    void register_scheme(const std::string& scheme, SchemeHandler handler) override;
    Result<std::string> serve_loopback_socket(SocketHandler handler) override;
    int run(std::function<void()> on_ready) override;
    Result<WebWindow*> create_window(const WindowOptions& options) override;
    void post_to_main(std::function<void()> task) override;
    [[nodiscard]] std::unique_ptr<RepeatingTask> run_every(std::chrono::milliseconds interval,
                                                           std::function<void()> task) override;
    void quit(int exit_status) override;
    Dialogs& dialogs() override { return *dialogs_; }
    [[nodiscard]] std::string scheme_origin(const std::string& scheme, const std::string& host) const override {
        return scheme + "://" + host;
    }
    [[nodiscard]] std::string engine_version() const override;

    // Called by a window when it has been destroyed.
    void window_gone(GtkWebWindow* window);

private:
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);

    bool automation_;
    std::unique_ptr<Dialogs> dialogs_;
    GObjectPtr<WebKitWebContext> context_;
    // WebKit is handed the handler's address as user data, so each handler has its own allocation.
    std::map<std::string, std::unique_ptr<SchemeHandler>> schemes_;
    std::unique_ptr<LoopbackSocketServer> socket_server_;
    std::vector<std::unique_ptr<GtkWebWindow>> windows_;
    int exit_status_ = 0;
    // Set by the first quit; later calls return at once, so the first exit status stands.
    bool quitting_ = false;
    // Guards gtk_main_quit, which needs a running loop.
    bool loop_running_ = false;
};

}  // namespace leafdock::shell::gtk
