// A stand-in for a file manager or a text editor in end-to-end tests: a small window at a known
// place that offers files (as text/uri-list) or a text to whatever it is dragged onto. Built only
// with the test build.
//
//   leafdock_drag_source <x> <y> files <file>...
//   leafdock_drag_source <x> <y> text <text>

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/glib_owners.hpp"

namespace {

// One drag per process, offered from a signal handler without a place for state of its own.
std::vector<std::string> g_uris;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::string g_text;               // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void on_drag_data_get(GtkWidget* /*widget*/, GdkDragContext* /*context*/, GtkSelectionData* data, guint /*info*/,
                      guint /*time*/, gpointer /*user_data*/) {
    if (g_uris.empty()) {
        gtk_selection_data_set_text(data, g_text.c_str(), -1);
        return;
    }
    std::vector<gchar*> uris;
    uris.reserve(g_uris.size() + 1);
    for (std::string& uri : g_uris) {
        uris.push_back(uri.data());
    }
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv, argv + argc);  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    const bool files = args.size() >= 5 && args[3] == "files";
    const bool text = args.size() == 5 && args[3] == "text";
    if ((!files && !text) || gtk_init_check(nullptr, nullptr) == FALSE) {
        return 2;
    }
    leafdock::shell::gtk::GtkTargetListPtr targets(gtk_target_list_new(nullptr, 0));
    if (files) {
        for (std::size_t at = 4; at < args.size(); ++at) {
            leafdock::shell::gtk::GObjectPtr<GFile> file(g_file_new_for_path(std::string(args[at]).c_str()));
            leafdock::shell::gtk::GCharPtr uri(g_file_get_uri(file.get()));
            g_uris.emplace_back(uri.get());
        }
        gtk_target_list_add_uri_targets(targets.get(), 0);
    } else {
        g_text = args[4];
        gtk_target_list_add_text_targets(targets.get(), 0);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));  // NOLINT
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_set_target_list(area, targets.get());
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
