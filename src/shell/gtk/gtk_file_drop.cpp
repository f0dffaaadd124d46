#include "shell/gtk/gtk_file_drop.hpp"

#include <memory>

namespace leafdock::shell::gtk {

namespace {

// Another host's file, or an address of another kind, is no file here.
std::vector<std::string> local_paths(gchar** uris) {
    std::vector<std::string> paths;
    for (gchar** uri = uris; *uri != nullptr; ++uri) {  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
        gchar* host_name = nullptr;
        GCharPtr path(g_filename_from_uri(*uri, &host_name, nullptr));
        GCharPtr host(host_name);
        if (path && (!host || g_ascii_strcasecmp(host.get(), "localhost") == 0)) {
            paths.emplace_back(path.get());
        }
    }
    return paths;
}

}  // namespace

FileDropWatch::FileDropWatch(GtkWidget* view, FilesDropped on_dropped)
    : view_(ref_object(view)), on_dropped_(std::move(on_dropped)) {
    // WebKit connects its handlers to run after the ordinary ones, and its drop handler ends the
    // emission: as ordinary handlers these see every drop, and record it before WebKit sends the
    // drop to the page.
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this);
}

FileDropWatch::~FileDropWatch() { g_signal_handlers_disconnect_by_data(view_.get(), this); }

// WebKit asks for the drag's data when the pointer enters the view, before any drop, and the
// drop itself carries none: this is where the URIs pass by.
void FileDropWatch::on_data_received(GtkWidget* /*view*/, GdkDragContext* context, gint /*x*/, gint /*y*/,
                                     GtkSelectionData* data, guint /*info*/, guint /*time*/, gpointer self) {
    GStrvPtr uris(gtk_selection_data_get_uris(data));
    if (!uris) {
        return;
    }
    auto* watch = static_cast<FileDropWatch*>(self);
    watch->offered_by_ = ref_object(context);
    watch->offered_paths_ = local_paths(uris.get());
}

gboolean FileDropWatch::on_drop(GtkWidget* /*view*/, GdkDragContext* context, gint /*x*/, gint /*y*/, guint /*time*/,
                                gpointer self) {
    auto* watch = static_cast<FileDropWatch*>(self);
    // URIs of another drag, one that left without dropping, are not this drop's. A drop that comes
    // before its URIs arrived has none yet, as the page's copy of the drag has none either.
    std::vector<std::string> paths;
    if (watch->offered_by_.get() == context) {
        paths = std::move(watch->offered_paths_);
    }
    watch->offered_by_.reset();
    watch->offered_paths_.clear();
    if (watch->on_dropped_) {
        watch->on_dropped_(std::move(paths));
    }
    return FALSE;
}

}  // namespace leafdock::shell::gtk
