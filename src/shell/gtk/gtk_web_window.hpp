/*
 * Declares a window around a WebKitGTK view, driven from outside through the `WebWindow` interface
 * and from inside by signals. The static handlers have the plain C signatures GLib calls, and each
 * gets its object back through the trailing `self` pointer. The content manager sits in an owning
 * pointer, while the two widgets are borrowed.
 */
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/gtk/glib_owners.hpp"
#include "shell/gtk/gtk_file_drop.hpp"
#include "shell/window.hpp"

namespace leafdock::shell::gtk {

class GtkPlatform;

class GtkWebWindow final : public WebWindow {
public:
    GtkWebWindow(GtkPlatform& platform, WebKitWebContext* context, const WindowOptions& options, bool automation);
    ~GtkWebWindow() override;
    // `self` is a bare address, so the object has to stay where it was built: a copied or moved
    // one would not be the one the handlers get.
    GtkWebWindow(const GtkWebWindow&) = delete;
    GtkWebWindow& operator=(const GtkWebWindow&) = delete;
    GtkWebWindow(GtkWebWindow&&) = delete;
    GtkWebWindow& operator=(GtkWebWindow&&) = delete;

    [[nodiscard]] const std::string& label() const override { return label_; }
    void evaluate_script(const std::string& script) override;

    void show(const WindowOptions& options);
    void close();
    // The pointer is borrowed and adds no reference, so it is good only while the view lives.
    [[nodiscard]] WebKitWebView* view() const { return view_; }

private:
    static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
    // Returning TRUE tells WebKit the decision was dealt with here; FALSE leaves it to the default
    // handling.
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_view_close(WebKitWebView* view, gpointer self);
    static void on_window_destroy(GtkWidget* widget, gpointer self);

    [[nodiscard]] bool navigation_allowed(const char* uri) const;

    // Held by reference, so the platform must outlive the window.
    GtkPlatform& platform_;
    std::string label_;
    std::string allowed_origin_;
    std::string start_url_;
    MessageHandler on_message_;
    std::function<void()> on_closed_;
    GObjectPtr<WebKitUserContentManager> content_manager_;
    GtkWidget* window_ = nullptr;    // owned by GTK's toplevel list until destroyed
    WebKitWebView* view_ = nullptr;  // owned by window_
    // Members go in reverse order, so a watch still held here ends before `content_manager_` gives
    // up its reference.
    std::optional<FileDropWatch> file_drop_;
};

}  // namespace leafdock::shell::gtk
