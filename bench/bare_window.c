/* The least a GTK 3 + WebKitGTK program does to show a page from its own URL scheme: the yardstick
 * the host's start-up is measured against. Given an address, it shows that page instead: the
 * transfer benchmark's floor runs there. */
#include <string.h>
#include <webkit2/webkit2.h>

static const char empty_page[] = "<!DOCTYPE html><html><head><title>Bare</title></head><body></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    GInputStream* stream = g_memory_input_stream_new_from_data(empty_page, (gssize)strlen(empty_page), NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(empty_page), "text/html");
    g_object_unref(stream);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1800, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : "bare://page/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
