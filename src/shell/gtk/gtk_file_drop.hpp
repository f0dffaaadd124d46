#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/glib_owners.hpp"

namespace leafdock::shell::gtk {

using FilesDropped = std::function<void(std::vector<std::string> paths)>;

// Hears the drops onto a web view and reports the local files of each, ahead of the web view's
// own handling, which it never stops: the page still gets its drag events and its drop event.
class FileDropWatch {
public:
    FileDropWatch(GtkWidget* view, FilesDropped on_dropped);
    ~FileDropWatch();
    FileDropWatch(const FileDropWatch&) = delete;
    FileDropWatch& operator=(const FileDropWatch&) = delete;
    FileDropWatch(FileDropWatch&&) = delete;
    FileDropWatch& operator=(FileDropWatch&&) = delete;

private:
    static void on_data_received(GtkWidget* view, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                                 guint info, guint time, gpointer self);
    static gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer self);

    GObjectPtr<GtkWidget> view_;
    FilesDropped on_dropped_;
    // The drag whose URI list `offered_paths_` holds.
    GObjectPtr<GdkDragContext> offered_by_;
    std::vector<std::string> offered_paths_;
};

}  // namespace leafdock::shell::gtk
