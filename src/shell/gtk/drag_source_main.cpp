// A stand-in for a file manager in end-to-end tests: a small window at a known place that offers
// one file (as text/uri-list) to whatever it is dragged onto. Built only with the test build.
//
//   leafdock_drag_source <file> <x> <y>

#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"

namespace {

std::string g_uri;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): one per process

void on_drag_data_get(GtkWidget* /*widget*/, GdkDragContext* /*context*/, GtkSelectionData* data, guint /*info*/,
                      guint /*time*/, gpointer /*user_data*/) {
    std::array<gchar*, 2> uris{g_uri.data(), nullptr};
    gtk_selection_data_set_uris(data, uris.data());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || gtk_init_check(nullptr, nullptr) == FALSE) {
        return 2;
    }
    leafdock::shell::gtk::GObjectPtr<GFile> file(g_file_new_for_path(argv[1]));  // NOLINT
    leafdock::shell::gtk::GCharPtr uri(g_file_get_uri(file.get()));
    g_uri = uri.get();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));  // NOLINT
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    std::array<GtkTargetEntry, 1> targets{GtkTargetEntry{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets.data(), targets.size(), GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
