/*
 * Puts one WebKit view in one GTK window and ties it to the host: strings posted by the page go to
 * on_message_, and navigation is held to what the allowed origin permits. The constructor connects
 * the signals before show loads the start page, so the init script and the message handler are in
 * place for the first document. Whether the host, the page or the user closes the window, it ends
 * in on_window_destroy, which clears both widget pointers, reports the closing and hands the
 * object back to the platform.
 */
#include "shell/gtk/gtk_web_window.hpp"

#include "shell/gtk/gtk_platform.hpp"
#include "shell/navigation.hpp"

namespace leafdock::shell::gtk {

namespace {

// Returns null when a side is not positive or the buffer is not exactly four bytes per pixel with
// packed rows: 32 by 32 needs 4096 bytes. The sides are widened before multiplying, so the product
// is not computed in int.
GObjectPtr<GdkPixbuf> pixbuf_from(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
        return nullptr;
    }
    // The pixels are compiled in and outlive every window, so the pixbuf may borrow them.
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                          image.height, image.width * 4, nullptr, nullptr));
}

}  // namespace

GtkWebWindow::GtkWebWindow(GtkPlatform& platform, WebKitWebContext* context, const WindowOptions& options,
                           bool automation)
    : platform_(platform),
      label_(options.label),
      allowed_origin_(options.allowed_origin),
      start_url_(options.start_url),
      on_message_(options.on_message),
      on_closed_(options.on_closed),
      content_manager_(webkit_user_content_manager_new()) {
    // Injected into the top frame only, before the page's own scripts run; frames inside the page
    // do not get it.
    GObjectPtr<WebKitUserScript> script(
        webkit_user_script_new(options.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_manager_.get(), script.get());
    // The signal's detail is the handler name, so only messages posted under that name arrive. It
    // is connected before the handler is registered, so that no message can slip in between.
    const std::string received_signal = "script-message-received::" + std::string(kMessageHandlerName);
    g_signal_connect(content_manager_.get(), received_signal.c_str(), G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content_manager_.get(),
                                                                std::string(kMessageHandlerName).c_str());

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), options.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window_), options.decorations ? TRUE : FALSE);
    if (const GObjectPtr<GdkPixbuf> icon = pixbuf_from(options.icon)) {
        gtk_window_set_default_icon(icon.get());
        gtk_window_set_icon(GTK_WINDOW(window_), icon.get());
    }
    g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);

    // The context, the content manager and the automation flag can only be set while the view is
    // being constructed, hence g_object_new with properties and no setters afterwards.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         content_manager_.get(), "is-controlled-by-automation",
                                         automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
    file_drop_.emplace(GTK_WIDGET(view_), options.on_files_dropped);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

// An object that went through on_window_destroy has a null window_ by now, so close does nothing
// for it.
GtkWebWindow::~GtkWebWindow() { close(); }

// The page starts loading even when the window stays hidden. The view needs its own show call,
// because showing a window does not show its child; focus is taken only by a visible window.
void GtkWebWindow::show(const WindowOptions& options) {
    webkit_web_view_load_uri(view_, options.start_url.c_str());
    gtk_widget_show(GTK_WIDGET(view_));
    if (options.visible) {
        gtk_widget_show(window_);
        if (options.focus) {
            gtk_window_present(GTK_WINDOW(window_));
        }
    }
}

void GtkWebWindow::close() {
    if (window_ != nullptr) {
        gtk_widget_destroy(window_);  // on_window_destroy clears window_ and view_
    }
}

// After the window is destroyed the script is dropped silently. No callback is passed, so neither
// its result nor an error comes back to the caller.
void GtkWebWindow::evaluate_script(const std::string& script) {
    if (view_ == nullptr) {
        return;
    }
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

bool GtkWebWindow::navigation_allowed(const char* uri) const {
    return uri != nullptr && shell::navigation_allowed(uri, allowed_origin_);
}

void GtkWebWindow::on_script_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                                     gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    // This object holds the content manager beyond the view's destruction, so the view may already
    // be cleared here.
    if (window->view_ == nullptr || !window->on_message_) {
        return;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!jsc_value_is_string(value)) {
        // Only JavaScript strings are passed on; an object or a number is dropped, not converted.
        // The receiver also gets the view's current address, or an empty string if it has none.
        return;
    }
    GCharPtr text(jsc_value_to_string(value));
    const char* uri = webkit_web_view_get_uri(window->view_);
    window->on_message_(text.get(), uri != nullptr ? uri : "");
}

// TRUE tells WebKit that the decision was made here, FALSE leaves it to WebKit's default handling.
// Requests for a new window are refused whatever their address, and response decisions are left to
// the default.
gboolean GtkWebWindow::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    // Only the host's own page may hold the bridge: a dropped file or a link elsewhere must not replace it.
    if (!window->navigation_allowed(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    if (event == WEBKIT_LOAD_FINISHED) {
        return;
    }
    // Frames may show an empty document or an object URL (the preview), but the main frame only
    // the host's own pages: anywhere else the bridge is gone and the window would be useless.
    // The policy decision cannot tell the main frame from the others, the main frame's address can.
    const char* uri = webkit_web_view_get_uri(view);
    // Loading the start page raises these events again, so start_url_ must itself have the allowed
    // origin; otherwise each load would set off the next.
    if (uri != nullptr && !shell::is_same_origin(uri, window->allowed_origin_)) {
        webkit_web_view_stop_loading(view);
        webkit_web_view_load_uri(view, window->start_url_.c_str());
    }
}

void GtkWebWindow::on_view_close(WebKitWebView* /*view*/, gpointer self) { static_cast<GtkWebWindow*>(self)->close(); }

void GtkWebWindow::on_window_destroy(GtkWidget* /*widget*/, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    // Cleared before the callbacks below, so that a close or evaluate_script called from them
    // finds nothing to act on.
    window->window_ = nullptr;
    window->view_ = nullptr;
    // Moved into a local, so the callable does not depend on the member while it runs.
    if (auto on_closed = std::move(window->on_closed_)) {
        on_closed();
    }
    // Comes last because the platform gives up its ownership here and leaves the object to a
    // queued task that frees it.
    window->platform_.window_gone(window);
}

}  // namespace leafdock::shell::gtk
