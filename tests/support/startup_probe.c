/* Preloaded into a program that shows a WebKitGTK web view, this reports on a pipe when the first
 * page the view loads has painted (its first animation frame, which WebKit holds back until the
 * page has something to show) and, where the page has the host's bridge, once a bridge call made
 * as the page started has been answered. Both the host and the bare comparison window are
 * measured through it, so both pay the same for being watched.
 *
 *   LEAFDOCK_PROBE_FD  file descriptor to write "ready <title>\n" (or "failed <why>\n") to
 *
 * Afterwards SIGUSR1 closes the view's window as the window manager would on a click of its close
 * button, which Xvfb alone has no way to do.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static const char probe_body[] =
    "const painted = new Promise((done) => requestAnimationFrame(done));"
    "const answered = window.__LEAFDOCK__ ? window.__LEAFDOCK__.invoke('plugin:app|version', {}) : null;"
    "await Promise.all([painted, answered]);"
    "return document.title;";

static gboolean probed = FALSE;

static void report(const char* line) {
    const char* fd_text = getenv("LEAFDOCK_PROBE_FD");
    if (fd_text == NULL) {
        return;
    }
    int fd = atoi(fd_text);
    size_t length = strlen(line);
    while (length > 0) {
        ssize_t written = write(fd, line, length);
        if (written <= 0) {
            return;
        }
        line += written;
        length -= (size_t)written;
    }
}

static gboolean close_window(gpointer view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) {
        gtk_window_close(GTK_WINDOW(top));
    }
    return G_SOURCE_REMOVE;
}

static void on_probe_done(GObject* view, GAsyncResult* result, gpointer data) {
    (void)data;
    GError* error = NULL;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    char line[512];
    if (value == NULL) {
        snprintf(line, sizeof line, "failed %s\n", error != NULL ? error->message : "unknown");
        g_clear_error(&error);
    } else {
        char* title = jsc_value_to_string(value);
        snprintf(line, sizeof line, "ready %s\n", title);
        g_free(title);
        g_object_unref(value);
    }
    g_unix_signal_add(SIGUSR1, close_window, view);
    report(line);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)data;
    if (event != WEBKIT_LOAD_COMMITTED || probed) {
        return;
    }
    probed = TRUE;
    webkit_web_view_call_async_javascript_function(view, probe_body, -1, NULL, NULL, NULL, NULL, on_probe_done,
                                                   NULL);
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    typedef void (*load_uri_fn)(WebKitWebView*, const gchar*);
    static load_uri_fn real = NULL;
    if (real == NULL) {
        real = (load_uri_fn)dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    real(view, uri);
}
