#pragma once

// The owners of GLib's, GIO's and GTK's handles: each lets go of its handle the way that handle's
// library asks for.

#include <gtk/gtk.h>

#include <memory>

namespace leafdock::shell::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};

// Owns one reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference, for objects whose reference the caller does not own.
template <typename T>
GObjectPtr<T> ref_object(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GStrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
// A NULL-terminated array of strings, each freed with the array.
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

struct GSourceDestroy {
    void operator()(GSource* source) const {
        if (source != nullptr) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    }
};
// Owns one reference to a GSource and takes it off its main context when it goes.
using GSourcePtr = std::unique_ptr<GSource, GSourceDestroy>;

struct GUriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GChecksumFree {
    void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};
using GChecksumPtr = std::unique_ptr<GChecksum, GChecksumFree>;

struct GtkTargetListUnref {
    void operator()(GtkTargetList* list) const { gtk_target_list_unref(list); }
};
using GtkTargetListPtr = std::unique_ptr<GtkTargetList, GtkTargetListUnref>;

// A toplevel widget, such as a dialog, that its owner destroys rather than lets go of: GTK holds
// a toplevel's reference until it is destroyed.
struct GtkWidgetDestroy {
    void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};
using GtkToplevelPtr = std::unique_ptr<GtkWidget, GtkWidgetDestroy>;

}  // namespace leafdock::shell::gtk
